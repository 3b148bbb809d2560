// Internal state shared by the engine's source files (engine.cc: lifecycle, flushing, opening;
// pager.cc: the page cache and the order pages are written in;
// engine_tables.cc, engine_rows.cc, engine_indexes.cc: tables, rows and long values, indexes;
// engine_catalog.cc: catalog rows; engine_create.cc: a new file's catalog;
// relationships.cc: relationships and their integrity). Not part of the engine's interface.
#ifndef ROWVANE_TARGET_ENGINE_IMPL_H_
#define ROWVANE_TARGET_ENGINE_IMPL_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "target/autonumber.h"
#include "target/data_page.h"
#include "target/encoding.h"
#include "target/engine.h"
#include "target/index/index_collector.h"
#include "target/index/index_stream.h"
#include "target/relationships.h"
#include "target/index/index_format.h"
#include "target/names.h"
#include "target/pager.h"
#include "target/properties.h"
#include "target/room.h"
#include "target/row_codec.h"
#include "target/sql/default_value.h"
#include "target/table_def.h"
#include "target/usage_map.h"

namespace rowvane::target {

// A usage map together with the row that stores it.
struct MapSlot {
  uint32_t ref = 0;  // page-row reference of the map row
  UsageMap map;
  bool dirty = false;
};

struct IndexState {
  std::unique_ptr<index::IndexCollector> collector;
  std::vector<uint32_t> pages;  // the pages the index occupies in the file
  std::unique_ptr<MapSlot> map;
  bool dirty = false;           // entries changed since the pages were written
  // Entries added since the pages were written, kept while they are all that changed (catalog
  // indexes only), so they can go into the tree one by one instead of rewriting it.
  std::vector<index::IndexEntry> unwritten;
  bool unwritten_complete = false;
  bool declined_reported = false;
  size_t entry_bytes = 0;       // for the file size budget of the pages still to write
  // Writes the tree's pages while the entries arrive in index order (indexes of a table created
  // empty in this session, until their first write); dropped at the first entry out of order.
  std::unique_ptr<index::IndexTreeStream> stream;
  // Pages a dropped stream had taken: new, referred to by nothing on disk, for WriteIndex to reuse.
  std::vector<uint32_t> streamed_pages;
  // Entry bytes on the leaves the stream wrote: no longer counted as index pages to write.
  uint64_t streamed_bytes = 0;
};

struct Table;

// One relationship as the referencing ("child") table enforces it, worked out from the child's
// foreign-key logical index and the parent's index it points at.
struct Reference {
  std::u16string name;              // the child's logical index name (the relationship's name)
  Table* parent = nullptr;
  size_t parent_real = 0;           // the parent's real index holding the referenced key
  std::vector<int> child_positions;  // per key column, in the parent key's order: into def.columns
};

struct Table {
  std::string name;  // UTF-8
  std::u16string name16;
  uint32_t tdef_page = 0;
  std::vector<uint32_t> tdef_pages;
  std::string tdef_stream;
  TableDef def;
  TableDefOffsets offsets;
  RowLayout layout;
  std::vector<sql::TypeSpec> specs;  // by index into def.columns
  std::vector<bool> not_null;        // Required columns (kept in the properties)
  bool system = false;

  // Schema kept beside the definition: the property maps of the table's catalog row, and what
  // the engine enforces from them (by index into def.columns).
  PropertyMaps properties;
  std::vector<std::optional<sql::ColumnDefault>> defaults;
  std::vector<bool> no_zero_length;  // AllowZeroLength = No: '' is refused
  AutoNumber autonumber;
  uint32_t last_row_ref = 0;  // page-row reference of the row InsertRow stored last
  // Bytes a page keeps free per row for rows that grow in place later (the catalog's rows when
  // properties are set after CREATE TABLE); 0 packs pages full.
  size_t row_growth_room = 0;

  // Write state, set up by PrepareForWrite.
  bool prepared = false;
  Status unwritable;  // not OK: the engine refuses to change this table, with the reason
  // Created while unique checks were deferred: its keys came from a source that enforced them,
  // so a repeat the file sees makes the key plain (rows kept), the primary key included.
  bool unique_checks_deferred = false;
  std::unique_ptr<MapSlot> owned;
  std::unique_ptr<MapSlot> free;
  std::vector<std::unique_ptr<MapSlot>> lv_owned;  // by column index; null for other columns
  std::vector<std::unique_ptr<MapSlot>> lv_free;
  std::vector<uint32_t> lval_page;  // by column index: LVAL page still taking rows, 0 none
  std::vector<IndexState> indexes;  // by real index
  uint32_t insert_page = 0;         // data page still taking rows, 0 none
  // Data pages a rewrite of the table's rows has read and emptied, for InsertRow to fill again
  // (lowest first) before it takes new pages.
  std::deque<uint32_t> reusable_pages;
  // Created in this session: none of its rows is an overflow row pointing at another page.
  bool created_in_session = false;
  bool in_statement = false;        // rows added since the last flush

  // Column resolution of the last INSERT, reused while statements name the same columns.
  std::vector<std::string> last_insert_columns;
  std::vector<int> last_insert_targets;
  std::vector<int> all_insert_targets;  // every column in column-number order, once worked out
  std::vector<int> position_by_number;  // column number -> position in def.columns (-1: none)
  // The columns' name keys by index into def.columns, worked out on the first lookup by name.
  mutable std::vector<NameKey> column_keys;

  // The relationships this table references, worked out on first use (relationships.cc).
  std::vector<Reference> references;
  bool references_known = false;
};

// One row of MSysObjects, as far as the engine needs it.
struct CatalogEntry {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::u16string name;
  int16_t type = 0;
  uint32_t flags = 0;
  std::string owner;
  std::string properties;  // LvProp of user tables (property blob), empty when none
  uint32_t row_ref = 0;    // page-row reference of the row in MSysObjects
};

class Engine::Impl {
 public:
  Impl(std::unique_ptr<PageFile> file, std::string path, EngineOptions options);

  // --- engine.cc: pages (through the pager), flushing, opening, reading ---
  Status Load();
  Result<CachedPage*> GetPage(uint32_t page, PageRole role);
  Status ReadPage(uint32_t page, uint8_t* out);
  // A new page; the global map must then be written again.
  Result<uint32_t> NewPage(PageRole role);
  // Marks a cached page changed; Flush writes it.
  void MarkDirty(CachedPage* page);
  // Refuses a statement that would add `pages` pages beyond the file's limit or beyond the room
  // the disk can still give (reserving that room ahead).
  Status CheckBudget(uint64_t pages);
  uint64_t PendingIndexPages() const;
  Status Flush();
  Status Fail(Status status);  // records an I/O failure as the sticky write error
  // The status of a call an exception stopped (see Guarded in engine.cc): a refusal while
  // changing_ is false, else the sticky write error.
  Status Interrupted(StatusCode code, const char* what);
  Status WritableOrError() const;
  Status Close();

  Result<std::unique_ptr<Table>> LoadTable(uint32_t tdef_page, const std::u16string& name);
  Result<std::unique_ptr<MapSlot>> LoadMap(uint32_t ref);
  Result<std::unique_ptr<MapSlot>> NewMap();
  void TouchMap(MapSlot* slot);
  Status SyncMaps();
  Status PatchTdef(Table& t, size_t stream_offset, const uint8_t* bytes, size_t n);
  Status RewriteTdef(Table& t);

  // The bytes of row `r` of data page `page` (number `page_number`) of `t`, an overflowing row
  // followed into `other`; nullopt for a deleted row. kCorruption for a damaged page.
  Result<std::optional<std::string_view>> LiveRowBytes(const Table& t, const PageBytes& page,
                                                       uint32_t page_number, uint16_t r,
                                                       PageBytes* other);
  // Calls fn(page, row, cells) for every live row of `t`.
  template <typename Fn>
  Status ForEachRow(Table& t, Fn fn);
  Result<std::string> ReadLongValue(std::string_view cell);
  Result<Value> CellValue(const ColumnInfo& c, const Cell& cell);
  // Puts into `by_number` (by column number; grown to the table's column numbers) the values of
  // the row `cells` that `collector`'s keys read, converting no other column.
  Status KeyValuesOfRow(const Table& t, const std::vector<Cell>& cells, const index::IndexCollector& collector,
                        std::vector<Value>* by_number);
  // The values of a row decoded with `def` (the definition it was written with).
  Result<std::vector<Value>> RowValues(const TableDef& def, const std::vector<Cell>& cells);

  Table* FindTable(std::string_view name);
  Table* FindTable16(const std::u16string& name);
  // The user table whose definition starts at `tdef_page`, or nullptr.
  Table* UserTableAt(uint32_t tdef_page);
  // The id of the next catalog row without a definition behind it (a relationship).
  int32_t NextSyntheticId();

  // --- engine_catalog.cc: catalog rows, and keeping a large catalog cheap ---
  // The catalog entry of the tables (kTablesContainerId) or relationships container whose name
  // is the same name as `name`, or nullptr.
  const CatalogEntry* CatalogEntryNamed(int32_t container_id, const NameKey& name);
  // Lets the page cache drop the pages a finished table kept there for its next rows (its
  // definition, the data and long-value pages still taking rows), so a conversion of many
  // tables does not keep a few pages of each.
  void ReleaseTablePages(std::string_view name);
  // Records an entry a catalog table's index takes, before the collector commits it. Allocates
  // nothing when ix.unwritten has room.
  void NoteCatalogIndexEntry(IndexState& ix, const index::PendingKey& pending, index::IndexEntry entry);
  // Brings a catalog index's pages up to date: entry by entry into the tree when only new
  // entries changed and they fit, else the whole tree anew with room left on every page.
  Status WriteCatalogIndex(Table& t, size_t real_index);
  // SIDs holding rights on a container ("Tables", "Relationships"): the ACEs a new object in it gets.
  Result<std::vector<std::string>> ContainerSids(int32_t container_id);
  // Writes the index pages of the catalog tables whose entries changed.
  Status WriteCatalogIndexes();
  // Adds the MSysObjects row of `entry` (owner: the database's; LvProp: entry.properties when
  // not empty) and the ACEs its container's SIDs give it. Failures are I/O failures.
  Status AddCatalogRow(CatalogEntry entry);

  // --- engine_tables.cc: names, write set-up, CREATE TABLE and CREATE INDEX ---
  // Sets up a table loaded from the file for writing (its maps, indexes and insert pages),
  // once; the table's reason to be refused when it cannot be. An exception leaves it as if
  // never set up.
  Status PrepareForWrite(Table& t);
  Status SetUpForWrite(Table& t);
  Status CreateTableStatement(const sql::CreateTable& s);
  Status CreateIndexStatement(const sql::CreateIndex& s);
  // An index of `s` made of a table's rows, checked and collected but not yet part of the
  // table: CreateIndexStatement's first half, which a relationship also uses to check its rows
  // against the parent's keys before the index it needs is added.
  struct CollectedIndex {
    std::u16string name;
    RealIndexInfo real;  // columns and flags; the usage map is set when added
    bool primary = false;
    std::vector<int> column_indexes;  // positions in def.columns
    std::unique_ptr<index::IndexCollector> collector;
    size_t entry_bytes = 0;
    std::string decline_reason;  // not empty: the rows hold text the engine cannot order
  };
  Result<CollectedIndex> CollectIndex(Table& t, const sql::CreateIndex& s);
  // Adds a collected index to `t` and writes it (a declined one is recorded instead). The
  // second half of CreateIndexStatement; failures after its room check are I/O failures.
  Status AddCollectedIndex(Table& t, CollectedIndex collected);
  // Sets up a new table's pages (TDEF, maps, index roots) and registers it. `pages` may name
  // the TDEF page and index root pages to use (creating the system catalog).
  struct TablePlan {
    uint32_t tdef_page = 0;
    std::vector<uint32_t> root_pages;
  };
  Result<Table*> SetUpTable(TableDef def, const std::u16string& name, const TablePlan& plan,
                            std::vector<sql::TypeSpec> specs, std::vector<bool> not_null);

  // --- engine_rows.cc: rows and long values ---
  Status InsertRow(Table& t, std::vector<Value>& values);
  Status InsertStatement(const sql::Insert& s);
  Status InsertValues(std::string_view table, const std::vector<std::string>* columns,
                      std::vector<Value> values);
  // The table's columns an INSERT fills, in value order; points into `t`, valid until the next
  // call for the same table.
  Result<const std::vector<int>*> ResolveInsertColumns(Table& t,
                                                       const std::vector<std::string>* columns);
  // The table an INSERT of `value_count` values names, and its columns as ResolveInsertColumns
  // gives them; fails as the INSERT must (no such table, a table the engine cannot change, a
  // column unknown or named twice, values and columns not matching).
  Status ResolveInsert(std::string_view table, const std::vector<std::string>* columns,
                       size_t value_count, Table** t, const std::vector<int>** targets);
  Status PrepareRow(const sql::Insert& s, PreparedRow* prepared);
  Status InsertPreparedRow(PreparedRow& prepared);
  Result<std::string> StoreLongValue(Table& t, size_t column, std::string_view data, bool in_row);
  Result<uint32_t> PutLongValueRow(Table& t, size_t column, std::string_view row);
  // Column values a row leaves out: defaults, and NULL otherwise (AutoNumber: InsertRow numbers).
  void ApplyDefaults(Table& t, const std::vector<int>& targets, std::vector<Value>& row) const;

  // --- engine_indexes.cc: user tables' indexes ---
  // A collector for one real index, spilling as the options say. `deferred` (indexes of new
  // tables) sorts keys out of order in runs on file, deferring the exact unique check to the
  // merge, when the options allow it.
  std::unique_ptr<index::IndexCollector> NewCollector(std::vector<index::IndexColumn> columns,
                                                      uint8_t flags, bool deferred = false) const;
  // Clears the unique and primary key marks of real index k, whose deferred check found two
  // rows with the same key, and reports every logical index on it.
  Status DemoteIndexWithRepeats(Table& t, size_t k, const index::DuplicateKeys& duplicate);
  // Starts writing the pages of every index of `t` (new and empty) while its rows arrive.
  void StartIndexStreams(Table& t);
  // Hands the entry a row just stored gives real index k to its stream, if it has one; drops the
  // stream when the entry cannot follow (out of order, a declined index, a failure), leaving its
  // pages for WriteIndex. Never fails: the write at the end does whatever the stream did not.
  void StreamIndexEntry(Table& t, size_t k, const index::PendingKey& pending, uint32_t page,
                        uint8_t row);
  // Writes the whole tree of one index, its pages filled to `fill_bytes` of entries (the open
  // pages only, when it was written while its rows arrived).
  Status WriteIndex(Table& t, size_t real_index, size_t fill_bytes = index::kIndexMaxEntryBytes);
  // Builds the tree of real index k from all its collected entries, reusing the pages of its
  // previous tree and of a dropped stream. Writes no definition and no usage map.
  Result<index::IndexWriteResult> WriteWholeIndex(Table& t, size_t real_index, size_t fill_bytes);
  Status FinishIndexes();
  // Writes the index pages of one table whose entries changed (and drops its declined indexes).
  Status FinishTableIndexes(Table& t);
  Status FinishTable(std::string_view name);
  Status DropDeclinedIndexes(Table& t);
  // Removes the logical indexes `drop_logical` names (by position) and the real indexes
  // `drop_real` names, with the logical indexes on them; a real index no logical index uses
  // any more goes too. What stays is renumbered, and relationships follow.
  Status RemoveIndexes(Table& t, const std::vector<bool>& drop_logical, std::vector<bool> drop_real);
  // Takes an index's entries still to be written out of the file-size budget and marks it
  // clean: once its pages are written, or when it is dropped or emptied.
  void SettlePendingEntries(IndexState& ix);

  // --- engine_keys.cc: explaining a refused duplicate, and unique indexes made plain ---
  // After real index `k` of `t` refused the key of `values` (pointers to its columns' values):
  // records last_duplicate_ and returns the words that say which stored key it equals, or an
  // empty text when no stored row has that key (the refusal had another cause).
  std::string DescribeDuplicate(Table& t, size_t k, const std::string& index_name,
                                std::span<const Value* const> values);
  // The key of real index `k` in the stored row at (page, row), as text ('a' or ('a', 1)); empty
  // when the row cannot be read.
  std::string KeyTextOfRow(Table& t, size_t k, uint32_t page, uint8_t row);
  // The values of the stored row at (page, row), the one an index entry points at (an
  // overflowing row followed). kCorruption when no row is there.
  Result<std::vector<Value>> RowValuesAt(Table& t, uint32_t page, uint8_t row);
  // The table and logical index (by position) a change of an index names, set up for writing;
  // kNotFound when either is not there.
  struct IndexToChange {
    Table* table;
    size_t logical;
  };
  Result<IndexToChange> FindIndexToChange(std::string_view table, std::string_view index);
  Status MakeIndexPlain(std::string_view table, std::string_view index);
  Status DropIndex(std::string_view table, std::string_view index);
  // After `t` lost its primary key over `key`: its columns take NULL unless they are required of
  // themselves.
  void LetKeyColumnsTakeNull(Table& t, const std::vector<RealIndexInfo::Column>& key);
  // Whether column `column` of `t` is in its primary key; whether its Required property is set.
  static bool InPrimaryKey(const Table& t, size_t column);
  static bool RequiredByProperty(const Table& t, size_t column);

  // --- engine_properties.cc: the table's property maps and AutoNumber ---
  // Takes the property blob of a table's catalog row: Required, DefaultValue, AllowZeroLength.
  void LoadTableProperties(Table& t, std::string_view blob);
  // Writes t.properties into the LvProp of the table's catalog row (in place on its page).
  Status StoreTableProperties(Table& t);
  // Makes `changed` the table's property maps and stores them; on failure the maps stay as they
  // were.
  Status ReplaceTableProperties(Table& t, PropertyMaps changed);
  Status SetDescription(std::string_view table, std::string_view column, std::string_view text);
  // The table and column a schema change names, checked writable; kNotFound when either is
  // not there.
  struct ColumnToChange {
    Table* table;
    int column;
  };
  Result<ColumnToChange> FindColumnToChange(std::string_view table, std::string_view column);
  Status SetAllowZeroLength(std::string_view table, std::string_view column, bool allow);
  Status SetRequired(std::string_view table, std::string_view column, bool required);
  Status SetTextSize(std::string_view table, std::string_view column, int characters);
  Status ChangeTextToMemo(std::string_view table, std::string_view column);
  Status SetNextAutoNumber(std::string_view table, int64_t next);
  // Patches the definition's last AutoNumber after t.autonumber changed.
  Status PatchAutoNumber(Table& t);

  // --- relationships.cc ---
  Status AlterTableStatement(const sql::AlterTable& s);
  // Checks a relationship the table named `child_name` with definition `child_def` (which may
  // still be in the making) would get, changing nothing. `taken` holds relationship names
  // planned by the same statement.
  Result<RelationshipPlan> PlanRelationship(const TableDef& child_def,
                                            const std::u16string& child_name, const sql::ForeignKeyDef& fk,
                                            const std::vector<std::u16string>& taken);
  // The first row of `child` (in row order) whose key has no parent row, as an error; OK when
  // every row has one. One walk of both sides' keys in key order when the child has an index
  // over the same columns (`child_index`, collected but not yet added, or one of its own) or
  // the parent's keys spilled (the child's then sorted in runs), so no child row is read; a
  // lookup per row otherwise.
  Status CheckExistingRows(Table& child, const RelationshipPlan& plan,
                           const index::IndexCollector* child_index = nullptr);
  // The child's real index over the relationship's columns in the parent key's order, or
  // def.real_indexes.size() when it has none; and the statement of the one it then gets.
  size_t RelationshipChildIndex(const Table& child, const RelationshipPlan& plan);
  sql::CreateIndex RelationshipChildIndexStatement(const Table& child, const RelationshipPlan& plan);
  // Writes a planned relationship: the child's index (`collected` when already collected),
  // both foreign-key logical indexes, the MSysRelationships rows and the relationship's catalog
  // row. Failures are I/O failures.
  Status ApplyRelationship(Table& child, const RelationshipPlan& plan,
                           std::optional<CollectedIndex> collected = std::nullopt);
  // Refuses a row of `t` (values by position in def.columns) whose key has no parent row.
  Status CheckReferences(Table& t, const std::vector<Value>& values);
  // After the logical indexes of `t` were renumbered ((old, new) pairs in index order), makes
  // every foreign-key partner name the new numbers, rewriting the partners' definitions
  // (t's own is the caller's to rewrite).
  Status RenumberForeignKeyPartners(Table& t, const std::vector<std::pair<uint32_t, uint32_t>>& renumbered);

  Pager pager_;
  std::string path_;
  EngineOptions options_;
  Status write_error_;
  bool closed_ = false;
  // Set while an insert runs whose changed pages wait for a later flush (Engine::Flush).
  bool defer_flush_ = false;
  // Set once the running call has begun to change the file's structures: from then on a failure
  // the call cannot report in its own way (an exception) leaves them half changed.
  bool changing_ = false;
  Status spare_failure_;  // a status made ahead, for when not even one can be made

  std::vector<Table*> statement_tables_;  // tables that received rows since the last flush
  std::vector<MapSlot*> dirty_maps_;
  GlobalMap global_map_;
  bool global_dirty_ = false;
  uint32_t map_page_ = 0;  // usage-map page still taking rows, 0 none

  std::vector<std::unique_ptr<Table>> tables_;  // user tables and the catalog tables we use
  Table* objects_ = nullptr;                    // MSysObjects
  Table* aces_ = nullptr;                       // MSysACEs (may be absent)
  Table* relationships_ = nullptr;              // MSysRelationships (may be absent)
  std::vector<CatalogEntry> catalog_;
  std::vector<DeclinedIndex> declined_;
  std::optional<DuplicateKey> last_duplicate_;  // of the last insert, when a key refused it

  std::unordered_map<int32_t, std::vector<std::string>> container_sids_;  // by container id
  std::string row_buffer_;  // reused by InsertRow
  // Working storage of InsertRow and InsertStatement, kept from row to row so that a row
  // allocates nothing in the common case. InsertRow may not nest; `insert_scratch_busy_` says
  // the storage is taken, and a nested call then works with its own.
  struct InsertScratch {
    std::vector<Cell> cells;
    std::vector<std::string> storage;
    std::vector<size_t> long_columns;
    std::vector<bool> in_row;
    std::vector<index::PendingKey> pending;
    std::vector<std::string> headers;
    std::vector<index::IndexEntry> catalog_entries;  // by real index, for catalog tables
    std::vector<DeclinedIndex> declined;             // what the row's keys decline
  };
  InsertScratch insert_scratch_;
  bool insert_scratch_busy_ = false;
  std::vector<Value> insert_values_;  // the row InsertStatement fills
  uint64_t pending_index_bytes_ = 0;  // entry bytes of indexes whose pages are still to write
  uint64_t pending_indexes_ = 0;
  // Catalog names and tables by name, filled as they are needed (engine_catalog.cc).
  std::unordered_map<int32_t, NameMap<size_t>> catalog_names_;  // by container: index in catalog_
  size_t catalog_names_seen_ = 0;  // catalog_ entries already in catalog_names_
  NameMap<Table*> tables_by_name_;  // user tables
  size_t tables_named_ = 0;  // tables_ entries already in the map
  std::unordered_map<uint32_t, Table*> tables_by_page_;  // user tables by TDEF page
  size_t tables_paged_ = 0;  // tables_ entries already in tables_by_page_
  int32_t last_synthetic_id_ = INT32_MIN;
  size_t synthetic_ids_seen_ = 0;  // catalog_ entries already looked at for last_synthetic_id_
  std::optional<std::string> database_owner_;  // the Owner of the database's catalog row
  std::string last_lookup_name_;     // FindTable's last answer: statements stream into one table
  Table* last_lookup_table_ = nullptr;
};

// Checks an object name (`what`: table, column, index, relationship) against the format's rules
// and converts it to UTF-16 into `out`.
Status CheckName(std::string_view what, std::string_view utf8, std::u16string* out);

// Index into t.def.columns of the column named `name` (as names compare), or -1.
int ColumnIndex(const Table& t, std::u16string_view name);
int ColumnIndex(const Table& t, const NameKey& name);

// The column type description the SQL front end converts literals for.
sql::TypeSpec SpecOf(const ColumnInfo& c);

template <typename Fn>
Status Engine::Impl::ForEachRow(Table& t, Fn fn) {
  std::vector<uint32_t> pages;
  if (t.owned) {
    pages = t.owned->map.Pages();
  } else {
    ASSIGN_OR_RETURN(auto owned, LoadMap(t.def.owned_map));
    pages = owned->map.Pages();
  }
  PageBytes buf;
  PageBytes other;
  for (uint32_t p : pages) {
    if (p >= pager_.page_count()) continue;  // a page the map names but the file never received
    RETURN_IF_ERROR(ReadPage(p, buf.data()));
    if (buf[0] != format::kPageData || DataPageOwner(buf.data()) != t.tdef_page) continue;
    uint16_t n = DataPageRowCount(buf.data());
    for (uint16_t r = 0; r < n; ++r) {
      ASSIGN_OR_RETURN(const std::optional<std::string_view> bytes, LiveRowBytes(t, buf, p, r, &other));
      if (!bytes) continue;
      ASSIGN_OR_RETURN(std::vector<Cell> cells, DecodeRow(t.def, *bytes));
      RETURN_IF_ERROR(fn(p, static_cast<uint8_t>(r), cells));
    }
  }
  return Status::Ok();
}

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ENGINE_IMPL_H_
