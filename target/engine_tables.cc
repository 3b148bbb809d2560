// Tables and their schema: names checked, a table's pages set up for writing, and the CREATE
// TABLE and CREATE INDEX statements that add tables and indexes to the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/index/index_format.h"
#include "target/index/index_key.h"
#include "target/index/index_pages.h"
#include "target/jet4_format.h"
#include "target/properties.h"
#include "target/relationships.h"

namespace rowvane::target {
namespace f = format;

int ColumnIndex(const Table& t, const NameKey& name) {
  if (t.column_keys.size() != t.def.columns.size()) {
    t.column_keys.clear();
    for (const ColumnInfo& c : t.def.columns) t.column_keys.push_back(KeyOfName(c.name));
  }
  for (size_t i = 0; i < t.column_keys.size(); ++i) {
    if (t.column_keys[i].SameAs(name)) return static_cast<int>(i);
  }
  return -1;
}

// Makes the key on each call; a caller that looks the same name up repeatedly can build the
// NameKey once and use the overload above.
int ColumnIndex(const Table& t, std::u16string_view name) { return ColumnIndex(t, KeyOfName(name)); }

namespace {

// Counts characters rather than UTF-16 units: the low half of a surrogate pair is skipped when a
// high half stands right before it. "A" followed by one emoji is three units, and the loop counts
// 2. A surrogate without its partner still counts as one.
size_t CodePoints(std::u16string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xDC00 && s[i] <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) continue;
    ++n;
  }
  return n;
}

}  // namespace

// Converts and checks a table, column or index name. The checks run from the cheapest doubt up:
// valid UTF-8, not empty, length, first character, then each unit. The order matters, since
// reading the first character needs a name that is not empty. *out is written only when all checks
// pass, so a refused name leaves the caller's string as it was.
Status CheckName(std::string_view what, std::string_view utf8, std::u16string* out) {
  auto name = Utf8ToUtf16(utf8);
  if (!name) return Status(StatusCode::kInvalidArgument, "The " + std::string(what) + " name is not valid UTF-8.");
  std::string quoted = "'" + std::string(utf8) + "'";
  if (name->empty()) return Status(StatusCode::kInvalidArgument, "A " + std::string(what) + " name cannot be empty.");
  // The limit is on code points, so a name of 64 emoji passes although it takes 128 UTF-16 units.
  if (CodePoints(*name) > f::kMaxNameLength) {
    return Status(StatusCode::kLimitExceeded, "The " + std::string(what) + " name " + quoted +
                                                  " is longer than 64 characters.");
  }
  if ((*name)[0] == u' ') {
    return Status(StatusCode::kInvalidArgument,
                  "The " + std::string(what) + " name " + quoted + " begins with a space.");
  }
  for (char16_t c : *name) {
    // Testing single UTF-16 units is enough here: the halves of a surrogate pair lie at 0xD800 and
    // above, so they can never be mistaken for one of these characters.
    if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') {
      return Status(StatusCode::kInvalidArgument,
                    "The " + std::string(what) + " name " + quoted +
                        " holds a character names cannot have (. ! ` [ ] or a control character).");
    }
  }
  *out = std::move(*name);
  return Status::Ok();
}

// ---------------------------------------------------------------------------- write set-up

Status Engine::Impl::PrepareForWrite(Table& t) {
  // Set-up runs once per table. A refusal is kept in t.unwritable, so later statements on the
  // table get the same answer without reading its maps and indexes again.
  if (t.prepared) return t.unwritable;
  try {
    return SetUpForWrite(t);
  } catch (...) {
    // Half set up is not set up: the next statement on the table starts over.
    t.prepared = false;
    // Everything SetUpForWrite fills is emptied along with the flag, because its index loop and
    // map loads expect to start from nothing. The exception then goes on to the caller.
    t.unwritable = Status::Ok();
    t.owned.reset();
    t.free.reset();
    t.lv_owned.clear();
    t.lv_free.clear();
    t.lval_page.clear();
    t.indexes.clear();
    t.insert_page = 0;
    throw;
  }
}

// Loads what writing needs in the order the later steps use it: column checks, page maps, the
// pages to go on filling, then each index with its entries. The index step may scan the table's
// rows and correct its row count, so it has to come last.
Status Engine::Impl::SetUpForWrite(Table& t) {
  // Set before the work is done, so that a refusal further down counts as a finished set-up whose
  // result is t.unwritable.
  t.prepared = true;
  // Records the reason on the table and returns it as well, so a caller can write "return
  // refuse(...)" and the stored status and the returned one cannot differ.
  auto refuse = [&t](const std::string& why) {
    t.unwritable = Status(StatusCode::kUnsupported,
                          "The table '" + t.name + "' uses structures this engine cannot extend safely: " + why + ".",
                          StatusContext{t.name, "", -1, -1});
    return t.unwritable;
  };
  for (const auto& c : t.def.columns) {
    if (FactsOf(c.type) == nullptr) return refuse("a column of an unknown type");
    // Rows are built from these numbers: each must lie inside the row the definition describes.
    if (c.number >= t.def.max_columns) return refuse("a column numbered beyond the table's column count");
    // A fixed column must end inside the fixed area: an offset of 8 with a length of 8 needs an
    // area of at least 16 bytes. Booleans are left out because Jet keeps their value in the row's
    // null bitmap, not in the fixed part.
    if (c.IsFixed() && c.type != ColumnType::kBoolean &&
        static_cast<size_t>(c.fixed_offset) + FixedTypeLength(c.type) > t.def.FixedAreaSize()) {
      return refuse("a column placed outside the fixed part of its rows");
    }
  }
  auto owned = LoadMap(t.def.owned_map);
  if (!owned.ok()) return refuse(owned.status().message());
  t.owned = std::move(owned).value();
  auto free = LoadMap(t.def.free_map);
  if (!free.ok()) return refuse(free.status().message());
  t.free = std::move(free).value();

  PageBytes buf;
  size_t n = t.def.columns.size();
  // The three long-value vectors run parallel to def.columns, with empty entries for other column
  // types, so position i means the same column in all of them. An lval_page of 0 means no page to
  // go on filling.
  t.lv_owned.resize(n);
  t.lv_free.resize(n);
  t.lval_page.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const ColumnInfo& c = t.def.columns[i];
    if (!c.IsLongValue()) continue;
    auto lo = LoadMap(c.lv_owned_map);
    auto lf = LoadMap(c.lv_free_map);
    if (!lo.ok() || !lf.ok()) return refuse("a long-value column without its page maps");
    t.lv_owned[i] = std::move(lo).value();
    t.lv_free[i] = std::move(lf).value();
    auto pages = t.lv_owned[i]->map.Pages();
    // The map comes from the file and may name a page past its end or one of another kind. The
    // last page listed is taken up only if it exists, is a data page and is marked as holding long
    // values; otherwise lval_page stays 0.
    if (!pages.empty() && pages.back() < pager_.page_count()) {
      RETURN_IF_ERROR(ReadPage(pages.back(), buf.data()));
      if (buf[0] == f::kPageData && DataPageOwner(buf.data()) == f::kOwnerLongValue) t.lval_page[i] = pages.back();
    }
  }
  auto data_pages = t.owned->map.Pages();
  if (!data_pages.empty() && data_pages.back() < pager_.page_count()) {
    RETURN_IF_ERROR(ReadPage(data_pages.back(), buf.data()));
    // As for long values, but the owner stored in the page must be this table's own definition
    // page, or new rows would land among the rows of another table.
    if (buf[0] == f::kPageData && DataPageOwner(buf.data()) == t.tdef_page) t.insert_page = data_pages.back();
  }

  // Rebuilds one index from the rows on the table's pages. A session killed inside a flush can
  // leave rows on a data page already on disk while the definition still holds the count from
  // before them: the rows on the pages hold, and the count is set to them.
  bool count_corrected = false;
  auto rebuild_from_rows = [&](IndexState& ix) -> Status {
    // The collector may already hold part of the entries read from disk, so both it and the byte
    // count start again from zero. Without this, entries added before a mismatch was found would
    // appear twice.
    ix.collector->Clear();
    ix.entry_bytes = 0;
    uint32_t rows_found = 0;
    std::vector<Value> by_number;
    Status scanned = ForEachRow(t, [&](uint32_t page, uint8_t row, const std::vector<Cell>& cells) -> Status {
      ++rows_found;
      RETURN_IF_ERROR(KeyValuesOfRow(t, cells, *ix.collector, &by_number));
      ASSIGN_OR_RETURN(index::PendingKey pending, ix.collector->CheckRow(by_number));
      // Text that cannot be turned into a key ends the scan and makes the whole table unwritable.
      // CollectIndex treats the same case more mildly, because there the index does not exist yet
      // and can simply be left out.
      if (pending.declined) return Status(StatusCode::kUnsupported, "an index holds text this engine cannot order");
      ix.entry_bytes += pending.key.size() + 4;
      ix.collector->Commit(std::move(pending), page, row);
      return Status::Ok();
    });
    if (!scanned.ok()) return refuse(scanned.message());
    // If the definition says 10 and the pages hold 12 rows, the count becomes 12 both in memory
    // and in the stored definition. The flag then makes the loop at the end look again at indexes
    // that were accepted against the old count.
    if (rows_found != t.def.row_count) {
      t.def.row_count = rows_found;
      count_corrected = true;
      uint8_t count[4];
      PutU32(count, rows_found);
      Status patched = PatchTdef(t, f::kTdefRowCount, count, 4);
      if (!patched.ok()) return Fail(patched);
    }
    // The entries now exist only in memory, so the index is marked as differing from its pages and
    // added to the totals of pending index work.
    ix.dirty = true;
    pending_index_bytes_ += ix.entry_bytes;
    ++pending_indexes_;
    return Status::Ok();
  };

  t.indexes.clear();
  t.indexes.resize(t.def.real_indexes.size());
  // Per index: whether it was rebuilt, else how many entries its tree on disk holds (compared
  // again with the count should a later index's rebuild correct it).
  std::vector<bool> rebuilt(t.def.real_indexes.size(), false);
  // An example of why the counts are kept: the definition says 10 rows and the pages hold 12.
  // Index 0 has 10 entries and is accepted; index 1 has 12, is rebuilt and corrects the count to
  // 12. The last loop then finds 10 against 12 for index 0 and rebuilds that one too.
  std::vector<size_t> stored_entries(t.def.real_indexes.size(), 0);
  for (size_t k = 0; k < t.def.real_indexes.size(); ++k) {
    const RealIndexInfo& ri = t.def.real_indexes[k];
    std::vector<index::IndexColumn> cols;
    for (const auto& rc : ri.columns) {
      // Index columns are stored by column number, which need not be the position in def.columns,
      // hence the lookup. A null result has to be refused before the type and scale are read
      // through it.
      const ColumnInfo* c = t.def.ColumnByNumber(rc.number);
      if (c == nullptr) return refuse("an index over a column that does not exist");
      cols.push_back({c->type, rc.ascending, c->scale(), rc.number});
    }
    Status checked = index::CheckIndexColumns(cols);
    if (!checked.ok()) return refuse(checked.message());
    IndexState& ix = t.indexes[k];
    ix.collector = NewCollector(cols, ri.flags);
    auto map = LoadMap(ri.usage_map);
    if (!map.ok()) return refuse("an index without its page map");
    ix.map = std::move(map).value();

    // The entries on disk, unless they do not match the rows (an earlier session ended before
    // writing them): then they are rebuilt from the rows.
    bool rebuild = false;
    auto tree = index::ReadIndexTree(ri.root_page, [this](uint32_t p, std::span<uint8_t> out) {
      return ReadPage(p, out.data());
    });
    // The old tree's pages are written over with the new tree: only pages that are this
    // table's index pages may be, whatever a damaged tree or map names.
    auto own_index_page = [&](uint32_t p) {
      // Uses the shared page buffer, so what an earlier step read into it is gone after this call.
      // Page 0 and pages past the end are turned down before any read, and a page that cannot be
      // read counts as not ours.
      if (p == 0 || p >= pager_.page_count() || !ReadPage(p, buf.data()).ok()) return false;
      return (buf[0] == index::kLeafPageType || buf[0] == index::kIntermediatePageType) &&
             GetU32(buf.data() + index::kIndexTdefPageOffset) == t.tdef_page;
    };
    // One foreign page makes the whole tree unusable. Turning the result into an error sends it
    // down the same path as a tree that could not be read, so none of its pages or entries are
    // used.
    if (tree.ok() && !std::all_of(tree->pages.begin(), tree->pages.end(), own_index_page)) {
      tree = Status(StatusCode::kCorruption, "an index tree reaches pages of another table");
    }
    if (tree.ok()) {
      ix.pages = tree->pages;
      for (const auto& e : tree->entries) {
        // An entry the collector does not accept stops the loading. What was added so far does no
        // harm, as the rebuild clears the collector first.
        if (!ix.collector->AddEncoded(e.key, e.page, e.row).ok()) {
          rebuild = true;
          break;
        }
        ix.entry_bytes += e.key.size() + 4;
      }
      bool ignore_nulls = (ri.flags & f::kIndexFlagIgnoreNulls) != 0;
      // An index that ignores nulls may rightly hold fewer entries than the table has rows. Its
      // count is therefore set equal to the row count, which keeps the comparison below from
      // asking for a rebuild each time.
      stored_entries[k] = ignore_nulls ? t.def.row_count : tree->entries.size();
      if (stored_entries[k] != t.def.row_count) rebuild = true;
    } else {
      ix.pages.clear();
      // Without a usable tree, the pages to write over are taken from the index's page map, again
      // only those that carry this table's number. Pages that fail the test are left alone.
      for (uint32_t p : ix.map->map.Pages()) {
        if (own_index_page(p)) ix.pages.push_back(p);
      }
      // Written through t.def because ri is a const reference to the same element. The value 0
      // means that the index has no root page to keep.
      if (!own_index_page(ri.root_page)) t.def.real_indexes[k].root_page = 0;  // a new root
      rebuild = true;
    }
    if (rebuild) {
      RETURN_IF_ERROR(rebuild_from_rows(ix));
      rebuilt[k] = true;
    }
  }
  if (count_corrected) {
    for (size_t k = 0; k < t.indexes.size(); ++k) {
      bool ignore_nulls = (t.def.real_indexes[k].flags & f::kIndexFlagIgnoreNulls) != 0;
      // Only indexes that were accepted earlier can need this pass: a rebuilt one already comes
      // from the rows, and the count of one that ignores nulls says nothing about whether it is
      // complete.
      if (!rebuilt[k] && !ignore_nulls && stored_entries[k] != t.def.row_count) {
        RETURN_IF_ERROR(rebuild_from_rows(t.indexes[k]));
      }
    }
  }
  return Status::Ok();
}

// ------------------------------------------------------------------------------ new tables

Result<Table*> Engine::Impl::SetUpTable(TableDef def, const std::u16string& name, const TablePlan& plan,
                                        std::vector<sql::TypeSpec> specs, std::vector<bool> not_null) {
  // The table is built apart from tables_ and joins it only as the last step, so an early return
  // never leaves a half-built table in the list. The page references gathered on the way go into
  // def, and the definition is written once they are all known.
  auto t = std::make_unique<Table>();
  t->name16 = name;
  t->name = Utf16ToUtf8(name);
  t->system = def.table_type == f::kTableTypeSystem;
  t->specs = std::move(specs);
  t->not_null = std::move(not_null);
  t->defaults.assign(def.columns.size(), std::nullopt);
  t->no_zero_length.assign(def.columns.size(), false);
  t->autonumber = AutoNumber::Of(def);
  t->unique_checks_deferred = options_.defer_unique_checks && !t->system;
  // A plan can fix the page of the definition, and then that single page is used. With an empty
  // plan, as CREATE TABLE passes, pages are allocated for as many as the serialized definition
  // needs.
  if (plan.tdef_page != 0) {
    t->tdef_pages.push_back(plan.tdef_page);
  } else {
    size_t pages = TableDefPageCount(SerializeTableDef(def).size());
    for (size_t i = 0; i < pages; ++i) {
      ASSIGN_OR_RETURN(uint32_t page, NewPage(PageRole::kTableDef));
      t->tdef_pages.push_back(page);
    }
  }
  t->tdef_page = t->tdef_pages[0];

  // Usage-map rows in Jet's order: data pages, free pages, long-value columns by column
  // number, then one per real index.
  ASSIGN_OR_RETURN(t->owned, NewMap());
  ASSIGN_OR_RETURN(t->free, NewMap());
  def.owned_map = t->owned->ref;
  def.free_map = t->free->ref;
  size_t n = def.columns.size();
  t->lv_owned.resize(n);
  t->lv_free.resize(n);
  t->lval_page.assign(n, 0);
  // Sorts positions, not columns, so def.columns keeps its order. Columns numbered 2, 0, 1 give
  // the positions 1, 2, 0, and the maps are made in that order.
  std::vector<size_t> by_number(n);
  for (size_t i = 0; i < n; ++i) by_number[i] = i;
  std::sort(by_number.begin(), by_number.end(),
            [&def](size_t a, size_t b) { return def.columns[a].number < def.columns[b].number; });
  for (size_t i : by_number) {
    if (!def.columns[i].IsLongValue()) continue;
    ASSIGN_OR_RETURN(t->lv_owned[i], NewMap());
    ASSIGN_OR_RETURN(t->lv_free[i], NewMap());
    def.columns[i].lv_owned_map = t->lv_owned[i]->ref;
    def.columns[i].lv_free_map = t->lv_free[i]->ref;
  }
  t->indexes.resize(def.real_indexes.size());
  // All the index maps are made in a loop of their own, before any index page is written, so that
  // their rows follow one another in the order given above.
  for (size_t k = 0; k < def.real_indexes.size(); ++k) {
    ASSIGN_OR_RETURN(t->indexes[k].map, NewMap());
    def.real_indexes[k].usage_map = t->indexes[k].map->ref;
  }
  for (size_t k = 0; k < def.real_indexes.size(); ++k) {
    RealIndexInfo& ri = def.real_indexes[k];
    std::vector<index::IndexColumn> cols;
    for (const auto& rc : ri.columns) {
      const ColumnInfo* c = def.ColumnByNumber(rc.number);
      cols.push_back({c->type, rc.ascending, c->scale(), rc.number});
    }
    IndexState& ix = t->indexes[k];
    ix.collector = NewCollector(cols, ri.flags, /*deferred=*/true);
    index::IndexWriteOptions options;
    options.tdef_page = t->tdef_page;
    // A plan may name fewer roots than there are indexes; the rest get 0, which leaves the choice
    // of the root page to the writer, and the result tells which one it took.
    options.root_page = k < plan.root_pages.size() ? plan.root_pages[k] : 0;
    auto allocate = [this]() -> Result<uint32_t> { return NewPage(PageRole::kIndex); };
    auto write = [this](uint32_t number, std::span<const uint8_t> bytes) -> Status {
      ASSIGN_OR_RETURN(CachedPage * page, GetPage(number, PageRole::kIndex));
      std::memcpy(page->bytes.data(), bytes.data(), f::kPageSize);
      MarkDirty(page);
      return Status::Ok();
    };
    // Writing an index with no entries gives each index a real root page from the start, so the
    // definition written below already points at a valid, empty tree.
    std::vector<index::IndexEntryView> none;
    ASSIGN_OR_RETURN(index::IndexWriteResult result, index::WriteIndexPages(none, options, allocate, write));
    ri.root_page = result.root_page;
    ix.pages = result.pages;
    for (uint32_t p : result.pages) {
      // The map may need a page of its own to record p, and the callback supplies one when it
      // does.
      RETURN_IF_ERROR(ix.map->map.Add(p, [this] { return NewPage(PageRole::kBitmap); }));
    }
    TouchMap(ix.map.get());
  }
  // def is moved only after its map references and root pages are filled in, because RewriteTdef
  // works from the table's own copy. From here on def must not be read.
  t->def = std::move(def);
  RETURN_IF_ERROR(RewriteTdef(*t));
  // The maps, collectors and pages set up above are what SetUpForWrite would otherwise load, so
  // PrepareForWrite returns at once for this table.
  t->prepared = true;
  t->created_in_session = true;
  tables_.push_back(std::move(t));
  // tables_ owns the table from here on, and the caller gets a plain pointer that it must not
  // delete.
  return tables_.back().get();
}

namespace {

// Turns one parsed column into its stored form, checking sizes against what the type can hold. Row
// offsets are not set here; the caller assigns the layout once all columns are known.
Result<ColumnInfo> ColumnFromDefinition(const sql::ColumnDef& d, uint16_t number, std::u16string name) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = d.type.type;
  c.number = number;
  c.misc = number;
  c.flags = f::kColumnFlagUpdatable;
  std::string quoted = "'" + d.name + "'";
  switch (d.type.type) {
    case ColumnType::kText: {
      // A size of 0 means that none was declared and gives the largest one. The length is kept in
      // bytes at two per character, so Text(50) is stored as 100.
      int size = d.type.size == 0 ? static_cast<int>(f::kMaxTextChars) : d.type.size;
      if (size < 1 || size > static_cast<int>(f::kMaxTextChars)) {
        return Status(StatusCode::kLimitExceeded, "The Text column " + quoted + " is declared with " +
                                                      std::to_string(size) + " characters; Text holds 1 to 255.");
      }
      c.length = static_cast<uint16_t>(2 * size);
      c.extra_flags = f::kColumnExtraCompressed;
      break;
    }
    case ColumnType::kMemo:
      c.extra_flags = f::kColumnExtraCompressed;
      break;
    case ColumnType::kOle:
      break;
    case ColumnType::kBinary: {
      // As for Text, 0 means the largest size, but the length is the size itself: Binary(50) is
      // stored as 50.
      int size = d.type.size == 0 ? static_cast<int>(f::kMaxBinaryBytes) : d.type.size;
      if (size < 1 || size > static_cast<int>(f::kMaxBinaryBytes)) {
        return Status(StatusCode::kLimitExceeded, "The Binary column " + quoted + " is declared with " +
                                                      std::to_string(size) + " bytes; Binary holds 1 to 255.");
      }
      c.length = static_cast<uint16_t>(size);
      break;
    }
    case ColumnType::kNumeric: {
      // An undeclared precision becomes 18. The scale cannot exceed the precision, so (5, 2)
      // passes and (5, 6) is refused.
      int p = d.type.precision == 0 ? 18 : d.type.precision;
      int s = d.type.scale;
      if (p < 1 || p > 28 || s < 0 || s > p) {
        return Status(StatusCode::kLimitExceeded, "The Decimal column " + quoted +
                                                      " needs a precision of 1 to 28 and a scale within it.");
      }
      c.type_bytes = {static_cast<uint8_t>(p), static_cast<uint8_t>(s), 0, 0};
      break;
    }
    case ColumnType::kLong:
      if (d.autonumber) {
        // The definition stores the seed less one as a signed 32-bit number. The lowest seed
        // allowed, -2147483647, is stored as -2147483648; one lower would not fit, hence "<=" on
        // this side and ">" on the other.
        if (d.autonumber->seed <= INT32_MIN || d.autonumber->seed > INT32_MAX) {
          return Status(StatusCode::kLimitExceeded,
                        "The AutoNumber column " + quoted + " starts at " + std::to_string(d.autonumber->seed) +
                            ", outside -2147483647 to 2147483647.");
        }
        if (d.autonumber->increment != 1) {
          return Status(StatusCode::kUnsupported,
                        "The AutoNumber column " + quoted + " counts by " + std::to_string(d.autonumber->increment) +
                            "; the file format keeps only AutoNumbers that count by 1.");
        }
        c.flags |= f::kColumnFlagAutoNumber;
      }
      break;
    case ColumnType::kBoolean:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
    case ColumnType::kGuid:
      break;
    default:
      return Status(StatusCode::kUnsupported, "The column " + quoted + " has a type this engine does not offer.");
  }
  return c;
}

}  // namespace

// Works in two halves. The first checks names, columns, defaults, keys and relationships and
// builds the definition in memory, so a bad statement is answered with a plain status. The second,
// from changing_ on, creates the table and its catalog row, and there each error goes through
// Fail.
Status Engine::Impl::CreateTableStatement(const sql::CreateTable& s) {
  RETURN_IF_ERROR(WritableOrError());
  std::u16string name;
  RETURN_IF_ERROR(CheckName("table", s.table, &name));
  if (s.columns.empty()) return Status(StatusCode::kInvalidArgument, "A table needs at least one column.");
  if (s.columns.size() > f::kMaxColumns) {
    return Status(StatusCode::kLimitExceeded, "The table '" + s.table + "' has " + std::to_string(s.columns.size()) +
                                                  " columns; a table holds at most 255.");
  }
  // The catalog's name index must be able to hold the name.
  auto name_key = index::CatalogParentIdNameKey(f::kTablesContainerId, name);
  if (!name_key.ok()) {
    return Status(StatusCode::kUnsupported, "The table name '" + s.table +
                                                "' holds a character the catalog index cannot order; rename the table.");
  }
  // The search covers whatever the catalog holds under the tables container, not just the tables
  // loaded in tables_, and goes by name key, so a different spelling of the same name clashes too.
  if (CatalogEntryNamed(f::kTablesContainerId, KeyOfName(name)) != nullptr) {
    return Status(StatusCode::kAlreadyExists, "A table named '" + s.table + "' already exists.",
                  StatusContext{s.table, "", -1, -1});
  }

  TableDef def;
  def.table_type = f::kTableTypeUser;
  int autonumber_column = -1;
  std::vector<sql::TypeSpec> specs;
  std::vector<bool> not_null;
  std::vector<NameKey> column_keys;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const sql::ColumnDef& d = s.columns[i];
    std::u16string cname;
    Status named = CheckName("column", d.name, &cname);
    if (!named.ok()) return named.WithTable(s.table);
    NameKey key = KeyOfName(cname);
    // The position j leads back to the earlier column, so the message can show both spellings when
    // they differ but count as the same name.
    for (size_t j = 0; j < column_keys.size(); ++j) {
      if (!column_keys[j].SameAs(key)) continue;
      return Status(StatusCode::kAlreadyExists,
                    "The column name '" + d.name + "' appears twice: the file takes it as the same name as '" +
                        s.columns[j].name + "'.",
                    StatusContext{s.table, d.name, -1, -1});
    }
    column_keys.push_back(std::move(key));
    auto column = ColumnFromDefinition(d, static_cast<uint16_t>(i), cname);
    if (!column.ok()) return column.status().WithColumn(d.name).WithTable(s.table);
    if (d.autonumber) {
      if (autonumber_column >= 0) {
        return Status(StatusCode::kInvalidArgument,
                      "The table '" + s.table + "' has two AutoNumber columns; a table holds one.",
                      StatusContext{s.table, d.name, -1, -1});
      }
      autonumber_column = static_cast<int>(i);
      // The definition keeps the last number handed out: one before the seed.
      def.autonumber = static_cast<uint32_t>(static_cast<int32_t>(d.autonumber->seed - 1));
    }
    def.columns.push_back(std::move(column).value());
    not_null.push_back(d.not_null);
  }
  AssignColumnLayout(&def);
  // The specs come from the finished columns, not from the statement, so sizes left out are
  // already filled in: a Text column without a size has a length of 510 bytes here. The defaults
  // below are checked against these.
  for (const auto& c : def.columns) specs.push_back(SpecOf(c));
  // Defaults must fit their columns; they go into the DefaultValue property as Access writes it.
  std::vector<std::optional<sql::ColumnDefault>> defaults(s.columns.size());
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const sql::ColumnDef& d = s.columns[i];
    if (!d.default_value) continue;
    if (d.autonumber) {
      return Status(StatusCode::kInvalidArgument,
                    "The AutoNumber column '" + d.name + "' cannot have a default: the engine numbers it.",
                    StatusContext{s.table, d.name, -1, -1});
    }
    auto made = sql::MakeColumnDefault(*d.default_value, specs[i]);
    if (!made.ok()) {
      return Status(made.status().code(), "The default of the column '" + d.name + "' is refused: " +
                                              made.status().message(),
                    StatusContext{s.table, d.name, -1, -1});
    }
    defaults[i] = std::move(made).value();
  }

  // Keys: the primary key first, then the unique keys, each its own real and logical index.
  std::vector<std::pair<const sql::KeyDef*, bool>> keys;
  if (s.primary_key) keys.push_back({&*s.primary_key, true});
  for (const auto& k : s.unique_keys) keys.push_back({&k, false});
  if (keys.size() > f::kMaxIndexes) {
    return Status(StatusCode::kLimitExceeded, "A table holds at most 32 indexes.", StatusContext{s.table, "", -1, -1});
  }
  std::vector<NameKey> index_keys;
  int unique_number = 0;
  for (const auto& [key, primary] : keys) {
    std::u16string iname;
    if (key->name.empty()) {
      // Only keys without a name use up a number, so two unnamed unique keys become UniqueKey1 and
      // UniqueKey2 even with a named one between them. Made-up names go through the duplicate
      // check below like any other, so a key the user named UniqueKey1 can clash with one.
      iname = primary ? u"PrimaryKey" : u"UniqueKey" + *Utf8ToUtf16(std::to_string(++unique_number));
    } else {
      Status named = CheckName("index", key->name, &iname);
      if (!named.ok()) return named.WithTable(s.table);
    }
    NameKey index_key = KeyOfName(iname);
    for (const NameKey& other : index_keys) {
      if (other.SameAs(index_key)) {
        return Status(StatusCode::kAlreadyExists, "The index name '" + Utf16ToUtf8(iname) + "' appears twice.",
                      StatusContext{s.table, "", -1, -1});
      }
    }
    index_keys.push_back(std::move(index_key));
    RealIndexInfo ri;
    std::vector<index::IndexColumn> cols;
    for (const std::string& cn : key->columns) {
      auto cn16 = Utf8ToUtf16(cn);
      int ci = -1;
      // A name that is not valid UTF-8 cannot match a column; ci then stays -1 and the key is
      // refused as naming an unknown column.
      if (cn16) {
        const NameKey wanted = KeyOfName(*cn16);
        for (size_t i = 0; i < column_keys.size() && ci < 0; ++i) {
          if (column_keys[i].SameAs(wanted)) ci = static_cast<int>(i);
        }
      }
      if (ci < 0) {
        return Status(StatusCode::kNotFound, "The key names the column '" + cn + "', which the table does not have.",
                      StatusContext{s.table, cn, -1, -1});
      }
      ri.columns.push_back({def.columns[ci].number, true});
      cols.push_back({def.columns[ci].type, true, def.columns[ci].scale(), def.columns[ci].number});
      // Primary key columns refuse nulls even if their own declaration does not say so. Only the
      // not_null vector changes; the statement stays as it was, which matters for the Required
      // property below.
      if (primary) not_null[ci] = true;
    }
    Status checked = index::CheckIndexColumns(cols);
    if (!checked.ok()) return checked.WithTable(s.table);
    ri.flags = primary ? index::kPrimaryKeyIndexFlags : index::kUniqueIndexFlags;
    LogicalIndexInfo li;
    li.name = iname;
    li.number = static_cast<uint32_t>(def.logical_indexes.size());
    // Taken before the push, so it is the position the real index is about to get. Both lists grow
    // by one per key and therefore stay in step here.
    li.real_index = static_cast<uint32_t>(def.real_indexes.size());
    li.type = primary ? f::kLogicalIndexPrimary : f::kLogicalIndexOrdinary;
    def.real_indexes.push_back(ri);
    def.logical_indexes.push_back(li);
  }

  // Relationships the new table references (possibly itself), checked against its definition.
  std::vector<RelationshipPlan> relationships;
  std::vector<std::u16string> relationship_names;
  for (const sql::ForeignKeyDef& fk : s.foreign_keys) {
    // Each plan receives the names chosen by the plans before it, since none of those
    // relationships is in the file yet.
    auto plan = PlanRelationship(def, name, fk, relationship_names);
    if (!plan.ok()) return plan.status().WithTable(s.table);
    relationship_names.push_back(plan->name);
    relationships.push_back(std::move(plan).value());
  }

  // The system tables that will receive rows are made ready first, so that one that cannot be
  // written stops the statement before any page of the new table is allocated.
  RETURN_IF_ERROR(PrepareForWrite(*objects_));
  if (aces_ != nullptr) RETURN_IF_ERROR(PrepareForWrite(*aces_));
  // Read ahead so that registering the table below cannot fail on them.
  RETURN_IF_ERROR(ContainerSids(f::kTablesContainerId).status());
  // An estimate made before anything is allocated. A one-page definition with two indexes and no
  // relationships asks for 1 + 2 + 2 + 8 = 13 pages, and each relationship adds 8.
  uint64_t pages = TableDefPageCount(SerializeTableDef(def).size()) + 2 + def.real_indexes.size() + 8 +
                   relationships.size() * 8;
  RETURN_IF_ERROR(CheckBudget(pages));

  // Everything below changes the file; a failure here is an I/O failure.
  changing_ = true;
  auto created = SetUpTable(def, name, TablePlan{}, specs, not_null);
  if (!created.ok()) return Fail(created.status());
  Table* t = created.value();

  CatalogEntry entry;
  // The catalog id of a table is the page number of its definition, so the row can only be made
  // after SetUpTable has allocated that page.
  entry.id = static_cast<int32_t>(t->tdef_page);
  entry.parent_id = f::kTablesContainerId;
  entry.name = name;
  entry.type = f::kObjectTypeTable;
  // Properties: the table's map first, then per column Required and DefaultValue. A table
  // without any keeps no blob.
  PropertyMaps properties;
  properties.Ensure(name, PropertyMap::kTableMap);
  for (size_t i = 0; i < s.columns.size(); ++i) {
    // Follows the NOT NULL of the declaration, not the not_null vector: a column that is only part
    // of the primary key gets no Required property.
    if (!s.columns[i].not_null && !defaults[i]) continue;
    PropertyMap& m = properties.Ensure(t->def.columns[i].name, PropertyMap::kColumnMap);
    if (s.columns[i].not_null) m.Set(BooleanProperty(kPropRequired, true));
    if (defaults[i]) m.Set(MemoProperty(kPropDefaultValue, defaults[i]->expression));
  }
  // The properties are serialized before they are moved into the table; after the move there would
  // be nothing left to write.
  if (properties.HasEntries()) entry.properties = SerializeProperties(properties);
  t->properties = std::move(properties);
  t->defaults = std::move(defaults);
  Status registered = AddCatalogRow(std::move(entry));
  if (!registered.ok()) return Fail(registered);
  for (const RelationshipPlan& plan : relationships) {
    Status applied = ApplyRelationship(*t, plan);
    if (!applied.ok()) return Fail(applied);
  }
  // The table is empty: its index pages can be written while its rows arrive.
  StartIndexStreams(*t);
  Status written = WriteCatalogIndexes();
  if (!written.ok()) return Fail(written);
  return Status::Ok();
}

Status Engine::Impl::CreateIndexStatement(const sql::CreateIndex& s) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(s.table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + s.table + "' does not exist.");
  // Collecting needs the table set up, because that step checks the column numbers that
  // KeyValuesOfRow uses as positions and corrects a wrong row count.
  RETURN_IF_ERROR(PrepareForWrite(*t));
  ASSIGN_OR_RETURN(CollectedIndex collected, CollectIndex(*t, s));
  return AddCollectedIndex(*t, std::move(collected));
}

// Puts the values of the index's columns into by_number, with the column number as position. The
// vector is sized once and used again for the next row; slots of columns outside the index are not
// touched. cells runs parallel to def.columns, so a column is found by its number and its cell by
// its position.
Status Engine::Impl::KeyValuesOfRow(const Table& t, const std::vector<Cell>& cells,
                                    const index::IndexCollector& collector, std::vector<Value>* by_number) {
  if (by_number->size() < t.def.max_columns) by_number->resize(t.def.max_columns);
  for (const index::IndexColumn& column : collector.columns()) {
    for (size_t i = 0; i < t.def.columns.size() && i < cells.size(); ++i) {
      if (t.def.columns[i].number != column.column_number) continue;
      ASSIGN_OR_RETURN((*by_number)[column.column_number], CellValue(t.def.columns[i], cells[i]));
      break;
    }
  }
  return Status::Ok();
}

// Does all the work that can refuse an index, including a scan of the existing rows, without
// adding anything to the table. The result holds the keys, and AddCollectedIndex takes it from
// there.
Result<Engine::Impl::CollectedIndex> Engine::Impl::CollectIndex(Table& table, const sql::CreateIndex& s) {
  Table* t = &table;
  CollectedIndex out;
  Status named = CheckName("index", s.index, &out.name);
  if (!named.ok()) return named.WithTable(t->name);
  const NameKey index_key = KeyOfName(out.name);
  for (const auto& li : t->def.logical_indexes) {
    if (KeyOfName(li.name).SameAs(index_key)) {
      return Status(StatusCode::kAlreadyExists, "The table already has an index named '" + s.index + "'.",
                    StatusContext{t->name, "", -1, -1});
    }
    if (s.primary && li.type == f::kLogicalIndexPrimary) {
      return Status(StatusCode::kAlreadyExists, "The table already has a primary key.", StatusContext{t->name, "", -1, -1});
    }
  }
  // The new index is not counted yet, so a table with 31 may take one more and a table with 32 may
  // not.
  if (t->def.real_indexes.size() >= f::kMaxIndexes) {
    return Status(StatusCode::kLimitExceeded, "A table holds at most 32 indexes.", StatusContext{t->name, "", -1, -1});
  }
  RealIndexInfo& ri = out.real;
  std::vector<index::IndexColumn> cols;
  for (size_t k = 0; k < s.columns.size(); ++k) {
    auto cn16 = Utf8ToUtf16(s.columns[k]);
    int ci = cn16 ? ColumnIndex(*t, *cn16) : -1;
    if (ci < 0) {
      return Status(StatusCode::kNotFound, "The table has no column '" + s.columns[k] + "'.",
                    StatusContext{t->name, s.columns[k], -1, -1});
    }
    // The list of directions may be shorter than the list of columns; columns beyond its end are
    // ascending.
    bool ascending = !(k < s.descending.size() && s.descending[k]);
    const ColumnInfo& c = t->def.columns[ci];
    ri.columns.push_back({c.number, ascending});
    cols.push_back({c.type, ascending, c.scale(), c.number});
    out.column_indexes.push_back(ci);
  }
  Status checked = index::CheckIndexColumns(cols);
  if (!checked.ok()) return checked.WithTable(t->name);
  out.primary = s.primary;
  ri.flags = s.primary ? index::kPrimaryKeyIndexFlags : (s.unique ? index::kUniqueIndexFlags : index::kPlainIndexFlags);

  // Collect the keys of the rows already there. Only a plain index may sort them in runs: the
  // rows of a unique one were never vouched for.
  out.collector = NewCollector(cols, ri.flags, /*deferred=*/!s.unique && !s.primary);
  index::IndexCollector& collector = *out.collector;
  std::vector<Value> by_number;
  RETURN_IF_ERROR(ForEachRow(*t, [&](uint32_t page, uint8_t row, const std::vector<Cell>& cells) -> Status {
    // After a decline the remaining rows are passed over with an Ok status. Returning an error
    // would also end the scan, but it would fail the statement, whereas a declined index is only
    // left out and reported.
    if (!out.decline_reason.empty()) return Status::Ok();
    RETURN_IF_ERROR(KeyValuesOfRow(*t, cells, collector, &by_number));
    auto pending = collector.CheckRow(by_number);
    // Unlike a decline, an error from the row check does fail the statement, and the table keeps
    // the indexes it had.
    if (!pending.ok()) return pending.status().WithTable(t->name);
    if (pending->declined) {
      out.decline_reason = pending->decline_reason;
      return Status::Ok();
    }
    out.entry_bytes += pending->key.size() + 4;
    collector.Commit(std::move(pending).value(), page, row);
    return Status::Ok();
  }));
  return out;
}

Status Engine::Impl::AddCollectedIndex(Table& table, CollectedIndex collected) {
  Table* t = &table;
  // A declined index is noted with its reason in declined_, and the statement still succeeds. This
  // comes before the budget check and before changing_ is set, so nothing in the file is touched.
  if (!collected.decline_reason.empty()) {
    DeclinedIndex declined;
    declined.table = t->name;
    declined.index = Utf16ToUtf8(collected.name);
    declined.reason = collected.decline_reason;
    declined.primary = collected.primary;
    declined_.push_back(std::move(declined));
    return Status::Ok();
  }
  // Counts one page per 3000 bytes of entries plus a margin and the definition's pages: 30000
  // bytes on a table with a one-page definition ask for 10 + 8 + 1 = 19.
  RETURN_IF_ERROR(CheckBudget(collected.entry_bytes / 3000 + 8 + t->tdef_pages.size()));

  LogicalIndexInfo li;
  li.name = collected.name;
  li.number = static_cast<uint32_t>(t->def.logical_indexes.size());
  li.real_index = static_cast<uint32_t>(t->def.real_indexes.size());
  li.type = collected.primary ? f::kLogicalIndexPrimary : f::kLogicalIndexOrdinary;

  changing_ = true;
  auto map = NewMap();
  if (!map.ok()) return Fail(map.status());
  RealIndexInfo ri = collected.real;
  // The reference is copied out before the map is moved into the index state on the lines below;
  // the other way round would read through an emptied pointer.
  ri.usage_map = map.value()->ref;
  IndexState ix;
  ix.map = std::move(map).value();
  ix.collector = std::move(collected.collector);
  ix.entry_bytes = collected.entry_bytes;
  t->def.real_indexes.push_back(ri);
  t->def.logical_indexes.push_back(li);
  // t->indexes and def.real_indexes must grow together, since position k in one describes position
  // k in the other. WriteIndex is given the last position for this reason.
  t->indexes.push_back(std::move(ix));
  if (collected.primary) {
    for (int ci : collected.column_indexes) t->not_null[ci] = true;
  }
  // The definition first, so the index's root and key count land in the new definition.
  Status written = RewriteTdef(*t);
  if (written.ok()) written = WriteIndex(*t, t->indexes.size() - 1);
  if (!written.ok()) return Fail(written);
  return Status::Ok();
}

}  // namespace rowvane::target
