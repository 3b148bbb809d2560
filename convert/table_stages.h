// The stages of a conversion, one set for every plan whichever mapping made it: plan the checked
// tables from the source's descriptions, create a table from its plan, copy its rows, finish it,
// and once every table is filled, add the relationships. They run on the job's worker thread,
// reach the window only through JobWindow and the destination only through a StatementSink.
#ifndef ROWVANE_CONVERT_TABLE_STAGES_H_
#define ROWVANE_CONVERT_TABLE_STAGES_H_

#include <mysql.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "convert/job_progress.h"
#include "convert/job_window.h"
#include "convert/schema_mapping.h"
#include "convert/table_plan.h"
#include "convert/table_report.h"
#include "target/target_database.h"

namespace rowvane::convert {

class SourceWatch;

// Where the stages send their destination statements: the engine session during a conversion
// (TargetSink), a recorder in tests that check the statements without an engine.
class StatementSink {
 public:
  virtual ~StatementSink() = default;
  // Runs one statement; a failure carries the destination's own text.
  virtual Status Execute(std::string_view sql) = 0;
  // Runs one INSERT whose writing may wait for the next Flush (or the next Execute); a
  // destination that cannot wait runs it as Execute does.
  virtual Status ExecuteDeferred(std::string_view sql) { return Execute(sql); }
  // Whether the sink takes INSERTs parsed ahead (ExecuteParsedDeferred); a bulk load then parses
  // on its reading thread.
  virtual bool TakesParsedStatements() const { return false; }
  // ExecuteDeferred for an INSERT parsed ahead from `sql`.
  virtual Status ExecuteParsedDeferred(std::string_view sql, const target::ParsedStatement& parsed) {
    (void)parsed;
    return ExecuteDeferred(sql);
  }
  // Prepares `sql`, a table's INSERT with the parameter `?` for every value
  // (PreparedInsertStatement), for the rows ExecuteBoundDeferred runs next; false when the sink
  // takes literal statements only, which a copy then sends instead.
  virtual bool PrepareInsert(std::string_view sql) {
    (void)sql;
    return false;
  }
  // ExecuteDeferred for the prepared INSERT with `values`: the result, message and file of the
  // literal INSERT the row renders to.
  virtual Status ExecuteBoundDeferred(std::span<const target::BoundValue> values) {
    (void)values;
    return Status(StatusCode::kUnsupported, "the destination takes no prepared statements");
  }
  // Writes what deferred statements left pending.
  virtual Status Flush() { return Status::Ok(); }
  // Writes a finished table's indexes to the file (TargetDatabase::FinishTable).
  virtual Status FinishTable(std::string_view table) {
    (void)table;
    return Flush();
  }
  // Indexes the destination has left out so far, oldest first.
  virtual const std::vector<target::DeclinedIndex>& DeclinedIndexes() const = 0;
  // The duplicate key that refused the last INSERT, when that was why it was refused.
  virtual std::optional<target::DuplicateKey> LastDuplicate() const { return std::nullopt; }
  // Schema outside the statements, as the TargetDatabase calls of the same names.
  virtual Status SetDescription(std::string_view table, std::string_view column,
                                std::string_view text) {
    (void)table, (void)column, (void)text;
    return Status(StatusCode::kUnsupported, "the destination keeps no descriptions");
  }
  virtual Status SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) {
    (void)table, (void)column, (void)allow;
    return Status(StatusCode::kUnsupported, "the destination keeps no column properties");
  }
  virtual Status SetRequired(std::string_view table, std::string_view column, bool required) {
    (void)table, (void)column, (void)required;
    return Status(StatusCode::kUnsupported, "the destination keeps no column properties");
  }
  virtual Status SetTextSize(std::string_view table, std::string_view column, int characters) {
    (void)table, (void)column, (void)characters;
    return Status(StatusCode::kUnsupported, "the destination cannot change its columns");
  }
  virtual Status ChangeTextToMemo(std::string_view table, std::string_view column) {
    (void)table, (void)column;
    return Status(StatusCode::kUnsupported, "the destination cannot change its columns");
  }
  virtual Status SetNextAutoNumber(std::string_view table, int64_t next) {
    (void)table, (void)next;
    return Status(StatusCode::kUnsupported, "the destination keeps no AutoNumber");
  }
  // Makes a unique index of a destination table plain, as TargetDatabase::MakeIndexPlain.
  virtual Status MakeIndexPlain(std::string_view table, std::string_view index) {
    (void)table, (void)index;
    return Status(StatusCode::kUnsupported, "the destination cannot change its indexes");
  }
  // Removes an index of a destination table, as TargetDatabase::DropIndex.
  virtual Status DropIndex(std::string_view table, std::string_view index) {
    (void)table, (void)index;
    return Status(StatusCode::kUnsupported, "the destination cannot change its indexes");
  }
};

// The engine session as a sink.
class TargetSink : public StatementSink {
 public:
  explicit TargetSink(target::TargetDatabase& target) : target_(target) {}
  Status Execute(std::string_view sql) override { return target_.Execute(sql); }
  Status ExecuteDeferred(std::string_view sql) override { return target_.ExecuteDeferred(sql); }
  bool TakesParsedStatements() const override { return true; }
  Status ExecuteParsedDeferred(std::string_view, const target::ParsedStatement& parsed) override {
    return target_.ExecuteDeferred(parsed);
  }
  bool PrepareInsert(std::string_view sql) override {
    Result<target::PreparedInsert> prepared = target_.Prepare(sql);
    if (!prepared.ok()) return false;
    prepared_ = std::move(prepared).value();
    return true;
  }
  Status ExecuteBoundDeferred(std::span<const target::BoundValue> values) override {
    return target_.ExecuteDeferred(prepared_, values);
  }
  Status Flush() override { return target_.Flush(); }
  Status FinishTable(std::string_view table) override { return target_.FinishTable(table); }
  const std::vector<target::DeclinedIndex>& DeclinedIndexes() const override {
    return target_.declined_indexes();
  }
  std::optional<target::DuplicateKey> LastDuplicate() const override {
    return target_.last_duplicate();
  }
  Status MakeIndexPlain(std::string_view table, std::string_view index) override {
    return target_.MakeIndexPlain(table, index);
  }
  Status DropIndex(std::string_view table, std::string_view index) override {
    return target_.DropIndex(table, index);
  }
  Status SetDescription(std::string_view table, std::string_view column,
                        std::string_view text) override {
    return target_.SetDescription(table, column, text);
  }
  Status SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) override {
    return target_.SetAllowZeroLength(table, column, allow);
  }
  Status SetRequired(std::string_view table, std::string_view column, bool required) override {
    return target_.SetRequired(table, column, required);
  }
  Status SetTextSize(std::string_view table, std::string_view column, int characters) override {
    return target_.SetTextSize(table, column, characters);
  }
  Status ChangeTextToMemo(std::string_view table, std::string_view column) override {
    return target_.ChangeTextToMemo(table, column);
  }
  Status SetNextAutoNumber(std::string_view table, int64_t next) override {
    return target_.SetNextAutoNumber(table, next);
  }

 private:
  target::TargetDatabase& target_;
  target::PreparedInsert prepared_;
};

// The job's progress as the stages advance it: every change the window should see is handed to
// JobWindow::ShowProgress. Used by the worker thread only.
class ProgressTracker {
 public:
  ProgressTracker(JobWindow& window, int table_count, std::optional<int64_t> job_rows_estimate);
  // A new table begins (phase kStarting, no row yet).
  void StartTable(const std::string& table, int number, std::optional<int64_t> rows_estimate);
  void SetPhase(JobProgress::Phase phase);
  // Rows of the current table now in the file.
  void SetRows(int64_t rows);
  void SetStopped();
  const JobProgress& progress() const { return progress_; }

 private:
  void Show();

  JobWindow& window_;
  JobProgress progress_;
  int64_t rows_before_table_ = 0;
  std::chrono::steady_clock::time_point job_start_;
  std::chrono::steady_clock::time_point table_start_;
};

// Everything a stage works with. The source connection's current database is the one converted.
struct StageContext {
  JobWindow& window;
  MYSQL* source;  // the source connection handle (not owned); null: none
  StatementSink& sink;
  const std::atomic<bool>& stop_requested;
  SourceWatch* watch = nullptr;        // marks the reads on `source`; null: none is watched
  ProgressTracker* progress = nullptr;  // null: no progress beyond the caption
};

// The stages, behind an interface so that the job's own logic runs in tests without a server.
class TableStages {
 public:
  virtual ~TableStages() = default;

  // Reads the descriptions of `tables` (of the source's current database) and plans them
  // together with `mapping`. Entry i is the plan of tables[i], or nullopt when the table could
  // not be described.
  virtual std::vector<std::optional<TablePlan>> PlanTables(StageContext& context,
                                                           const SchemaMapping& mapping,
                                                           const std::vector<std::string>& tables);

  // Creates the table, with its keys (without them when the destination refuses them), and its
  // descriptions and column properties; puts every note of the plan in the report. Sets
  // report->created.
  virtual void CreateTable(StageContext& context, TablePlan& plan, TableReport* report);

  // Streams the rows into the created table, one INSERT per row, updating the caption with the
  // running count and honouring the stop request between rows; then the plain indexes, and the
  // AutoNumber's next value. A table that was not created gets no INSERT: its rows are counted on
  // the server, for the report. What the copy changed of the table (Text columns grown or made
  // Memo, keys left out with them) is written back into `plan`.
  virtual void CopyTableRows(StageContext& context, TablePlan& plan, TableReport* report);

  // Writes the table's indexes to the file now, so a conversion cut off later leaves every
  // finished table complete.
  virtual void FinishTable(StageContext& context, const TablePlan& plan, TableReport* report);

  // Once every table is filled: the relationships of every created table whose referenced table
  // was created too, and that the columns as the copy left them can still make; a refused one
  // is reported and the plain index it stood for created instead (unless the copy left that
  // key out). `plans` and `reports` are parallel.
  virtual void CreateRelationships(StageContext& context, const std::vector<TablePlan>& plans,
                                   const std::vector<TableReport*>& reports);
};

// The real stages. Stateless; lives forever.
TableStages& DefaultTableStages();

// Adds the indexes the destination declined from `declined` on to the reports of their tables
// and keys, matched by exact name (a key's or a relationship's; an index of neither keeps its
// own name): one left out under indexes_declined as "<source key>: <reason>", one made plain
// because two keys were taken as equal under keys_made_plain with both keys. `plans` and
// `reports` are parallel.
void NoteDeclinedIndexes(const std::vector<target::DeclinedIndex>& declined,
                         const std::vector<const TablePlan*>& plans,
                         const std::vector<TableReport*>& reports);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_TABLE_STAGES_H_
