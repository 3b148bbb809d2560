// The per-table stages of stages.h over any statement sink: the engine session during a
// conversion (stages.cc), a recorder in tests that check the statements without an engine.
#ifndef ROWVANE_CONVERT_SINK_STAGES_H_
#define ROWVANE_CONVERT_SINK_STAGES_H_

#include <mysql.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "convert/job_window.h"
#include "convert/stages.h"
#include "convert/table_plan.h"
#include "convert/table_report.h"
#include "target/target_database.h"

namespace rowvane::convert {

// Where the stages send their destination statements.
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
  // Writes what deferred statements left pending.
  virtual Status Flush() { return Status::Ok(); }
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
  virtual Status SetNextAutoNumber(std::string_view table, int64_t next) {
    (void)table, (void)next;
    return Status(StatusCode::kUnsupported, "the destination keeps no AutoNumber");
  }
  // Makes a unique index of a destination table plain, as TargetDatabase::MakeIndexPlain.
  virtual Status MakeIndexPlain(std::string_view table, std::string_view index) {
    (void)table;
    (void)index;
    return Status(StatusCode::kUnsupported, "the destination cannot change its indexes");
  }
};

// What the stages work with, as StageContext but with a sink in place of the session.
struct SinkStageContext {
  JobWindow& window;
  MYSQL* source;  // the source connection handle (not owned)
  StatementSink& sink;
  const std::atomic<bool>& stop_requested;
  AccessNameSet* table_names = nullptr;  // as in StageContext
  SourceWatch* watch = nullptr;  // marks the reads on `source`; null: none is watched
  ProgressFeed* progress = nullptr;  // as in StageContext
};

// The stages, as documented in stages.h.
KeyClause CreateTableIndexes(SinkStageContext& context, const std::string& table_name,
                             TableReport* report);
bool CreateTableStructure(SinkStageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report);
void CopyTableRows(SinkStageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report);

// What the row copy of one table works with, whichever schema made the table.
struct RowCopy {
  std::string access_table;  // the destination table the rows go into
  // One rule per column, by which each value becomes a literal; empty: by the columns' field
  // descriptions, as the classic column types need them.
  std::vector<ValueRule> rules;
  std::vector<std::string> column_names;  // with `rules`: the source columns they are for
  // The source name of the unique key whose destination index is `index`; nullopt for an
  // index that is not such a key. Unset: no key is made plain.
  std::function<std::optional<std::string>(std::string_view index)> unique_key_source;
  // CREATE INDEX statements to run after the rows; null for none.
  const std::vector<std::string>* after_rows = nullptr;
};

// Streams the rows of source table `table_name` into `copy.access_table`, as CopyTableRows does.
void CopyRows(SinkStageContext& context, const std::string& table_name, const RowCopy& copy,
              TableReport* report);

// The stages of a table planned in full beforehand (the faithful schema):
//   CreatePlannedTable: makes required columns that hold values the copy stores as NULL not
//     required, then creates the table with its keys and sets its descriptions and Allow Zero
//     Length; reports every note of the plan. True when the table was created.
//   CopyPlannedRows: copies the rows by the plan's value rules, runs its plain indexes and sets
//     its AutoNumber to continue after the source's.
//   CreatePlannedRelationships: once every table is filled, the relationships of every created
//     table whose referenced table was created too; a refused one is reported and the plain
//     index it stood for created instead. `plans` and `reports` are parallel.
bool CreatePlannedTable(SinkStageContext& context, TablePlan* plan, TableReport* report);
void CopyPlannedRows(SinkStageContext& context, const TablePlan& plan, TableReport* report);
void CreatePlannedRelationships(StatementSink& sink, const std::vector<TablePlan>& plans,
                                std::vector<TableReport*>& reports);

// Reads the descriptions of `tables` of the connection's current database and plans them
// together. Entry i is the plan of tables[i], or nullopt when its description could not be read
// (the job then reports the table as not described, as for the classic schema).
std::vector<std::optional<TablePlan>> PlanSourceTables(MYSQL* source, SourceWatch* watch,
                                                       const std::vector<std::string>& tables);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_SINK_STAGES_H_
