// Internal state of the engine shared by its source files (engine.cc: lifecycle, page cache and
// flushing, opening; engine_write.cc: tables, rows, long values, indexes; engine_create.cc: the
// system catalog of a new file). Not part of the engine's interface.
#ifndef ROWVANE_TARGET_ENGINE_IMPL_H_
#define ROWVANE_TARGET_ENGINE_IMPL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "target/data_page.h"
#include "target/encoding.h"
#include "target/engine.h"
#include "target/index/index_collector.h"
#include "target/row_codec.h"
#include "target/table_def.h"
#include "target/usage_map.h"

namespace rowvane::target {

// Why a page is dirty; the flush writes pages that nothing on disk points at yet first, then
// modified pages in this order, so every page reaches the disk before what refers to it.
enum class PageRole : uint8_t {
  kLongValue = 0,
  kData = 1,
  kIndex = 2,
  kBitmap = 3,
  kMapRows = 4,
  kTableDef = 5,
  kGlobalMap = 6,
};

struct CachedPage {
  uint32_t number = 0;
  PageBytes bytes;
  PageRole role = PageRole::kData;
  bool dirty = false;
  bool fresh = false;  // allocated since the last flush
};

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
  bool declined_reported = false;
  size_t entry_bytes = 0;       // for the file size budget of the pages still to write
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
  std::vector<bool> not_null;        // enforced in this session only
  bool system = false;

  // Write state, set up by PrepareForWrite.
  bool prepared = false;
  Status unwritable;  // not OK: the engine refuses to change this table, with the reason
  std::unique_ptr<MapSlot> owned;
  std::unique_ptr<MapSlot> free;
  std::vector<std::unique_ptr<MapSlot>> lv_owned;  // by column index; null for other columns
  std::vector<std::unique_ptr<MapSlot>> lv_free;
  std::vector<uint32_t> lval_page;  // by column index: LVAL page still taking rows, 0 none
  std::vector<IndexState> indexes;  // by real index
  uint32_t insert_page = 0;         // data page still taking rows, 0 none
  bool in_statement = false;        // rows added since the last flush

  // Column resolution of the last INSERT, reused while statements name the same columns.
  std::vector<std::string> last_insert_columns;
  std::vector<int> last_insert_targets;
  std::vector<int> all_insert_targets;  // every column in column-number order, once worked out
  std::vector<int> position_by_number;  // column number -> position in def.columns (-1: none)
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
};

class Engine::Impl {
 public:
  Impl(std::unique_ptr<PageFile> file, std::string path, EngineOptions options);

  // --- engine.cc: pages, flushing, opening, reading ---
  Status Load();
  Result<CachedPage*> GetPage(uint32_t page, PageRole role);
  Status ReadPage(uint32_t page, uint8_t* out);
  Result<uint32_t> NewPage(PageRole role);
  // Marks a cached page changed; Flush writes it.
  void MarkDirty(CachedPage* page);
  Status CheckBudget(uint64_t pages) const;
  uint64_t PendingIndexPages() const;
  Status Flush();
  Status Fail(Status status);  // records an I/O failure as the sticky write error
  Status WritableOrError() const;

  Result<std::unique_ptr<Table>> LoadTable(uint32_t tdef_page, const std::u16string& name);
  Result<std::unique_ptr<MapSlot>> LoadMap(uint32_t ref);
  Result<std::unique_ptr<MapSlot>> NewMap();
  void TouchMap(MapSlot* slot);
  Status SyncMaps();
  Status PatchTdef(Table& t, size_t stream_offset, const uint8_t* bytes, size_t n);
  Status RewriteTdef(Table& t);

  // Calls fn(page, row, cells) for every live row of `t`.
  template <typename Fn>
  Status ForEachRow(Table& t, Fn fn);
  Result<std::string> ReadLongValue(std::string_view cell);
  Result<Value> CellValue(const ColumnInfo& c, const Cell& cell);
  Result<std::vector<Value>> RowValues(Table& t, const std::vector<Cell>& cells);

  Table* FindTable(std::string_view name);
  Table* FindTable16(const std::u16string& name);

  // --- engine_write.cc: statements ---
  // A collector for one real index, spilling as the options say. `deferred` (indexes of new
  // tables) sorts keys out of order in runs on file, deferring the exact unique check to the
  // merge, when the options allow it.
  std::unique_ptr<index::IndexCollector> NewCollector(std::vector<index::IndexColumn> columns,
                                                      uint8_t flags, bool deferred = false) const;
  // Clears the unique and primary key marks of real index k, whose deferred check found two
  // rows with the same key, and reports every logical index on it.
  Status MakeIndexPlain(Table& t, size_t k, const index::DuplicateKeys& duplicate);
  Status PrepareForWrite(Table& t);
  Status InsertRow(Table& t, std::vector<Value>& values);
  Status WriteIndex(Table& t, size_t real_index);
  Status CreateTableStatement(const sql::CreateTable& s);
  Status CreateIndexStatement(const sql::CreateIndex& s);
  Status InsertStatement(const sql::Insert& s);
  Status InsertValues(std::string_view table, const std::vector<std::string>* columns,
                      std::vector<Value> values);
  Result<std::vector<int>> ResolveInsertColumns(Table& t, const std::vector<std::string>* columns);
  Status FinishIndexes();
  Result<std::string> StoreLongValue(Table& t, size_t column, std::string_view data, bool in_row);
  Result<uint32_t> PutLongValueRow(Table& t, size_t column, std::string_view row);
  Result<std::vector<std::string>> TableSids();
  Status DropDeclinedIndexes(Table& t);
  Status Close();

  // Sets up a new table's pages (TDEF, maps, index roots) and registers it. `pages` may name
  // the TDEF page and index root pages to use (creating the system catalog).
  struct TablePlan {
    uint32_t tdef_page = 0;
    std::vector<uint32_t> root_pages;
  };
  Result<Table*> SetUpTable(TableDef def, const std::u16string& name, const TablePlan& plan,
                            std::vector<sql::TypeSpec> specs, std::vector<bool> not_null);

  std::unique_ptr<PageFile> file_;
  std::string path_;
  EngineOptions options_;
  uint32_t page_count_ = 0;
  Status write_error_;
  bool closed_ = false;
  // Set while an insert runs whose changed pages wait for a later flush (Engine::Flush).
  bool defer_flush_ = false;

  std::unordered_map<uint32_t, std::unique_ptr<CachedPage>> cache_;
  std::vector<uint32_t> touched_;  // pages cached or changed since the last flush
  std::vector<Table*> statement_tables_;  // tables that received rows since the last flush
  std::vector<MapSlot*> dirty_maps_;
  GlobalMap global_map_;
  bool global_dirty_ = false;
  uint32_t map_page_ = 0;  // usage-map page still taking rows, 0 none

  std::vector<std::unique_ptr<Table>> tables_;  // user tables and the catalog tables we use
  Table* objects_ = nullptr;                    // MSysObjects
  Table* aces_ = nullptr;                       // MSysACEs (may be absent)
  std::vector<CatalogEntry> catalog_;
  std::vector<DeclinedIndex> declined_;

  std::optional<std::vector<std::string>> table_sids_;  // SIDs with rights on "Tables"
  std::string row_buffer_;  // reused by InsertRow
  uint64_t pending_index_bytes_ = 0;  // entry bytes of indexes whose pages are still to write
  uint64_t pending_indexes_ = 0;
  std::string last_lookup_name_;     // FindTable's last answer: statements stream into one table
  Table* last_lookup_table_ = nullptr;
};

// Index into t.def.columns of the column named `name` (case-insensitive), or -1.
int ColumnIndex(const Table& t, std::u16string_view name);

// Fold for case-insensitive name comparison (ASCII and Latin-1 letters).
std::u16string FoldName(std::u16string_view name);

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
    if (p >= page_count_) continue;  // a page the map names but the file never received
    RETURN_IF_ERROR(ReadPage(p, buf.data()));
    if (buf[0] != format::kPageData || DataPageOwner(buf.data()) != t.tdef_page) continue;
    uint16_t n = DataPageRowCount(buf.data());
    for (uint16_t r = 0; r < n; ++r) {
      auto row = ReadDataRow(buf.data(), r);
      if (!row) return Status(StatusCode::kCorruption, "A data page is damaged.", {t.name, "", -1, p});
      if (row->deleted) continue;
      std::string_view bytes = row->bytes;
      if (row->overflow) {
        if (bytes.size() < 4) continue;
        uint32_t ref = GetU32(reinterpret_cast<const uint8_t*>(bytes.data()));
        RETURN_IF_ERROR(ReadPage(PageOf(ref), other.data()));
        auto target = ReadDataRow(other.data(), RowOf(ref));
        if (!target) return Status(StatusCode::kCorruption, "A row reference is damaged.", {t.name, "", -1, p});
        bytes = target->bytes;
      }
      ASSIGN_OR_RETURN(std::vector<Cell> cells, DecodeRow(t.def, bytes));
      RETURN_IF_ERROR(fn(p, static_cast<uint8_t>(r), cells));
    }
  }
  return Status::Ok();
}

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ENGINE_IMPL_H_
