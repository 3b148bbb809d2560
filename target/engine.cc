// The storage engine's core: opening a file, a statement's end (usage maps and the global map
// brought up to date, then the pager's write), and reading tables back.
//
// Lifecycle of an open database:
//   1. Open reads page 0 (Jet 4 check), the catalog table MSysObjects (TDEF page 2) with its
//      rows, the definitions of every user table, of MSysACEs and of MSysRelationships, and the
//      global map on page 1.
//      Nothing is written while opening.
//   2. Each statement first checks everything that can reject it (names, limits, values, keys,
//      the file size budget) and only then changes pages, all of them in the page cache.
//   3. At the end of every statement Flush writes the changed pages: pages allocated during the
//      statement first (nothing on disk refers to them yet), then changed data and long-value
//      pages, index pages, bitmap pages, usage-map rows, table definitions, and the global map
//      last. No fsync per statement: a killed process loses nothing the kernel has accepted.
//      A deferred insert (bulk loads) skips its flush; the next flush writes its pages.
//   4. FinishTable writes the index pages of one user table and flushes, so a file cut off
//      later holds complete indexes for every table finished before. Close does the same for
//      every table still pending. Writing an index takes its entries as they were collected while
//      rows arrived (in memory, or in a temporary file per index once they exceed
//      EngineOptions::index_spill_bytes: as they arrived while in key order, else as sorted
//      runs merged here), drops declined indexes from their definitions, makes plain a unique
//      index whose deferred check found a repeated key in that merge; Close then flushes and
//      syncs. Index pages beyond the old tree's pages are new (nothing refers to
//      them) and go to the file as they are filled, ahead of the flush, without being cached.
//      The indexes of a table created empty in the session write those pages while rows arrive,
//      as long as their keys come in key order, so FinishTable then writes only the last page of
//      each level, the root last; an index whose keys stop coming in order is built whole as
//      above, over the pages it had written.
//   After an I/O failure the engine records the error; every later write fails with it.
//
// Invariants (every statement keeps them before it returns):
//   1. A row never straddles pages, a data page holds at most 255 rows, and rows are packed from
//      the page end in row-number order.
//   2. A table's owned-page map lists only its data pages (never its TDEF, index or long-value
//      pages); long-value pages are listed in their column's map; index pages in the index's map.
//   3. Every page is written before (or in the same flush, earlier than) the structure that
//      points at it, so a file cut off between two writes still opens with the readers.
//   4. The TDEF row count equals the rows on the table's data pages after every statement.
//   5. The catalog indexes (MSysObjects, MSysACEs, MSysRelationships) hold every catalog row
//      after every statement; a user table's index pages are exact after FinishTable on it (the converter calls it once
//      a table's rows and indexes are in, before the next table) and after Close.
//   6. A rejected statement changes no page and no in-memory state.
//   7. The global map marks every page below the page count as used (or free where an existing
//      file said so) and every page beyond it as free.
//   8. Room on the disk is reserved ahead of every statement for the pages it may add and for
//      the index pages still to write; a statement that cannot get its room is refused before it
//      changes anything, so a full disk never keeps the indexes of rows already stored from
//      reaching the file.
#include "target/engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/index/index_pages.h"
#include "target/jet4_format.h"
#include "target/properties.h"
#include "target/sql/convert_value.h"

namespace rowvane::target {
namespace f = format;

sql::TypeSpec SpecOf(const ColumnInfo& c) {
  sql::TypeSpec spec;
  spec.type = c.type;
  if (c.type == ColumnType::kText) spec.size = c.length / 2;
  if (c.type == ColumnType::kBinary) spec.size = c.length;
  if (c.type == ColumnType::kNumeric) {
    spec.precision = c.precision();
    spec.scale = c.scale();
  }
  return spec;
}

Engine::Impl::Impl(std::unique_ptr<PageFile> file, std::string path, EngineOptions options)
    : pager_(std::move(file), options.max_pages), path_(std::move(path)), options_(options) {}

// ----------------------------------------------------------------------------------- pages

Result<CachedPage*> Engine::Impl::GetPage(uint32_t page, PageRole role) { return pager_.Get(page, role); }

Status Engine::Impl::ReadPage(uint32_t page, uint8_t* out) { return pager_.Read(page, out); }

Result<uint32_t> Engine::Impl::NewPage(PageRole role) {
  ASSIGN_OR_RETURN(uint32_t page, pager_.Allocate(role));
  global_dirty_ = true;
  return page;
}

void Engine::Impl::MarkDirty(CachedPage* page) { pager_.MarkDirty(page); }

uint64_t Engine::Impl::PendingIndexPages() const {
  // Entries fill pages to about 3600 bytes; a few pages per index cover the upper levels.
  return pending_index_bytes_ / 3000 + pending_index_bytes_ / 300000 + 3 * pending_indexes_;
}

Status Engine::Impl::CheckBudget(uint64_t pages) {
  // Room for the global map's growth and a few usage-map bitmap pages on top.
  constexpr uint64_t kReserve = 24;
  const uint64_t needed = pager_.page_count() + pages + PendingIndexPages() + kReserve;
  if (needed > options_.max_pages) {
    return Status(StatusCode::kLimitExceeded,
                  "The statement would make the database file larger than its limit of 2 GB.");
  }
  return pager_.Reserve(needed);
}

Status Engine::Impl::Fail(Status status) {
  if (write_error_.ok()) {
    write_error_ = Status(status.code(),
                          "Writing to the database failed; no more changes are accepted until it "
                          "is closed: " + status.message(), status.context());
  }
  return write_error_;
}

Status Engine::Impl::WritableOrError() const {
  if (closed_) return Status(StatusCode::kInvalidArgument, "The database is not open.");
  return write_error_;
}

Status Engine::Impl::Flush() {
  if (!write_error_.ok()) return write_error_;
  changing_ = true;
  RETURN_IF_ERROR(SyncMaps());
  if (global_dirty_) {
    global_map_.SetPageCount(pager_.page_count());
    std::vector<std::pair<uint32_t, PageBytes>> extra;
    PageBytes page1;
    Status built = global_map_.Build(page1.data(), [this] { return NewPage(PageRole::kBitmap); }, &extra);
    if (!built.ok()) return Fail(built);
    ASSIGN_OR_RETURN(CachedPage * p1, GetPage(f::kGlobalMapPage, PageRole::kGlobalMap));
    p1->bytes = page1;
    p1->role = PageRole::kGlobalMap;
    MarkDirty(p1);
    for (auto& [number, bytes] : extra) {
      ASSIGN_OR_RETURN(CachedPage * bp, GetPage(number, PageRole::kBitmap));
      bp->bytes = bytes;
      MarkDirty(bp);
    }
    global_dirty_ = false;
  }
  // Keep only the pages the next statements are likely to change.
  std::vector<uint32_t> keep;
  for (Table* t : statement_tables_) {
    if (t->insert_page != 0) keep.push_back(t->insert_page);
    for (uint32_t p : t->lval_page) {
      if (p != 0) keep.push_back(p);
    }
    keep.insert(keep.end(), t->tdef_pages.begin(), t->tdef_pages.end());  // its row count changes
  }
  if (map_page_ != 0) keep.push_back(map_page_);
  std::sort(keep.begin(), keep.end());
  Status written = pager_.WriteChanged(keep);
  if (!written.ok()) return Fail(written);
  for (Table* t : statement_tables_) t->in_statement = false;
  statement_tables_.clear();
  return Status::Ok();
}

Status Engine::Impl::Close() {
  if (closed_) return Status::Ok();
  Status result = write_error_;
  if (result.ok()) {
    result = FinishIndexes();
    if (!result.ok()) result = Fail(result);
  }
  if (result.ok()) result = Flush();
  if (result.ok()) {
    Status synced = pager_.Sync();
    if (!synced.ok()) result = Fail(synced);
  }
  closed_ = true;
  pager_.Close();
  return result;
}

// ------------------------------------------------------------------------------- usage maps

Result<std::unique_ptr<MapSlot>> Engine::Impl::LoadMap(uint32_t ref) {
  PageBytes buf;
  uint32_t page = PageOf(ref);
  if (page == 0 || page >= pager_.page_count()) {
    return Status(StatusCode::kCorruption, "A usage map reference points outside the file.",
                  StatusContext{"", "", -1, page});
  }
  RETURN_IF_ERROR(ReadPage(page, buf.data()));
  if (buf[0] != f::kPageData) {
    return Status(StatusCode::kCorruption, "A usage map reference points at a page that is not a data page.",
                  StatusContext{"", "", -1, page});
  }
  auto row = ReadDataRow(buf.data(), RowOf(ref));
  if (!row) {
    return Status(StatusCode::kCorruption, "A usage map row is missing.", StatusContext{"", "", -1, page});
  }
  auto slot = std::make_unique<MapSlot>();
  slot->ref = ref;
  ASSIGN_OR_RETURN(slot->map,
                   UsageMap::Parse(row->bytes, [this](uint32_t p, uint8_t* out) { return ReadPage(p, out); }));
  return slot;
}

Result<std::unique_ptr<MapSlot>> Engine::Impl::NewMap() {
  std::string row = UsageMap().RowBytes();
  CachedPage* page = nullptr;
  if (map_page_ != 0) {
    ASSIGN_OR_RETURN(page, GetPage(map_page_, PageRole::kMapRows));
    if (!DataPageFits(page->bytes.data(), row.size())) page = nullptr;
  }
  if (page == nullptr) {
    ASSIGN_OR_RETURN(map_page_, NewPage(PageRole::kMapRows));
    ASSIGN_OR_RETURN(page, GetPage(map_page_, PageRole::kMapRows));
    InitDataPage(page->bytes.data(), f::kOwnerUsageMaps);
  }
  uint8_t r = AppendDataRow(page->bytes.data(), row);
  MarkDirty(page);
  auto slot = std::make_unique<MapSlot>();
  slot->ref = MakePageRow(map_page_, r);
  return slot;
}

void Engine::Impl::TouchMap(MapSlot* slot) {
  if (!slot->dirty) {
    dirty_maps_.push_back(slot);  // first: should it fail, the map is not lost to SyncMaps
    slot->dirty = true;
  }
}

Status Engine::Impl::SyncMaps() {
  for (MapSlot* slot : dirty_maps_) {
    ASSIGN_OR_RETURN(CachedPage * page, GetPage(PageOf(slot->ref), PageRole::kMapRows));
    std::string row = slot->map.RowBytes();
    auto existing = ReadDataRow(page->bytes.data(), RowOf(slot->ref));
    if (!existing || existing->bytes.size() != row.size()) {
      return Status(StatusCode::kInternal, "A usage map row changed its size.");
    }
    ReplaceDataRow(page->bytes.data(), RowOf(slot->ref), row);
    MarkDirty(page);
    for (auto& [number, bytes] : slot->map.TakeDirtyBitmapPages()) {
      ASSIGN_OR_RETURN(CachedPage * bp, GetPage(number, PageRole::kBitmap));
      bp->bytes = *bytes;
      MarkDirty(bp);
    }
    slot->dirty = false;
  }
  dirty_maps_.clear();
  return Status::Ok();
}

// ------------------------------------------------------------------------------ definitions

Status Engine::Impl::PatchTdef(Table& t, size_t stream_offset, const uint8_t* bytes, size_t n) {
  if (stream_offset + n > t.tdef_stream.size()) return Status(StatusCode::kInternal, "TDEF patch out of range.");
  std::memcpy(t.tdef_stream.data() + stream_offset, bytes, n);
  // Byte by byte into the pages (a patch may straddle two), each page looked up once per run
  // of bytes on it: the row count is patched with every row.
  size_t current_index = SIZE_MAX;
  CachedPage* page = nullptr;
  for (size_t i = 0; i < n; ++i) {
    auto [page_index, page_offset] = TableDefStreamPosition(stream_offset + i);
    if (page_index != current_index) {
      if (page_index >= t.tdef_pages.size()) return Status(StatusCode::kInternal, "TDEF page missing.");
      ASSIGN_OR_RETURN(page, GetPage(t.tdef_pages[page_index], PageRole::kTableDef));
      MarkDirty(page);
      current_index = page_index;
    }
    page->bytes[page_offset] = bytes[i];
  }
  return Status::Ok();
}

Status Engine::Impl::RewriteTdef(Table& t) {
  t.tdef_stream = SerializeTableDef(t.def, &t.offsets);
  size_t needed = TableDefPageCount(t.tdef_stream.size());
  while (t.tdef_pages.size() < needed) {
    ASSIGN_OR_RETURN(uint32_t page, NewPage(PageRole::kTableDef));
    t.tdef_pages.push_back(page);
  }
  t.tdef_pages.resize(needed);
  auto pages = SplitTableDef(t.tdef_stream, t.tdef_pages);
  for (size_t i = 0; i < pages.size(); ++i) {
    ASSIGN_OR_RETURN(CachedPage * page, GetPage(t.tdef_pages[i], PageRole::kTableDef));
    page->bytes = pages[i];
    page->role = PageRole::kTableDef;
    MarkDirty(page);
  }
  t.layout = MakeRowLayout(t.def);
  return Status::Ok();
}

// ---------------------------------------------------------------------------------- opening

namespace {

Status Unrecognized(const std::string& path, const std::string& why) {
  return Status(StatusCode::kCorruption, "Unrecognized database format '" + path + "' (" + why + ").");
}

Status CannotExtend(const std::string& path, const std::string& why) {
  return Status(StatusCode::kUnsupported,
                "The database '" + path + "' uses structures this engine cannot extend safely: " + why + ".");
}

}  // namespace

Result<std::unique_ptr<Table>> Engine::Impl::LoadTable(uint32_t tdef_page, const std::u16string& name) {
  auto t = std::make_unique<Table>();
  t->tdef_page = tdef_page;
  t->name16 = name;
  t->name = Utf16ToUtf8(name);
  PageBytes buf;
  uint32_t page = tdef_page;
  std::string stream;
  while (page != 0) {
    if (page >= pager_.page_count() || t->tdef_pages.size() > 64) {
      return Status(StatusCode::kCorruption, "A table definition chain is damaged.",
                    StatusContext{t->name, "", -1, page});
    }
    RETURN_IF_ERROR(ReadPage(page, buf.data()));
    if (buf[0] != f::kPageTableDef) {
      return Status(StatusCode::kCorruption, "A table definition page has the wrong type.",
                    StatusContext{t->name, "", -1, page});
    }
    t->tdef_pages.push_back(page);
    if (stream.empty()) {
      stream.append(reinterpret_cast<const char*>(buf.data()), f::kPageSize);
    } else {
      stream.append(reinterpret_cast<const char*>(buf.data()) + f::kTdefPageHeaderSize,
                    f::kTdefContinuationPayload);
    }
    page = GetU32(buf.data() + f::kTdefNextPage);
  }
  auto parsed = ParseTableDef(stream, &t->offsets);
  if (!parsed.ok()) return parsed.status().WithTable(t->name);
  t->def = std::move(parsed).value();
  t->tdef_stream = stream.substr(0, GetU32(reinterpret_cast<const uint8_t*>(stream.data()) + f::kTdefLength));
  t->layout = MakeRowLayout(t->def);
  t->system = t->def.table_type == f::kTableTypeSystem;
  for (const auto& c : t->def.columns) {
    t->specs.push_back(SpecOf(c));
    t->not_null.push_back(false);
  }
  t->autonumber = AutoNumber::Of(t->def);
  t->defaults.assign(t->def.columns.size(), std::nullopt);
  t->no_zero_length.assign(t->def.columns.size(), false);
  return t;
}

Status Engine::Impl::Load() {
  if (pager_.page_count() < 3) return Unrecognized(path_, "the file is too short");
  PageBytes header;
  RETURN_IF_ERROR(pager_.Read(0, header.data()));
  if (header[0] != f::kPageHeader ||
      std::memcmp(header.data() + f::kHeaderEngineName, f::kEngineName, sizeof f::kEngineName) != 0) {
    return Unrecognized(path_, "not a Jet database");
  }
  uint32_t version = GetU32(header.data() + f::kHeaderVersion);
  if (version != f::kVersionJet4) {
    return Unrecognized(path_, version == f::kVersionJet3 ? "a Jet 3 database" : "not a Jet 4 database");
  }
  Rc4Xor(f::kHeaderRc4Key, sizeof f::kHeaderRc4Key, header.data() + f::kHeaderMaskedStart,
         f::kHeaderMaskedSize);
  if (GetU32(header.data() + f::kHeaderDatabaseKey) != 0) {
    return CannotExtend(path_, "the database is encrypted");
  }
  if (GetU16(header.data() + f::kHeaderSortOrder) != f::kSortOrderGeneral ||
      header[f::kHeaderSortVersion] != 0) {
    return CannotExtend(path_, "its sort order is not the General order of Jet 4");
  }

  auto objects = LoadTable(f::kCatalogTdefPage, u"MSysObjects");
  if (!objects.ok()) return CannotExtend(path_, "the catalog cannot be read: " + objects.status().message());
  tables_.push_back(std::move(objects).value());
  objects_ = tables_.back().get();
  // A catalog row grows by at most a long-value header and an inline blob.
  if (options_.room_for_properties) objects_->row_growth_room = f::kLongValueHeaderSize + f::kLongValueMaxInline;

  // Columns of MSysObjects the engine reads, by name.
  auto column_index = [](const Table& t, std::u16string_view name) -> int {
    for (size_t i = 0; i < t.def.columns.size(); ++i) {
      if (FoldName(t.def.columns[i].name) == FoldName(name)) return static_cast<int>(i);
    }
    return -1;
  };
  int c_id = column_index(*objects_, u"Id");
  int c_parent = column_index(*objects_, u"ParentId");
  int c_name = column_index(*objects_, u"Name");
  int c_type = column_index(*objects_, u"Type");
  int c_flags = column_index(*objects_, u"Flags");
  int c_owner = column_index(*objects_, u"Owner");
  int c_properties = column_index(*objects_, u"LvProp");
  if (c_properties >= 0 && !objects_->def.columns[c_properties].IsLongValue()) c_properties = -1;
  if (c_id < 0 || c_parent < 0 || c_name < 0 || c_type < 0 || c_flags < 0) {
    return CannotExtend(path_, "the catalog lacks one of its columns");
  }
  Status scanned = ForEachRow(*objects_, [&](uint32_t page, uint8_t row, const std::vector<Cell>& cells) -> Status {
    CatalogEntry e;
    e.row_ref = MakePageRow(page, row);
    auto int_of = [&](int i) -> int64_t {
      const Cell& c = cells[i];
      if (c.null) return 0;
      Value v = DecodeFixedValue(objects_->def.columns[i], reinterpret_cast<const uint8_t*>(c.bytes.data()));
      return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
    };
    e.id = static_cast<int32_t>(int_of(c_id));
    e.parent_id = static_cast<int32_t>(int_of(c_parent));
    e.type = static_cast<int16_t>(int_of(c_type));
    e.flags = static_cast<uint32_t>(int_of(c_flags));
    if (!cells[c_name].null) e.name = DecodeText(cells[c_name].bytes);
    if (c_owner >= 0 && !cells[c_owner].null) e.owner = std::string(cells[c_owner].bytes);
    bool user_table = e.parent_id == f::kTablesContainerId && (e.type & 0x7F) == f::kObjectTypeTable &&
                      (e.flags & 0x80000002u) == 0;
    if (user_table && c_properties >= 0 && !cells[c_properties].null) {
      auto blob = ReadLongValue(cells[c_properties].bytes);
      if (blob.ok()) e.properties = std::move(blob).value();  // unreadable properties: none
    }
    catalog_.push_back(std::move(e));
    return Status::Ok();
  });
  if (!scanned.ok()) return CannotExtend(path_, "the catalog cannot be read: " + scanned.message());

  for (const CatalogEntry& e : catalog_) {
    if (e.parent_id != f::kTablesContainerId || (e.type & 0x7F) != f::kObjectTypeTable) continue;
    uint32_t page = static_cast<uint32_t>(e.id) & f::kObjectIdPageMask;
    if (page == f::kCatalogTdefPage) continue;
    bool is_system = (e.flags & 0x80000002u) != 0;
    bool is_aces = FoldName(e.name) == FoldName(u"MSysACEs");
    bool is_relationships = FoldName(e.name) == FoldName(u"MSysRelationships");
    if (is_system && !is_aces && !is_relationships) continue;
    auto table = LoadTable(page, e.name);
    if (!table.ok()) {
      if (is_system) return CannotExtend(path_, table.status().message());
      // A user table we cannot parse: keep its name reserved, refuse to touch it.
      auto placeholder = std::make_unique<Table>();
      placeholder->name16 = e.name;
      placeholder->name = Utf16ToUtf8(e.name);
      placeholder->tdef_page = page;
      placeholder->prepared = true;
      placeholder->unwritable = table.status();
      tables_.push_back(std::move(placeholder));
      continue;
    }
    tables_.push_back(std::move(table).value());
    Table* loaded = tables_.back().get();
    if (is_system) (is_aces ? aces_ : relationships_) = loaded;
    if (!is_system) LoadTableProperties(*loaded, e.properties);
  }

  PageBytes page1;
  RETURN_IF_ERROR(pager_.Read(f::kGlobalMapPage, page1.data()));
  global_map_.LoadFromPage(page1.data(), pager_.page_count());
  // The global map's bitmap pages are rewritten at every flush: pages a damaged map names that
  // are not bitmap pages must not be.
  for (uint32_t p : global_map_.bitmap_pages()) {
    PageBytes bitmap;
    if (!ReadPage(p, bitmap.data()).ok() || bitmap[0] != f::kPageBitmap) {
      global_map_.ForgetBitmapPages();
      break;
    }
  }
  return Status::Ok();
}



Table* Engine::Impl::FindTable(std::string_view name) {
  if (last_lookup_table_ != nullptr && name == last_lookup_name_) return last_lookup_table_;
  auto name16 = Utf8ToUtf16(name);
  if (!name16) return nullptr;
  Table* t = FindTable16(*name16);
  if (t != nullptr) {
    last_lookup_name_ = std::string(name);
    last_lookup_table_ = t;
  }
  return t;
}

// ---------------------------------------------------------------------------------- reading

Result<std::string> Engine::Impl::ReadLongValue(std::string_view cell) {
  if (cell.size() < f::kLongValueHeaderSize) {
    return Status(StatusCode::kCorruption, "A long value header is damaged.");
  }
  const auto* p = reinterpret_cast<const uint8_t*>(cell.data());
  uint32_t word = GetU32(p);
  uint32_t length = word & f::kLongValueLengthMask;
  uint32_t kind = word & ~f::kLongValueLengthMask;
  if (kind == f::kLongValueInline) {
    if (cell.size() < f::kLongValueHeaderSize + length) {
      return Status(StatusCode::kCorruption, "An inline long value is damaged.");
    }
    return std::string(cell.substr(f::kLongValueHeaderSize, length));
  }
  uint32_t ref = GetU32(p + 4);
  PageBytes buf;
  std::string out;
  // A chain that comes back to a piece would repeat it until the stated length (up to 1 GB)
  // is reached: each piece is read once, so the value never outgrows the file.
  std::unordered_set<uint32_t> pieces;
  while (true) {
    RETURN_IF_ERROR(ReadPage(PageOf(ref), buf.data()));
    auto row = ReadDataRow(buf.data(), RowOf(ref));
    if (!row) return Status(StatusCode::kCorruption, "A long value row is missing.");
    if (kind == f::kLongValueSingle) {
      out.assign(row->bytes.substr(0, std::min<size_t>(length, row->bytes.size())));
      return out;
    }
    if (!pieces.insert(ref).second) return Status(StatusCode::kCorruption, "A long value chain loops.");
    if (row->bytes.size() < 4) return Status(StatusCode::kCorruption, "A long value row is damaged.");
    uint32_t next = GetU32(reinterpret_cast<const uint8_t*>(row->bytes.data()));
    out.append(row->bytes.substr(4));
    if (next == 0 || out.size() >= length) break;
    ref = next;
  }
  out.resize(std::min<size_t>(out.size(), length));
  return out;
}

Result<Value> Engine::Impl::CellValue(const ColumnInfo& c, const Cell& cell) {
  if (c.type == ColumnType::kBoolean) return Value(cell.flag);
  if (cell.null) return Value(NullValue{});
  switch (c.type) {
    case ColumnType::kText:
      return Value(DecodeText(cell.bytes));
    case ColumnType::kBinary:
      return Value(std::string(cell.bytes));
    case ColumnType::kMemo: {
      ASSIGN_OR_RETURN(std::string data, ReadLongValue(cell.bytes));
      return Value(DecodeText(data));
    }
    case ColumnType::kOle: {
      ASSIGN_OR_RETURN(std::string data, ReadLongValue(cell.bytes));
      return Value(std::move(data));
    }
    default:
      return DecodeFixedValue(c, reinterpret_cast<const uint8_t*>(cell.bytes.data()));
  }
}

Result<std::optional<std::string_view>> Engine::Impl::LiveRowBytes(const Table& t, const PageBytes& page,
                                                                   uint32_t page_number, uint16_t r,
                                                                   PageBytes* other) {
  auto row = ReadDataRow(page.data(), r);
  if (!row) return Status(StatusCode::kCorruption, "A data page is damaged.", {t.name, "", -1, page_number});
  if (row->deleted) return std::optional<std::string_view>();
  if (!row->overflow) return std::optional<std::string_view>(row->bytes);
  if (row->bytes.size() < 4) return std::optional<std::string_view>();
  const uint32_t ref = GetU32(reinterpret_cast<const uint8_t*>(row->bytes.data()));
  RETURN_IF_ERROR(ReadPage(PageOf(ref), other->data()));
  auto moved = ReadDataRow(other->data(), RowOf(ref));
  if (!moved) return Status(StatusCode::kCorruption, "A row reference is damaged.", {t.name, "", -1, page_number});
  return std::optional<std::string_view>(moved->bytes);
}

Result<std::vector<Value>> Engine::Impl::RowValues(const TableDef& def, const std::vector<Cell>& cells) {
  std::vector<Value> values;
  values.reserve(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    ASSIGN_OR_RETURN(Value v, CellValue(def.columns[i], cells[i]));
    values.push_back(std::move(v));
  }
  return values;
}

// ------------------------------------------------------------------------------- the facade

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;

Result<std::unique_ptr<Engine>> Engine::Open(std::unique_ptr<PageFile> file, const std::string& display_path,
                                             const EngineOptions& options) {
  auto impl = std::make_unique<Impl>(std::move(file), display_path, options);
  RETURN_IF_ERROR(impl->Load());
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

Status Engine::Impl::Interrupted(StatusCode code, const char* what) {
  defer_flush_ = false;
  try {
    if (changing_) {
      return Fail(Status(code, std::string(what) + " while the file's structures were being changed."));
    }
    return Status(code, std::string(what) + "; nothing of the statement was stored.");
  } catch (const std::bad_alloc&) {
    // Not even a status can be made: the one made ahead serves.
    if (changing_ && write_error_.ok()) write_error_ = std::move(spare_failure_);
    return changing_ ? write_error_ : std::move(spare_failure_);
  }
}

namespace {

// Runs one call of the facade. Failures are statuses throughout the engine; an exception (an
// allocation that failed, or a fault of ours) becomes one here and never leaves the engine: a
// refusal when the call had changed nothing yet, else the sticky write error, since the file's
// structures may be half changed.
template <typename Fn>
Status Guarded(Engine::Impl* impl, Fn&& fn) {
  impl->changing_ = false;
  try {
    if (impl->spare_failure_.ok()) {
      impl->spare_failure_ = Status(StatusCode::kLimitExceeded, "There was not enough memory for the statement.");
    }
    return fn();
  } catch (const std::bad_alloc&) {
    return impl->Interrupted(StatusCode::kLimitExceeded, "There was not enough memory for the statement");
  } catch (const std::exception&) {
    return impl->Interrupted(StatusCode::kInternal, "The statement stopped on an unexpected error");
  }
}

// Every statement ends with a flush of the pages it changed, whatever its outcome; a deferred
// insert leaves them (and those of earlier deferred inserts) for the next flush.
Status Finish(Engine::Impl* impl, Status result) {
  if (impl->closed_) return result;
  if (impl->defer_flush_) {
    impl->defer_flush_ = false;
    return result;
  }
  Status flushed = impl->Flush();
  return result.ok() ? flushed : result;
}

}  // namespace

Status Engine::CreateTable(const sql::CreateTable& statement) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->CreateTableStatement(statement)); });
}
Status Engine::CreateIndex(const sql::CreateIndex& statement) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->CreateIndexStatement(statement)); });
}
Status Engine::AlterTable(const sql::AlterTable& statement) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->AlterTableStatement(statement)); });
}
Status Engine::Insert(const sql::Insert& statement) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->InsertStatement(statement)); });
}
Status Engine::InsertDeferred(const sql::Insert& statement) {
  return Guarded(impl_.get(), [&] {
    impl_->defer_flush_ = true;
    return Finish(impl_.get(), impl_->InsertStatement(statement));
  });
}
Status Engine::Flush() {
  if (impl_->closed_) return Status(StatusCode::kInvalidArgument, "The database is not open.");
  return Guarded(impl_.get(), [&] { return impl_->Flush(); });
}
Status Engine::PrepareRow(const sql::Insert& statement, PreparedRow* prepared) {
  return impl_->PrepareRow(statement, prepared);
}
Status Engine::InsertPreparedRow(PreparedRow& prepared, bool deferred) {
  impl_->defer_flush_ = deferred;
  return Finish(impl_.get(), impl_->InsertPreparedRow(prepared));
}
Status Engine::InsertValues(std::string_view table, const std::vector<std::string>* columns,
                            std::vector<Value> values) {
  return Guarded(impl_.get(),
                 [&] { return Finish(impl_.get(), impl_->InsertValues(table, columns, std::move(values))); });
}
Status Engine::FinishTable(std::string_view table) {
  return Guarded(impl_.get(), [&] {
    Status finished = Finish(impl_.get(), impl_->FinishTable(table));
    if (finished.ok()) impl_->ReleaseTablePages(table);
    return finished;
  });
}
Status Engine::SetDescription(std::string_view table, std::string_view column, std::string_view text) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->SetDescription(table, column, text)); });
}
Status Engine::SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->SetAllowZeroLength(table, column, allow)); });
}
Status Engine::SetRequired(std::string_view table, std::string_view column, bool required) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->SetRequired(table, column, required)); });
}
Status Engine::SetTextSize(std::string_view table, std::string_view column, int characters) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->SetTextSize(table, column, characters)); });
}

Status Engine::ChangeTextToMemo(std::string_view table, std::string_view column) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->ChangeTextToMemo(table, column)); });
}
Status Engine::SetNextAutoNumber(std::string_view table, int64_t next) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->SetNextAutoNumber(table, next)); });
}
Status Engine::Close() {
  return Guarded(impl_.get(), [&] {
    impl_->changing_ = true;
    return impl_->Close();
  });
}
const std::vector<DeclinedIndex>& Engine::declined_indexes() const { return impl_->declined_; }
void Engine::SetUniqueChecksDeferred(bool deferred) { impl_->options_.defer_unique_checks = deferred; }
const Status& Engine::write_error() const { return impl_->write_error_; }
const std::optional<DuplicateKey>& Engine::last_duplicate() const { return impl_->last_duplicate_; }
Status Engine::MakeIndexPlain(std::string_view table, std::string_view index) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->MakeIndexPlain(table, index)); });
}

Status Engine::DropIndex(std::string_view table, std::string_view index) {
  return Guarded(impl_.get(), [&] { return Finish(impl_.get(), impl_->DropIndex(table, index)); });
}

std::vector<TableSummary> Engine::Tables() const {
  std::vector<TableSummary> out;
  for (const auto& t : impl_->tables_) {
    if (t->system) continue;
    out.push_back({t->name, t->tdef_page, t->def.row_count});
  }
  return out;
}

Result<std::vector<std::vector<Value>>> Engine::ReadRows(std::string_view table) {
  Table* t = impl_->FindTable(table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  if (!t->unwritable.ok() && t->def.columns.empty()) return t->unwritable;
  std::vector<std::vector<Value>> rows;
  RETURN_IF_ERROR(impl_->ForEachRow(*t, [&](uint32_t, uint8_t, const std::vector<Cell>& cells) -> Status {
    ASSIGN_OR_RETURN(std::vector<Value> values, impl_->RowValues(t->def, cells));
    rows.push_back(std::move(values));
    return Status::Ok();
  }));
  // Present the values in column-number order.
  std::vector<size_t> order(t->def.columns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return t->def.columns[a].number < t->def.columns[b].number; });
  for (auto& row : rows) {
    std::vector<Value> sorted;
    sorted.reserve(row.size());
    for (size_t i : order) sorted.push_back(std::move(row[i]));
    row = std::move(sorted);
  }
  return rows;
}

Result<std::vector<std::string>> Engine::ColumnNames(std::string_view table) {
  Table* t = impl_->FindTable(table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  std::vector<const ColumnInfo*> cols;
  for (const auto& c : t->def.columns) cols.push_back(&c);
  std::sort(cols.begin(), cols.end(), [](auto* a, auto* b) { return a->number < b->number; });
  std::vector<std::string> names;
  for (auto* c : cols) names.push_back(Utf16ToUtf8(c->name));
  return names;
}

}  // namespace rowvane::target
