// The storage engine: one open Jet 4 file, its catalog and tables, and the operations the SQL
// session runs on it (create a table, an index or a relationship, insert a row). See engine.cc for the
// lifecycle and the invariants every operation keeps.
#ifndef ROWVANE_TARGET_ENGINE_H_
#define ROWVANE_TARGET_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/page_file.h"
#include "target/key_reports.h"
#include "target/sql/statement.h"
#include "target/value.h"

namespace rowvane::target {

struct EngineOptions {
  // The file never grows beyond this many pages (the format's limit is 2 GiB); tests lower it.
  uint32_t max_pages = 1u << 19;
  // Memory each index may fill with entries arriving in key order before they wait in a
  // temporary file until Close writes the index (0: keep them all in memory). Keeps the memory
  // of a big load flat; tests lower it to make small tables spill.
  size_t index_spill_bytes = size_t{8} << 20;
  // Keep room on catalog pages so that properties set after CREATE TABLE (descriptions, Allow
  // Zero Length) always fit the table's catalog row. Off, catalog pages fill as Jet fills them
  // and such a call can find no room (kLimitExceeded).
  bool room_for_properties = false;
  // Unique keys of tables created from now on are checked exactly only when their index is
  // written (see Engine::SetUniqueChecksDeferred).
  bool defer_unique_checks = false;
};

struct Table;  // a table of the open file (engine_impl.h)

// An INSERT's table and columns resolved once (Engine::PrepareRow), and the row its executions
// fill: for loaders that hand over each row as values rather than as a statement. Valid while
// the engine that prepared it is open.
struct PreparedRow {
  Table* table = nullptr;
  std::vector<int> targets;          // per value: the position of its column in the table
  std::vector<sql::TypeSpec> types;  // per value: the type it converts to
  std::vector<int> unnamed;          // positions of the columns the INSERT leaves out
  std::vector<Value> row;            // one value per column, by position; callers fill `targets`
};

// A table as the engine reports it (for tests and tools).
struct TableSummary {
  std::string name;
  uint32_t tdef_page = 0;
  uint32_t row_count = 0;
};

class Engine {
 public:
  // Opens the database in `file` (already locked by its owner). `display_path` is used in
  // messages only. Fails with a text beginning "Unrecognized database format" for a file that
  // is not Jet 4, and with kUnsupported for a Jet 4 file this engine cannot extend safely.
  static Result<std::unique_ptr<Engine>> Open(std::unique_ptr<PageFile> file,
                                              const std::string& display_path,
                                              const EngineOptions& options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Status CreateTable(const sql::CreateTable& statement);
  Status CreateIndex(const sql::CreateIndex& statement);
  // ALTER TABLE ... ADD CONSTRAINT: a primary key or unique index over the rows already there
  // (refused at the first duplicate or NULL key), or a relationship (refused at the first row
  // whose key has no parent row). A refused statement changes nothing.
  Status AlterTable(const sql::AlterTable& statement);
  // Converts the literals to the columns' types and inserts the row.
  Status Insert(const sql::Insert& statement);
  // As Insert, but the pages the row changed stay in the page cache until the next statement
  // that flushes (any but this one), Flush or Close writes them. Bulk loads save the page
  // writes of every row this way; a process killed before the write loses those rows.
  Status InsertDeferred(const sql::Insert& statement);
  // Writes the pages changed by deferred inserts.
  Status Flush();
  // Resolves the table and columns of `statement` as Insert does, with Insert's errors (an
  // unknown table or column, a column named twice, values and columns not matching); the values
  // themselves are not looked at.
  Status PrepareRow(const sql::Insert& statement, PreparedRow* prepared);
  // Inserts prepared->row, whose named values are already converted to their columns' types, as
  // Insert inserts a statement's converted values: the columns left out get their defaults, and
  // every check of Insert applies. `deferred`: the pages stay in memory as InsertDeferred leaves
  // them.
  Status InsertPreparedRow(PreparedRow& prepared, bool deferred);
  // Inserts typed values: `columns` names the columns the values belong to (nullptr: every
  // column in table order). Unnamed columns are NULL.
  Status InsertValues(std::string_view table, const std::vector<std::string>* columns,
                      std::vector<Value> values);

  // Writes the index pages of `table` and every page still waiting in memory, so the table's
  // rows and indexes on disk agree even if the process dies later. The table may take more rows
  // afterwards (its indexes are then written again). For loaders, once a table is complete.
  Status FinishTable(std::string_view table);

  // Typed schema changes (see TargetDatabase for their contracts); each flushes as a statement.
  Status SetDescription(std::string_view table, std::string_view column, std::string_view text);
  Status SetAllowZeroLength(std::string_view table, std::string_view column, bool allow);
  Status SetRequired(std::string_view table, std::string_view column, bool required);
  Status SetTextSize(std::string_view table, std::string_view column, int characters);
  Status ChangeTextToMemo(std::string_view table, std::string_view column);
  Status SetNextAutoNumber(std::string_view table, int64_t next);

  // Writes everything still pending (user index pages) and syncs. The engine is unusable after.
  Status Close();

  const std::vector<DeclinedIndex>& declined_indexes() const;
  // As TargetDatabase::last_duplicate, TargetDatabase::MakeIndexPlain and TargetDatabase::DropIndex.
  const std::optional<DuplicateKey>& last_duplicate() const;
  Status MakeIndexPlain(std::string_view table, std::string_view index);
  Status DropIndex(std::string_view table, std::string_view index);
  // For loads whose unique keys were already enforced elsewhere: the unique indexes (primary
  // keys included) of tables created after this call refuse a repeated key only while the
  // repeat is among the entries still in memory. Keys arriving out of order then need no memory
  // per key. A repeat found when the index is written turns it into a plain index, reported in
  // declined_indexes() with both keys; rows are never lost. A repeat refused at insert time can
  // be let in the same way with MakeIndexPlain, the primary key's included. Plain indexes of
  // those tables sort keys out of order on file as well.
  void SetUniqueChecksDeferred(bool deferred);
  // The first I/O error; every later write fails with it.
  const Status& write_error() const;

  // Reading, for tests and tools: user tables, and every row of one table with its values.
  std::vector<TableSummary> Tables() const;
  Result<std::vector<std::vector<Value>>> ReadRows(std::string_view table);
  Result<std::vector<std::string>> ColumnNames(std::string_view table);

  class Impl;

 private:
  explicit Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Builds the pages of a new, empty database (what the Jet engine creates) into `file`, which
// must be empty. `creation_date` is the OLE date stamped in the header and the catalog.
Status WriteEmptyDatabase(PageFile* file, double creation_date);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ENGINE_H_
