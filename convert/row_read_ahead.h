// RowReadAhead: reads a streamed result on a second thread and turns its rows into INSERT
// statements, or into bound values for the table's prepared INSERT, in batches, so the server
// and the client library work while the destination runs the rows before. Memory stays
// bounded: a few batches of at most kReadAheadRows rows or kReadAheadBytes bytes of statements
// or values each are in flight.
#ifndef ROWVANE_CONVERT_ROW_READ_AHEAD_H_
#define ROWVANE_CONVERT_ROW_READ_AHEAD_H_

#include <mysql.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "convert/table_plan.h"
#include "convert/value_rules.h"
#include "source/binary_rows.h"
#include "target/bound_value.h"
#include "target/target_database.h"

namespace rowvane::convert {

inline constexpr size_t kReadAheadRows = 256;
inline constexpr size_t kReadAheadBytes = size_t{1} << 20;

// The statements (or bound values) of consecutive rows, in the order the server sent them.
struct RowBatch {
  size_t count = 0;                     // rows in this batch
  std::vector<std::string> statements;  // [0, count) are this batch's; the rest are spare
  // With binary rows, instead of `statements`: count * columns values, row by row, their texts
  // in `arena`.
  std::vector<target::BoundValue> values;
  std::string arena;
  // Where each value with a text has it in `arena`; the values point there once the batch is
  // handed out.
  struct ArenaText {
    size_t value = 0;
    size_t offset = 0;
    size_t size = 0;
  };
  std::vector<ArenaText> arena_texts;
  std::vector<ValueFate> fates;         // count * columns, row by row
  // Per column: for a column that grows in the copy (ColumnPlan::grows_in_copy), the most UTF-16
  // code units a value of this batch takes; zero for the others.
  std::vector<uint32_t> longest_units;
  // With parsing ahead: the parse of each statement, [0, count) as for `statements`.
  std::vector<std::optional<target::ParsedStatement>> parsed;
  // Why a row cannot be copied (a value too long, no memory to build it), [0, count) as for
  // `statements`; empty for a row whose statement is there to run.
  std::vector<std::string> refusals;
};

// For tests of how a copy ends when its reading thread fails: `hook` runs on the reading thread
// as it starts reading a result, and whatever it throws is taken as an unexpected failure of
// that thread. Set it only while no copy runs; an empty hook (the default) does nothing.
void SetReadHookForTesting(std::function<void()> hook);

class RowReadAhead {
 public:
  // `result` is a streamed result of BuildCopySelect(plan) (mysql_use_result) that this object
  // reads until its end; the caller keeps it, `plan` and the connection alive and untouched
  // until the object is destroyed. Each row becomes `start` and its values under the plan's
  // value rules; a row with a measured value longer than kLongValueLimit is refused with its
  // reason instead of being built. With `parse_ahead` every statement is also parsed on the
  // reading thread.
  RowReadAhead(MYSQL_RES* result, const TablePlan& plan, std::string start, bool parse_ahead);
  // Reads binary rows from `reader` (started on BuildCopySelect(plan), every column one that
  // BindsFrom serves under its rule) instead: each row becomes the bound values of the table's
  // prepared INSERT, with the same refusals. The caller keeps `reader` alive and untouched
  // until this object is destroyed.
  RowReadAhead(source::BinaryRowReader* reader, const TablePlan& plan);
  // Cancels, then waits for the reading thread, which has read the whole result by then.
  ~RowReadAhead();
  RowReadAhead(const RowReadAhead&) = delete;
  RowReadAhead& operator=(const RowReadAhead&) = delete;

  // Starts the reading thread. Throws std::system_error when no thread can be started.
  void Start();
  // Gives back `done` (the batch the caller has finished with, or null) and waits for the next
  // batch; null once every row has been handed out or after Cancel.
  RowBatch* Next(RowBatch* done);
  // No more batches are wanted: the reading thread reads the rest of the result without
  // building statements and drops it, so the connection stays in step.
  void Cancel();
  // Why the reading thread ended before the result's end (an unexpected failure on it); empty
  // when it did not. Read once Next has returned null.
  std::string error() const;

 private:
  static constexpr size_t kBatches = 4;

  void Run();

  void NoteGrowingColumns();
  void ReadRows();
  void ReadBinaryRows();
  // Waits for a batch the applying side has given back; null once cancelled.
  RowBatch* TakeFreeBatch();
  // Reads and drops the rest of the result.
  void DrainRows();
  // Hands `batch` to the applying side.
  void Hand(RowBatch* batch);

  MYSQL_RES* result_ = nullptr;
  source::BinaryRowReader* reader_ = nullptr;
  const TablePlan& plan_;
  std::string start_;
  bool parse_ahead_ = false;
  std::vector<ValueRule> rules_;
  std::vector<size_t> measured_;
  std::vector<size_t> growing_;  // the columns that grow in the copy
  std::string clean_;            // room for a text made valid, to measure it
  std::array<RowBatch, kBatches> batches_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RowBatch*> free_;  // guarded by mutex_
  std::deque<RowBatch*> full_;  // guarded by mutex_
  bool finished_ = false;       // guarded by mutex_: the reader has read the last row
  bool cancelled_ = false;      // guarded by mutex_
  std::string error_;           // guarded by mutex_
  std::thread thread_;
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_ROW_READ_AHEAD_H_
