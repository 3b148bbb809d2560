// Read-ahead of a streamed result: one thread fetches rows and builds their statements, the
// caller's thread takes them batch by batch. Batches cycle between a free list and a full
// queue, so no statement buffer is allocated twice in the common case.
#include "convert/row_read_ahead.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace rowvane::convert {
namespace {

std::function<void()>& ReadHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetReadHookForTesting(std::function<void()> hook) { ReadHook() = std::move(hook); }

RowReadAhead::RowReadAhead(MYSQL_RES* result, const TablePlan& plan, std::string start,
                           bool parse_ahead)
    : result_(result),
      plan_(plan),
      start_(std::move(start)),
      parse_ahead_(parse_ahead),
      measured_(MeasuredColumns(plan)) {
  for (const ColumnPlan& column : plan.columns) rules_.push_back(column.value_rule);
  for (RowBatch& batch : batches_) free_.push_back(&batch);
}

RowReadAhead::~RowReadAhead() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void RowReadAhead::Start() { thread_ = std::thread([this] { Run(); }); }

RowBatch* RowReadAhead::Next(RowBatch* done) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (done != nullptr) {
    done->count = 0;
    // A batch that once carried a huge value does not keep that much memory for good.
    for (std::string& statement : done->statements) {
      if (statement.capacity() > kReadAheadBytes) std::string().swap(statement);
    }
    free_.push_back(done);
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !full_.empty() || finished_ || cancelled_; });
  if (cancelled_ || full_.empty()) return nullptr;
  RowBatch* batch = full_.front();
  full_.pop_front();
  changed_.notify_all();
  return batch;
}

void RowReadAhead::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

std::string RowReadAhead::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void RowReadAhead::Run() {
  // Whatever goes wrong on this thread ends the read as a failure the caller reports, never the
  // process; the rest of the result is still read so the connection stays in step.
  try {
    if (ReadHook()) ReadHook()();
    ReadRows();
  } catch (const std::exception& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::string("reading the rows failed: ") + error.what();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = "reading the rows failed";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) {
    while (mysql_fetch_row(result_) != nullptr) {
    }
    finished_ = true;
    cancelled_ = true;  // the batches in flight are not handed out: the read did not finish
    changed_.notify_all();
  }
}

void RowReadAhead::ReadRows() {
  const size_t columns = rules_.size();
  RowBatch* batch = nullptr;
  size_t bytes = 0;
  bool cancelled = false;
  for (;;) {
    if (batch == nullptr) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !free_.empty() || cancelled_; });
      if (cancelled_) {
        cancelled = true;
        break;
      }
      batch = free_.front();
      free_.pop_front();
      bytes = 0;
    }
    MYSQL_ROW row = mysql_fetch_row(result_);
    if (row == nullptr) break;
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    if (batch->statements.size() <= batch->count) batch->statements.emplace_back();
    batch->fates.resize((batch->count + 1) * columns);
    std::string& statement = batch->statements[batch->count];
    if (batch->refusals.size() <= batch->count) batch->refusals.emplace_back();
    std::string& refusal = batch->refusals[batch->count];
    if (parse_ahead_ && batch->parsed.size() <= batch->count) batch->parsed.emplace_back();
    refusal.clear();
    if (!measured_.empty()) refusal = OversizedValueReason(plan_, row, measured_, kLongValueLimit);
    if (refusal.empty()) {
      // A row too big for the memory left is refused like a value too long, not the end of
      // the program.
      try {
        ValueFate* fates = batch->fates.data() + batch->count * columns;
        BuildInsertStatement(start_, rules_, row, lengths, &statement, fates);
        if (parse_ahead_) {
          std::optional<target::ParsedStatement>& parsed = batch->parsed[batch->count];
          if (parsed.has_value()) {
            parsed->Reparse(statement);
          } else {
            parsed.emplace(statement);
          }
        }
      } catch (const std::bad_alloc&) {
        refusal = "there was not enough memory to build the row, so it was left out";
      }
    }
    if (!refusal.empty()) {
      std::string().swap(statement);
      if (parse_ahead_) batch->parsed[batch->count].reset();
      std::fill_n(batch->fates.data() + batch->count * columns, columns, ValueFate::kKept);
    }
    bytes += statement.size();
    ++batch->count;
    if (batch->count == kReadAheadRows || bytes >= kReadAheadBytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(batch);
      batch = nullptr;
      changed_.notify_all();
    }
  }
  if (cancelled) {
    // The rest of a streamed result must be read before the connection can run anything else.
    while (mysql_fetch_row(result_) != nullptr) {
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (batch != nullptr && batch->count > 0) full_.push_back(batch);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace rowvane::convert
