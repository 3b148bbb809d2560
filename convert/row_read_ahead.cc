// Read-ahead of a streamed result: one thread fetches rows and builds their statements (or binds
// their values), the caller's thread takes them batch by batch. Batches cycle between a free list and a full
// queue, so no statement buffer is allocated twice in the common case.
#include "convert/row_read_ahead.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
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
  NoteGrowingColumns();
  for (RowBatch& batch : batches_) free_.push_back(&batch);
}

RowReadAhead::RowReadAhead(source::BinaryRowReader* reader, const TablePlan& plan)
    : reader_(reader), plan_(plan), measured_(MeasuredColumns(plan)) {
  for (const ColumnPlan& column : plan.columns) rules_.push_back(column.value_rule);
  NoteGrowingColumns();
  for (RowBatch& batch : batches_) free_.push_back(&batch);
}

void RowReadAhead::NoteGrowingColumns() {
  for (size_t i = 0; i < plan_.columns.size(); ++i) {
    if (plan_.columns[i].grows_in_copy) growing_.push_back(i);
  }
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
    if (done->arena.capacity() > 2 * kReadAheadBytes) std::string().swap(done->arena);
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
    if (reader_ != nullptr) {
      ReadBinaryRows();
    } else {
      ReadRows();
    }
  } catch (const std::exception& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::string("reading the rows failed: ") + error.what();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = "reading the rows failed";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) {
    DrainRows();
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
      batch = TakeFreeBatch();
      if (batch == nullptr) {
        cancelled = true;
        break;
      }
      bytes = 0;
      batch->longest_units.assign(columns, 0);
    }
    MYSQL_ROW row = mysql_fetch_row(result_);
    if (row == nullptr) break;
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    for (size_t i : growing_) {
      if (row[i] == nullptr) continue;
      const std::string_view text(row[i], lengths[i]);
      // A text takes no more UTF-16 code units than it has bytes.
      if (text.size() <= batch->longest_units[i]) continue;
      const uint32_t units = CleanText(text, &clean_) ? Utf16Units(clean_) : Utf16Units(text);
      batch->longest_units[i] = std::max(batch->longest_units[i], units);
    }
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
      Hand(batch);
      batch = nullptr;
    }
  }
  // The rest of a streamed result must be read before the connection can run anything else.
  if (cancelled) DrainRows();
  std::lock_guard<std::mutex> lock(mutex_);
  if (batch != nullptr && batch->count > 0) full_.push_back(batch);
  finished_ = true;
  changed_.notify_all();
}

RowBatch* RowReadAhead::TakeFreeBatch() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || cancelled_; });
  if (cancelled_) return nullptr;
  RowBatch* batch = free_.front();
  free_.pop_front();
  return batch;
}

void RowReadAhead::DrainRows() {
  if (reader_ != nullptr) {
    reader_->Close();
    return;
  }
  while (mysql_fetch_row(result_) != nullptr) {
  }
}

void RowReadAhead::Hand(RowBatch* batch) {
  if (reader_ != nullptr) {
    // Texts were appended to the arena as they came, which may have moved it: the values point
    // into it only now that it is complete.
    for (const RowBatch::ArenaText& text : batch->arena_texts) {
      batch->values[text.value].text = std::string_view(batch->arena).substr(text.offset, text.size);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  full_.push_back(batch);
  changed_.notify_all();
}

void RowReadAhead::ReadBinaryRows() {
  const size_t columns = rules_.size();
  const std::span<const MYSQL_FIELD> fields = reader_->fields();
  RowBatch* batch = nullptr;
  bool cancelled = false;
  std::string room;
  // The lengths of measured values as OversizedValueReason reads them: as text after the row.
  std::vector<const char*> measured_row(columns + measured_.size(), nullptr);
  std::vector<std::array<char, 24>> measured_text(measured_.size());
  for (;;) {
    if (batch == nullptr) {
      batch = TakeFreeBatch();
      if (batch == nullptr) {
        cancelled = true;
        break;
      }
      batch->arena.clear();
      batch->arena_texts.clear();
      batch->longest_units.assign(columns, 0);
    }
    if (!reader_->Next()) break;
    const std::span<const source::SourceValue> row = reader_->values();
    const size_t r = batch->count;
    batch->values.resize((r + 1) * columns);
    batch->fates.resize((r + 1) * columns);
    if (batch->refusals.size() <= r) batch->refusals.emplace_back();
    std::string& refusal = batch->refusals[r];
    refusal.clear();
    if (!measured_.empty()) {
      for (size_t k = 0; k < measured_.size(); ++k) {
        const source::SourceValue& length = row[columns + k];
        if (length.kind == source::SourceValue::Kind::kNull) {
          measured_row[columns + k] = nullptr;
          continue;
        }
        const uint64_t bytes = length.kind == source::SourceValue::Kind::kSigned
                                   ? static_cast<uint64_t>(length.signed_value)
                                   : length.unsigned_value;
        std::array<char, 24>& text = measured_text[k];
        *std::to_chars(text.data(), text.data() + text.size() - 1, bytes).ptr = '\0';
        measured_row[columns + k] = text.data();
      }
      refusal = OversizedValueReason(plan_, measured_row.data(), measured_, kLongValueLimit);
    }
    target::BoundValue* values = batch->values.data() + r * columns;
    ValueFate* fates = batch->fates.data() + r * columns;
    const size_t arena_before = batch->arena.size();
    if (refusal.empty()) {
      try {
        for (size_t i = 0; i < columns; ++i) {
          target::BoundValue& value = values[i];
          fates[i] = BindSourceValue(rules_[i], fields[i], row[i], &room, &value);
          if (value.text.empty()) continue;
          if (plan_.columns[i].grows_in_copy && value.text.size() > batch->longest_units[i]) {
            batch->longest_units[i] = std::max(batch->longest_units[i], Utf16Units(value.text));
          }
          batch->arena_texts.push_back({r * columns + i, batch->arena.size(), value.text.size()});
          batch->arena.append(value.text);
          value.text = std::string_view();
        }
      } catch (const std::bad_alloc&) {
        refusal = "there was not enough memory to build the row, so it was left out";
      }
    }
    if (!refusal.empty()) {
      batch->arena.resize(arena_before);
      while (!batch->arena_texts.empty() && batch->arena_texts.back().value >= r * columns) {
        batch->arena_texts.pop_back();
      }
      std::fill_n(values, columns, target::BoundValue::Null());
      std::fill_n(fates, columns, ValueFate::kKept);
    }
    ++batch->count;
    if (batch->count == kReadAheadRows || batch->arena.size() >= kReadAheadBytes) {
      Hand(batch);
      batch = nullptr;
    }
  }
  // A failed read ends the rows like the end of the result; the reader's status tells.
  if (cancelled) DrainRows();
  if (batch != nullptr && batch->count > 0) Hand(batch);
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace rowvane::convert
