// The three per-table stages of a conversion: keys, structure, rows. They run on the job's
// worker thread and reach the window only through JobWindow.
#ifndef ROWVANE_CONVERT_STAGES_H_
#define ROWVANE_CONVERT_STAGES_H_

#include <mysql.h>

#include <atomic>
#include <string>
#include <vector>

#include "convert/access_names.h"
#include "convert/job_window.h"
#include "convert/table_plan.h"
#include "convert/table_report.h"
#include "target/target_database.h"

namespace rowvane::convert {

// Everything a stage works with. The connection's current database is the one being converted.
class SourceWatch;
class ProgressFeed;

struct StageContext {
  JobWindow& window;
  MYSQL* source;                       // the source connection handle (not owned)
  target::TargetDatabase& target;      // open session on the destination (may be unopened)
  const std::atomic<bool>& stop_requested;
  // The destination tables this job has created so far; a table whose name is taken gets a free
  // numbered one. Null: names are not kept apart (a second table of the same name then fails).
  AccessNameSet* table_names = nullptr;
  SourceWatch* watch = nullptr;  // marks the reads on `source`; null: none is watched
  ProgressFeed* progress = nullptr;  // told the rows copied and the index phase; null: nobody
};

// The key clauses of one table, placed into its CREATE TABLE statement.
struct KeyClause {
  std::string text;      // empty, or ", PRIMARY KEY(...),  UNIQUE (...)..."
  bool described = false;  // false when the table's field list could not be read
  // Plain (non-unique) indexes to create after the rows: complete CREATE INDEX statements
  // naming the table and columns as the CREATE TABLE statement created them.
  std::vector<std::string> plain_index_statements;
  // The source names of the unique keys in `text`, in clause order (their indexes are named by
  // ClauseUniqueIndexName in that order).
  std::vector<std::string> unique_key_names;
};

// Reads the table's key definitions and returns its key clauses. On an unreadable table it
// stops timer 1, shows "<table> table is not in expected format." and returns described=false.
KeyClause CreateTableIndexes(StageContext& context, const std::string& table_name,
                             TableReport* report);

// Builds and runs the table's CREATE TABLE statement. Returns true when both this stage and
// CreateTableIndexes could describe the table (whether or not the engine accepted it).
bool CreateTableStructure(StageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report);

// Streams the table's rows into the destination, one INSERT per row, updating the caption
// with the running count. Honours stop_requested between rows. Runs the plain indexes of
// `key_clause` after the rows.
void CopyTableRows(StageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report);

// The stages of tables planned beforehand (the faithful schema), on the engine session: as
// CreatePlannedTable, CopyPlannedRows and CreatePlannedRelationships of sink_stages.h.
bool CreatePlannedTable(StageContext& context, TablePlan* plan, TableReport* report);
void CopyPlannedRows(StageContext& context, const TablePlan& plan, TableReport* report);
void CreatePlannedRelationships(StageContext& context, const std::vector<TablePlan>& plans,
                                std::vector<TableReport*>& reports);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_STAGES_H_
