// The engine's write operations: CREATE TABLE, CREATE INDEX and INSERT, with the row placement,
// long-value storage, index maintenance and catalog registration they need.
#include <algorithm>
#include <cmath>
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
#include "target/sql/convert_value.h"

namespace rowvane::target {
namespace f = format;

// Returns the position in t.def.columns, which is not the column number the definition stores; a
// caller that needs the number reads it from the column found. Both sides go through FoldName, so
// names that fold to the same text match. The first match wins and -1 means there is none.
int ColumnIndex(const Table& t, std::u16string_view name) {
  std::u16string folded = FoldName(name);
  for (size_t i = 0; i < t.def.columns.size(); ++i) {
    if (FoldName(t.def.columns[i].name) == folded) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Counts a low surrogate that follows a high one together with it, so a UTF-16 pair is one
// character. The letter a followed by D83D DE00 is three units and gives 2. An unpaired surrogate
// counts as one character, including a low one at index 0, where the i > 0 test keeps s[i - 1] in
// range.
size_t CodePoints(std::u16string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xDC00 && s[i] <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) continue;
    ++n;
  }
  return n;
}

}  // namespace

// Writes *out only after every check has passed, so a refused name leaves the caller's string as
// it was. The argument what is the noun placed in the messages, such as table, column or index.
Status CheckName(std::string_view what, std::string_view utf8, std::u16string* out) {
  auto name = Utf8ToUtf16(utf8);
  if (!name) return Status(StatusCode::kInvalidArgument, "The " + std::string(what) + " name is not valid UTF-8.");
  std::string quoted = "'" + std::string(utf8) + "'";
  if (name->empty()) return Status(StatusCode::kInvalidArgument, "A " + std::string(what) + " name cannot be empty.");
  // The limit is in code points, so a name made of surrogate pairs may take twice as many UTF-16
  // units as the limit and still pass.
  if (CodePoints(*name) > f::kMaxNameLength) {
    return Status(StatusCode::kLimitExceeded, "The " + std::string(what) + " name " + quoted +
                                                  " is longer than 64 characters.");
  }
  if ((*name)[0] == u' ') {
    return Status(StatusCode::kInvalidArgument,
                  "The " + std::string(what) + " name " + quoted + " begins with a space.");
  }
  for (char16_t c : *name) {
    // The test runs on single UTF-16 units. Both halves of a surrogate pair are 0xD800 or above,
    // so no part of a pair can be taken for one of these characters.
    if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') {
      return Status(StatusCode::kInvalidArgument,
                    "The " + std::string(what) + " name " + quoted +
                        " holds a character names cannot have (. ! ` [ ] or a control character).");
    }
  }
  *out = std::move(*name);
  return Status::Ok();
}

namespace {

// Fills in the column and leaves the table empty, because the table is not known here; InsertRow
// adds it with WithTable.
Status Mismatch(const ColumnInfo& c) {
  return Status(StatusCode::kTypeMismatch, "The value does not match the column's type.",
                StatusContext{"", Utf16ToUtf8(c.name), -1, -1});
}

// Builds the three words that stand in a row for a long value: the length combined with a storage
// flag, the reference of the first stored piece, and zero. For an inline value the reference is 0
// and the data follows the header directly.
std::string LongValueHeader(uint32_t word, uint32_t ref) {
  std::string h;
  AppendU32(&h, word);
  AppendU32(&h, ref);
  AppendU32(&h, 0);
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------- write set-up

Status Engine::Impl::PrepareForWrite(Table& t) {
  // The work is done once for each table. Later calls return t.unwritable, which is OK unless
  // refuse stored a reason, so a refused table gives the same answer each time without being
  // examined again.
  if (t.prepared) return t.unwritable;
  t.prepared = true;
  // Stores the refusal as well as returning it. InsertValues and InsertStatement look at
  // t.unwritable before they resolve columns, and FinishTableIndexes skips a table that has one.
  auto refuse = [&t](const std::string& why) {
    t.unwritable = Status(StatusCode::kUnsupported,
                          "The table '" + t.name + "' uses structures this engine cannot extend safely: " + why + ".",
                          StatusContext{t.name, "", -1, -1});
    return t.unwritable;
  };
  for (const auto& c : t.def.columns) {
    uint8_t code = static_cast<uint8_t>(c.type);
    // Codes 0x01 to 0x10 other than 0x0D and 0x0E pass. One column outside them makes the whole
    // table unwritable, since a new row is encoded against all of its columns.
    if (code == 0 || code > 0x10 || code == 0x0D || code == 0x0E) return refuse("a column of an unknown type");
    // Rows are built from these numbers: each must lie inside the row the definition describes.
    if (c.number >= t.def.max_columns) return refuse("a column numbered beyond the table's column count");
    // A Boolean is exempt because its value travels as a flag in the cell and not as bytes in the
    // fixed area. For the others the end of the value counts, not its start: an 8-byte type at
    // offset 10 needs a fixed area of at least 18 bytes.
    if (c.IsFixed() && c.type != ColumnType::kBoolean &&
        static_cast<size_t>(c.fixed_offset) + FixedTypeLength(c.type) > t.def.FixedAreaSize()) {
      return refuse("a column placed outside the fixed part of its rows");
    }
  }
  // The owned map records the data pages added for this table. The free map is kept by InsertRow
  // so that, after a new page is started, it lists that page alone.
  auto owned = LoadMap(t.def.owned_map);
  if (!owned.ok()) return refuse(owned.status().message());
  t.owned = std::move(owned).value();
  auto free = LoadMap(t.def.free_map);
  if (!free.ok()) return refuse(free.status().message());
  t.free = std::move(free).value();

  PageBytes buf;
  size_t n = t.def.columns.size();
  // These three vectors run parallel to t.def.columns. Entries of columns that are not long values
  // stay empty, and 0 in lval_page means there is no page to append to yet.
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
    // Appending resumes on the last page the map lists, provided it lies inside the file and
    // really is a long-value data page. Otherwise lval_page stays 0 and PutLongValueRow starts a
    // new page instead of writing into something else.
    auto pages = t.lv_owned[i]->map.Pages();
    if (!pages.empty() && pages.back() < page_count_) {
      RETURN_IF_ERROR(ReadPage(pages.back(), buf.data()));
      if (buf[0] == f::kPageData && DataPageOwner(buf.data()) == f::kOwnerLongValue) t.lval_page[i] = pages.back();
    }
  }
  // The same resumption for ordinary rows, but here the page must name this table's definition
  // page as its owner. If it does not, insert_page is not set from the map, and a value of 0 makes
  // InsertRow start a new page.
  auto data_pages = t.owned->map.Pages();
  if (!data_pages.empty() && data_pages.back() < page_count_) {
    RETURN_IF_ERROR(ReadPage(data_pages.back(), buf.data()));
    if (buf[0] == f::kPageData && DataPageOwner(buf.data()) == t.tdef_page) t.insert_page = data_pages.back();
  }

  // Clearing before resizing gives each index a fresh state. From here on t.indexes[k] and
  // t.def.real_indexes[k] describe the same index, and code that adds or removes one must change
  // both vectors alike.
  t.indexes.clear();
  t.indexes.resize(t.def.real_indexes.size());
  for (size_t k = 0; k < t.def.real_indexes.size(); ++k) {
    const RealIndexInfo& ri = t.def.real_indexes[k];
    std::vector<index::IndexColumn> cols;
    for (const auto& rc : ri.columns) {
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
      // The range test comes first so that ReadPage is not asked for a page beyond the file. A
      // page that cannot be read counts as not belonging to the table; it is not reported as an
      // error.
      if (p == 0 || p >= page_count_ || !ReadPage(p, buf.data()).ok()) return false;
      return (buf[0] == index::kLeafPageType || buf[0] == index::kIntermediatePageType) &&
             GetU32(buf.data() + index::kIndexTdefPageOffset) == t.tdef_page;
    };
    // Replacing the result with an error sends a tree that reads well but reaches foreign pages
    // down the same path as an unreadable one, so none of its page numbers are kept unchecked.
    if (tree.ok() && !std::all_of(tree->pages.begin(), tree->pages.end(), own_index_page)) {
      tree = Status(StatusCode::kCorruption, "an index tree reaches pages of another table");
    }
    // Entries from a good tree enter the collector in their encoded form, so the table's rows need
    // not be read. If AddEncoded refuses one, the loop stops and the rebuild below discards what
    // was already added.
    if (tree.ok()) {
      ix.pages = tree->pages;
      for (const auto& e : tree->entries) {
        if (!ix.collector->AddEncoded(e.key, e.page, e.row).ok()) {
          rebuild = true;
          break;
        }
        // Each entry counts as its key plus 4 bytes, so a 10-byte key counts as 14. InsertRow, the
        // rebuild below and CreateIndexStatement use the same formula, and WriteIndex later
        // subtracts the total from pending_index_bytes_.
        ix.entry_bytes += e.key.size() + 4;
      }
      bool ignore_nulls = (ri.flags & f::kIndexFlagIgnoreNulls) != 0;
      // An index that ignores nulls may rightly hold fewer entries than the table has rows, so its
      // count proves nothing. For the others the numbers must agree: 9 entries for 10 rows forces
      // a rebuild.
      if (!ignore_nulls && tree->entries.size() != t.def.row_count) rebuild = true;
    } else {
      ix.pages.clear();
      // With no usable tree, the page map supplies the candidates for reuse. Each one is checked,
      // since the map may be damaged as well.
      for (uint32_t p : ix.map->map.Pages()) {
        if (own_index_page(p)) ix.pages.push_back(p);
      }
      // The old root number may belong to another structure, so it must not be written over. With
      // 0 here the root that WriteIndex gets back differs from the stored one, and WriteIndex then
      // patches the new number into the definition.
      if (!own_index_page(ri.root_page)) t.def.real_indexes[k].root_page = 0;  // a new root
      rebuild = true;
    }
    if (rebuild) {
      // Entries taken from the old tree must go first, or the scan would add the same rows a
      // second time and count their bytes twice.
      ix.collector->Clear();
      ix.entry_bytes = 0;
      Status scanned = ForEachRow(t, [&](uint32_t page, uint8_t row, const std::vector<Cell>& cells) -> Status {
        ASSIGN_OR_RETURN(std::vector<Value> values, RowValues(t, cells));
        // CheckRow looks values up by column number, while RowValues gives them by position. The
        // check at the top of this method that each number is below max_columns keeps these writes
        // inside the vector. Numbers without a column keep a default Value.
        std::vector<Value> by_number(t.def.max_columns);
        for (size_t i = 0; i < values.size(); ++i) by_number[t.def.columns[i].number] = std::move(values[i]);
        ASSIGN_OR_RETURN(index::PendingKey pending, ix.collector->CheckRow(by_number));
        // Text that cannot be ordered in a row already stored makes the whole table unwritable. In
        // InsertRow the same condition in a new row is milder: the index is dropped later, unless
        // a relationship uses it.
        if (pending.declined) return Status(StatusCode::kUnsupported, "an index holds text this engine cannot order");
        ix.entry_bytes += pending.key.size() + 4;
        ix.collector->Commit(std::move(pending), page, row);
        return Status::Ok();
      });
      if (!scanned.ok()) return refuse(scanned.message());
      // The rebuilt entries exist only in the collector so far. Marking the index dirty makes
      // FinishTableIndexes write the tree, and the two counters must include it because WriteIndex
      // subtracts it again.
      ix.dirty = true;
      pending_index_bytes_ += ix.entry_bytes;
      ++pending_indexes_;
    }
  }
  return Status::Ok();
}

// ------------------------------------------------------------------------------ long values

Result<uint32_t> Engine::Impl::PutLongValueRow(Table& t, size_t column, std::string_view row) {
  // Appends one row to the column's current long-value page, or to a new page when there is none
  // or the row does not fit, and returns page and row packed into one reference. A page that was
  // left behind is not tried again.
  uint32_t page = t.lval_page[column];
  CachedPage* cp = nullptr;
  if (page != 0) {
    ASSIGN_OR_RETURN(cp, GetPage(page, PageRole::kLongValue));
    if (!DataPageFits(cp->bytes.data(), row.size())) cp = nullptr;
  }
  if (cp == nullptr) {
    ASSIGN_OR_RETURN(page, NewPage(PageRole::kLongValue));
    ASSIGN_OR_RETURN(cp, GetPage(page, PageRole::kLongValue));
    InitDataPage(cp->bytes.data(), f::kOwnerLongValue);
    // Recording a page in a map can itself need a page, so the map is handed a way to allocate
    // bitmap pages. Those have a different role from the long-value page being added.
    auto alloc = [this] { return NewPage(PageRole::kBitmap); };
    RETURN_IF_ERROR(t.lv_owned[column]->map.Add(page, alloc));
    TouchMap(t.lv_owned[column].get());
    // The free map is reduced to the newest page, the one that takes the next rows, while the
    // owned map keeps all the earlier ones.
    t.lv_free[column]->map.Clear();
    RETURN_IF_ERROR(t.lv_free[column]->map.Add(page, alloc));
    TouchMap(t.lv_free[column].get());
    // The page being left takes no more rows, so it goes on touched_ just as a full data page does
    // in InsertRow. The test skips the first page of a column, which has no predecessor.
    if (t.lval_page[column] != 0) touched_.push_back(t.lval_page[column]);
    t.lval_page[column] = page;
  }
  uint8_t r = AppendDataRow(cp->bytes.data(), row);
  MarkDirty(cp);
  return MakePageRow(page, r);
}

Result<std::string> Engine::Impl::StoreLongValue(Table& t, size_t column, std::string_view data, bool in_row) {
  uint32_t length = static_cast<uint32_t>(data.size());
  if (in_row) {
    // An inline value needs no page of its own: the returned string is the header followed by the
    // data, and it becomes the cell's bytes as a whole.
    std::string h = LongValueHeader(length | f::kLongValueInline, 0);
    h.append(data);
    return h;
  }
  if (data.size() <= f::kLongValueMaxSingleRow) {
    ASSIGN_OR_RETURN(uint32_t ref, PutLongValueRow(t, column, data));
    return LongValueHeader(length | f::kLongValueSingle, ref);
  }
  // A chain: each piece holds the reference of the next; written last piece first.
  size_t pieces = (data.size() + f::kLongValueChunk - 1) / f::kLongValueChunk;
  // The starting 0 goes into the piece written first, which is the end of the chain, so a reader
  // following the references knows where to stop. The piece count above rounds up: data of two and
  // a half chunks makes three pieces.
  uint32_t next = 0;
  std::string row;
  // Writing from the back is necessary because a piece's reference is known only once it is
  // stored, and the piece before it must contain that reference. Testing k before decrementing
  // lets the unsigned counter run 2, 1, 0 and stop without wrapping.
  for (size_t k = pieces; k-- > 0;) {
    row.clear();
    AppendU32(&row, next);
    row.append(data.substr(k * f::kLongValueChunk, f::kLongValueChunk));
    ASSIGN_OR_RETURN(next, PutLongValueRow(t, column, row));
  }
  // The length carries no flag here, which tells a chain from the inline and single-row forms.
  // After the loop next refers to piece 0, the start of the value.
  return LongValueHeader(length, next);
}

// ------------------------------------------------------------------------------------ rows

Status Engine::Impl::InsertRow(Table& t, std::vector<Value>& values) {
  // The values are given by column position. The method has two halves: up to CheckBudget a
  // problem is returned as an ordinary error and no part of the row has been stored; after it,
  // failures go through Fail. A new check on the row's content belongs in the first half.
  RETURN_IF_ERROR(WritableOrError());
  RETURN_IF_ERROR(PrepareForWrite(t));
  const size_t n = t.def.columns.size();
  // The AutoNumber column takes the given number, or the next one when the row has none.
  std::optional<int64_t> numbered;
  if (t.autonumber.active()) {
    Value& given = values[t.autonumber.column()];
    auto number = t.autonumber.ValueFor(given);
    if (!number.ok()) return number.status().WithTable(t.name);
    // The number is written back into the caller's values so that the cell, the index keys and the
    // reference check all see it. Commit records it in the counter only at the end, after the row
    // has been placed.
    given = *number;
    numbered = *number;
  }
  std::vector<Cell> cells(n);
  std::vector<std::string> storage(n);
  std::vector<size_t> long_columns;
  for (size_t i = 0; i < n; ++i) {
    const ColumnInfo& c = t.def.columns[i];
    const Value& v = values[i];
    Cell& cell = cells[i];
    // A null leaves the cell as constructed and its storage empty, so the type switch is skipped.
    // The loop goes over all columns, so a column the statement did not mention is tested against
    // not_null too.
    if (IsNull(v)) {
      if (t.not_null[i]) {
        return Status(StatusCode::kConstraint, "The column '" + Utf16ToUtf8(c.name) + "' cannot hold NULL.",
                      StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
      }
      continue;
    }
    switch (c.type) {
      case ColumnType::kBoolean: {
        // A Boolean has no storage, only cell.flag. The case therefore ends with continue, which
        // bypasses the code after the switch that would fill cell.bytes.
        const bool* b = std::get_if<bool>(&v);
        if (b == nullptr) return Mismatch(c).WithTable(t.name);
        cell.null = false;
        cell.flag = *b;
        continue;
      }
      case ColumnType::kText:
      case ColumnType::kMemo: {
        const auto* s = std::get_if<std::u16string>(&v);
        if (s == nullptr) return Mismatch(c).WithTable(t.name);
        // Empty text is a value and not a null, so it gets past the not_null test above and needs
        // this separate setting to be refused.
        if (s->empty() && t.no_zero_length[i]) {
          return Status(StatusCode::kConstraint,
                        "The column '" + Utf16ToUtf8(c.name) + "' does not allow zero-length text.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        // The column's length is in bytes at two per UTF-16 unit, so a length of 100 admits 50
        // units, and a surrogate pair uses two of them. The test runs before EncodeText, so text
        // that would compress well gains no extra room.
        if (c.type == ColumnType::kText && s->size() > c.length / 2u) {
          return Status(StatusCode::kLimitExceeded,
                        "The text is longer than the column's " + std::to_string(c.length / 2) + " characters.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        auto bytes = EncodeText(*s, c.AllowsCompression());
        if (!bytes) {
          return Status(StatusCode::kUnsupported, "The text cannot be stored: it begins with U+FEFF and holds a character no reader could decode after it.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        storage[i] = std::move(*bytes);
        break;
      }
      case ColumnType::kBinary:
      case ColumnType::kOle: {
        const auto* s = std::get_if<std::string>(&v);
        if (s == nullptr) return Mismatch(c).WithTable(t.name);
        // Only Binary has a declared length in bytes. An OLE value passes here and meets the
        // long-value limit after the switch.
        if (c.type == ColumnType::kBinary && s->size() > c.length) {
          return Status(StatusCode::kLimitExceeded,
                        "The binary value is longer than the column's " + std::to_string(c.length) + " bytes.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        storage[i] = *s;
        break;
      }
      default: {
        // EncodeFixedValue writes through a raw pointer, so the buffer must have its full length
        // before the call.
        storage[i].assign(FixedTypeLength(c.type), '\0');
        Status s = EncodeFixedValue(c, v, reinterpret_cast<uint8_t*>(storage[i].data()));
        if (!s.ok()) return s.WithTable(t.name);
        break;
      }
    }
    cell.null = false;
    // A long value's cell stays empty for now, because its header is not known until
    // StoreLongValue has run, and that must wait until the row has been accepted.
    if (c.IsLongValue()) {
      if (storage[i].size() > f::kLongValueMaxLength) {
        return Status(StatusCode::kLimitExceeded,
                      "The value is " + std::to_string(storage[i].size()) +
                          " bytes long; Memo and OLE values are limited to 16 MB.",
                      StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
      }
      long_columns.push_back(i);
    } else {
      cell.bytes = storage[i];
    }
  }

  // Long values up to 64 bytes go into the row while it stays within the row size limit.
  std::vector<bool> in_row(n, false);
  // The cells of long values are still empty here, so the loop adds their share: a header for
  // each, plus the data of those that stay in the row. With values of 40 and 200 bytes that is two
  // headers and 40 bytes.
  size_t size = EncodedRowSize(t.def, t.layout, cells);
  for (size_t i : long_columns) {
    in_row[i] = storage[i].size() <= f::kLongValueMaxInline;
    size += f::kLongValueHeaderSize + (in_row[i] ? storage[i].size() : 0);
  }
  // Moves the largest inline value out first, so as few as possible leave the row. At 4090 bytes
  // with inline values of 20, 64 and 50, the 64-byte one goes and 4026 fits the 4060 limit. The
  // header stays in the row, so moving an empty value would save nothing; skipping those also
  // ensures the loop ends.
  while (size > f::kMaxRowSize) {
    size_t best = SIZE_MAX;
    for (size_t i : long_columns) {
      if (in_row[i] && !storage[i].empty() && (best == SIZE_MAX || storage[i].size() > storage[best].size())) best = i;
    }
    if (best == SIZE_MAX) break;
    in_row[best] = false;
    size -= storage[best].size();
  }
  if (size > f::kMaxRowSize) {
    return Status(StatusCode::kLimitExceeded,
                  "The row is too large: " + std::to_string(size) +
                      " bytes, where a row may hold at most 4060 bytes outside its Memo and OLE values.",
                  StatusContext{t.name, "", -1, -1});
  }

  // Every index accepts the row before anything changes.
  std::vector<index::PendingKey> pending(t.indexes.size());
  static const Value kNull = NullValue{};
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    if (!ix.collector) continue;
    // Built on the first insert that meets an index and then kept, to spare a search for each key
    // column. Two columns numbered 0 and 2 in a table with max_columns 3 give 0, -1, 1, where -1
    // marks a number without a column.
    if (t.position_by_number.empty()) {
      t.position_by_number.assign(t.def.max_columns, -1);
      for (size_t i = 0; i < n; ++i) t.position_by_number[t.def.columns[i].number] = static_cast<int>(i);
    }
    const std::vector<int>& by_number = t.position_by_number;
    // Pointers avoid copying texts and binaries for each index. They refer to the caller's values
    // or to the static kNull, both of which outlive the check.
    const Value* ptrs[index::kMaxColumnsPerIndex];
    size_t count = 0;
    for (const auto& col : ix.collector->columns()) {
      if (count == index::kMaxColumnsPerIndex) break;  // the collector refuses more anyway
      int i = col.column_number < by_number.size() ? by_number[col.column_number] : -1;
      ptrs[count++] = i >= 0 ? &values[i] : &kNull;
    }
    // Check yields a pending key and leaves the adding to Commit, because the row's page and
    // number are not known yet. If the third index refuses the row, the first two have not taken
    // it.
    auto checked = ix.collector->Check(std::span<const Value* const>(ptrs, count));
    if (!checked.ok()) {
      Status s = checked.status();
      std::string index_name;
      // A real index carries no name of its own, so the message takes one from the logical indexes
      // that refer to it. If several do, the last one in the list is named.
      for (const auto& li : t.def.logical_indexes) {
        if (li.real_index == k) index_name = Utf16ToUtf8(li.name);
      }
      std::string message = s.message();
      if (s.code() == StatusCode::kConstraint && !index_name.empty()) {
        message += " (index '" + index_name + "')";
        message += DescribeDuplicate(t, k, index_name, std::span<const Value* const>(ptrs, count));
      }
      return Status(s.code(), message, StatusContext{t.name, s.context().column, -1, -1});
    }
    pending[k] = std::move(checked).value();
    // A declined key does not stop a row in other cases: the row is stored, the loss is reported
    // below, and DropDeclinedIndexes removes the index before the trees are written.
    if (pending[k].declined && BacksForeignKey(t.def, k)) {
      // Declining would drop the index a relationship stands on.
      return Status(StatusCode::kUnsupported,
                    "The row holds text this engine cannot order in the index of a relationship: " +
                        pending[k].decline_reason,
                    StatusContext{t.name, "", -1, -1});
    }
  }

  // Every key the row references exists.
  RETURN_IF_ERROR(CheckReferences(t, values));

  // An upper estimate: one page for the row, and for each value outside it the whole chunks plus
  // 2. A value of two and a half chunks counts 4, although its chain has three pieces.
  uint64_t pages = 1;
  for (size_t i : long_columns) {
    if (!in_row[i]) pages += storage[i].size() / f::kLongValueChunk + 2;
  }
  RETURN_IF_ERROR(CheckBudget(pages));

  // From here on only an I/O failure can stop the row; it becomes the sticky write error.
  if (!t.in_statement) {
    // The flag keeps a table from entering statement_tables_ twice when one statement inserts
    // several rows into it, as AddCatalogRow can do for access entries.
    t.in_statement = true;
    statement_tables_.push_back(&t);
  }
  std::vector<std::string> headers(n);
  for (size_t i : long_columns) {
    // The long values must be stored before the row is encoded, since the row contains the headers
    // with their references. The headers vector keeps those strings alive until EncodeRow has read
    // them.
    auto header = StoreLongValue(t, i, storage[i], in_row[i]);
    if (!header.ok()) return Fail(header.status());
    headers[i] = std::move(header).value();
    cells[i].bytes = headers[i];
  }
  EncodeRow(t.def, t.layout, cells, &row_buffer_);

  CachedPage* cp = nullptr;
  if (t.insert_page != 0) {
    auto got = GetPage(t.insert_page, PageRole::kData);
    if (!got.ok()) return Fail(got.status());
    cp = got.value();
    // Besides the new row, the page must have growth room for each row on it, the new one
    // included. With 9 rows there and a row_growth_room of 10, another 100 bytes must be free. A
    // setting of 0 leaves a plain test of fit.
    const size_t room = t.row_growth_room * (DataPageRowCount(cp->bytes.data()) + 1u);
    if (!DataPageFits(cp->bytes.data(), row_buffer_.size() + room)) cp = nullptr;
  }
  if (cp == nullptr) {
    auto page = NewPage(PageRole::kData);
    if (!page.ok()) return Fail(page.status());
    auto got = GetPage(page.value(), PageRole::kData);
    if (!got.ok()) return Fail(got.status());
    cp = got.value();
    InitDataPage(cp->bytes.data(), t.tdef_page);
    auto alloc = [this] { return NewPage(PageRole::kBitmap); };
    // The two maps are changed before insert_page moves on, so the page becomes the insert target
    // only after both have recorded it. A failure in either goes to Fail.
    Status added = t.owned->map.Add(page.value(), alloc);
    if (added.ok()) {
      t.free->map.Clear();
      added = t.free->map.Add(page.value(), alloc);
    }
    if (!added.ok()) return Fail(added);
    TouchMap(t.owned.get());
    TouchMap(t.free.get());
    if (t.insert_page != 0) touched_.push_back(t.insert_page);  // full now: may leave the cache
    t.insert_page = page.value();
  }
  uint8_t row_number = AppendDataRow(cp->bytes.data(), row_buffer_);
  MarkDirty(cp);

  for (size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    if (!ix.collector) continue;
    // Commit can turn the collector declined, so the earlier state is taken first. The loss is
    // then reported once, by the row that caused it, and declined_reported guards against a
    // repeat.
    bool was_declined = ix.collector->declined();
    // Must come before Commit, which moves the pending key away. The size in added is read before
    // that call for the same reason.
    if (t.system) NoteCatalogIndexEntry(ix, pending[k], t.insert_page, row_number);
    size_t added = pending[k].key.size() + 4;
    ix.entry_bytes += added;
    ix.collector->Commit(std::move(pending[k]), t.insert_page, row_number);
    // Writing an index rewrites its whole tree, so one that was clean brings in all its bytes, not
    // just the new entry. A clean index of 1000 bytes that gets a 14-byte entry adds 1014; the
    // next such entry adds 14.
    if (ix.dirty) {
      pending_index_bytes_ += added;
    } else {
      ix.dirty = true;
      pending_index_bytes_ += ix.entry_bytes;
      ++pending_indexes_;
    }
    if (!was_declined && ix.collector->declined() && !ix.declined_reported) {
      ix.declined_reported = true;
      for (const auto& li : t.def.logical_indexes) {
        if (li.real_index == k) declined_.push_back({t.name, Utf16ToUtf8(li.name), ix.collector->decline_reason()});
      }
    }
  }
  t.def.row_count += 1;
  // AddCatalogRow reads this right after its insert to learn where the catalog row went; the next
  // insert into the same table replaces it.
  t.last_row_ref = MakePageRow(t.insert_page, row_number);
  uint8_t count[4];
  PutU32(count, t.def.row_count);
  // The stored row count is kept in step with each insert because PrepareForWrite compares it with
  // the number of index entries to decide whether an index has to be rebuilt.
  Status patched = PatchTdef(t, f::kTdefRowCount, count, 4);
  // The definition's last AutoNumber never falls behind a stored number, so any engine that
  // numbers the next row continues after it.
  if (patched.ok() && numbered && t.autonumber.Commit(*numbered)) patched = PatchAutoNumber(t);
  if (!patched.ok()) return Fail(patched);
  return Status::Ok();
}

// --------------------------------------------------------------------------------- indexes

std::unique_ptr<index::IndexCollector> Engine::Impl::NewCollector(std::vector<index::IndexColumn> columns,
                                                                  uint8_t flags, bool deferred) const {
  // External sorting needs both the caller's consent and the defer_unique_checks option. A
  // repeated key may then come to light only when WriteIndex reads the entries through, and the
  // index is demoted there instead of the row being refused.
  index::SpillOptions spill;
  spill.threshold = options_.index_spill_bytes;
  spill.external_sort = deferred && options_.defer_unique_checks;
  return std::make_unique<index::IndexCollector>(std::move(columns), flags, std::move(spill));
}

// Writes the complete tree from the collector, not just the changes, then brings the page map, the
// root page and the distinct-key count into line with it. The index is clean afterwards, and a
// later insert makes it dirty again, so frequent calls on a big index repeat all the work.
Status Engine::Impl::WriteIndex(Table& t, size_t k, size_t fill_bytes) {
  IndexState& ix = t.indexes[k];
  RealIndexInfo& ri = t.def.real_indexes[k];
  // Streams the entries (from the collector's spill file when they arrived in key order), so
  // writing a big index needs no more memory than collecting it did.
  std::unique_ptr<index::IndexEntrySource> entries = ix.collector->Entries();
  index::IndexWriteOptions options;
  options.tdef_page = t.tdef_page;
  options.root_page = ri.root_page;
  options.fill_bytes = fill_bytes;
  // The old root is passed separately as root_page, so it must not also be offered for reuse,
  // where it could be taken for a second page of the tree.
  for (uint32_t p : ix.pages) {
    if (p != ri.root_page) options.reuse_pages.push_back(p);
  }
  // Pages the tree gets beyond the old ones are new: nothing on disk refers to them and a flush
  // would write them first anyway, so they go to the file as soon as they are filled and are
  // never cached; the pages of a big index are never in memory all at once. Pages of the
  // index's previous tree wait in the cache for the flush, which keeps the write order.
  const uint32_t first_new = page_count_;
  // NewPage may leave the page in the cache. That copy is erased because the write callback sends
  // the real content straight to the file, and a stale copy could otherwise stand in for it.
  auto allocate = [this]() -> Result<uint32_t> {
    ASSIGN_OR_RETURN(uint32_t number, NewPage(PageRole::kIndex));
    cache_.erase(number);
    return number;
  };
  auto write = [this, first_new](uint32_t number, std::span<const uint8_t> bytes) -> Status {
    // The page number alone decides the path. If page_count_ was 500 at the start, page 499 goes
    // through the cache and page 500 straight to the file.
    if (number >= first_new) return file_->Write(number, bytes.data());
    ASSIGN_OR_RETURN(CachedPage * page, GetPage(number, PageRole::kIndex));
    std::memcpy(page->bytes.data(), bytes.data(), f::kPageSize);
    page->role = PageRole::kIndex;
    MarkDirty(page);
    return Status::Ok();
  };
  ASSIGN_OR_RETURN(index::IndexWriteResult result, index::WriteIndexPages(*entries, options, allocate, write));
  ix.pages = result.pages;
  // The map is rebuilt from the pages the new tree uses. When the tree shrank, old pages it no
  // longer needs drop out of the map.
  ix.map->map.Clear();
  for (uint32_t p : result.pages) {
    RETURN_IF_ERROR(ix.map->map.Add(p, [this] { return NewPage(PageRole::kBitmap); }));
  }
  TouchMap(ix.map.get());
  // Only a dirty index was counted. CreateIndexStatement calls this for a new index that never
  // became dirty, and subtracting there would take away another index's share. The clamps keep the
  // unsigned counters from wrapping below zero.
  if (ix.dirty) {
    pending_index_bytes_ -= std::min<uint64_t>(pending_index_bytes_, ix.entry_bytes);
    pending_indexes_ -= pending_indexes_ > 0 ? 1 : 0;
  }
  uint8_t word[4];
  if (result.root_page != ri.root_page) {
    ri.root_page = result.root_page;
    PutU32(word, ri.root_page);
    // The k-th entry is found by stepping over k fixed-size records, and only its 4-byte root
    // field is patched. This relies on k being the index's position in the stored definition,
    // which is why dropping indexes rewrites the definition.
    RETURN_IF_ERROR(PatchTdef(t, t.offsets.real_index_defs + k * f::kRealIndexSize + f::kRealIndexRootPage, word, 4));
  }
  uint32_t distinct = static_cast<uint32_t>(ix.collector->distinct_keys());
  if (distinct != ri.distinct_keys) {
    ri.distinct_keys = distinct;
    PutU32(word, distinct);
    RETURN_IF_ERROR(PatchTdef(t, t.offsets.real_index_slots + k * f::kRealIndexSlotSize + f::kRealIndexSlotDistinct,
                              word, 4));
  }
  ix.dirty = false;
  // Reading the entries through (above) settled whether a deferred unique check holds.
  if (ix.collector->duplicate_keys() && ri.unique()) {
    // The tree is already on its pages at this point and stays there: demotion changes flags and
    // types in the definition, not entries.
    RETURN_IF_ERROR(DemoteIndexWithRepeats(t, k, *ix.collector->duplicate_keys()));
  }
  return Status::Ok();
}

// Turns a unique index whose rows repeat a key into a plain one, keeping its tree and its other
// flags. Each logical index on it is reported in declined_ with the two rows found, and a primary
// key becomes an ordinary index. Since flags and types are part of the definition, the definition
// is then rewritten.
Status Engine::Impl::DemoteIndexWithRepeats(Table& t, size_t k, const index::DuplicateKeys& duplicate) {
  RealIndexInfo& ri = t.def.real_indexes[k];
  ri.flags = static_cast<uint8_t>(ri.flags & ~index::kIndexFlagUnique);
  const std::string rows = "rows " + std::to_string(duplicate.first_row) + " of data page " +
                           std::to_string(duplicate.first_page) + " and " +
                           std::to_string(duplicate.second_row) + " of data page " +
                           std::to_string(duplicate.second_page);
  for (LogicalIndexInfo& li : t.def.logical_indexes) {
    if (li.real_index != k) continue;
    std::string reason = "two rows have the same key (" + rows + "); ";
    if (li.type == f::kLogicalIndexPrimary) {
      li.type = f::kLogicalIndexOrdinary;
      reason += "the primary key could not be kept and is a plain index instead";
    } else {
      reason += "kept as a plain index";
    }
    declined_.push_back({t.name, Utf16ToUtf8(li.name), std::move(reason)});
  }
  return RewriteTdef(t);
}

// Closes the gaps left by declined indexes. With three real indexes of which the middle one
// declined, new_number becomes 0, -1, 1. The index states move together with the definitions, so
// the two vectors still match by position.
Status Engine::Impl::DropDeclinedIndexes(Table& t) {
  bool any = false;
  for (const auto& ix : t.indexes) any = any || (ix.collector && ix.collector->declined());
  if (!any) return Status::Ok();
  std::vector<int> new_number(t.def.real_indexes.size(), -1);
  std::vector<RealIndexInfo> reals;
  std::vector<IndexState> states;
  for (size_t k = 0; k < t.def.real_indexes.size(); ++k) {
    if (t.indexes[k].collector && t.indexes[k].collector->declined()) continue;
    new_number[k] = static_cast<int>(reals.size());
    reals.push_back(t.def.real_indexes[k]);
    states.push_back(std::move(t.indexes[k]));
  }
  std::vector<LogicalIndexInfo> logicals;
  std::vector<std::pair<uint32_t, uint32_t>> renumbered;  // (old, new) logical numbers
  // A logical index goes with its real index. The survivors are pointed at the new real positions
  // and numbered by their place in the new list: when number 1 of 0, 1, 2 is dropped, number 2
  // becomes 1 and the pair (2, 1) is recorded.
  for (auto& li : t.def.logical_indexes) {
    if (new_number[li.real_index] < 0) continue;
    li.real_index = static_cast<uint32_t>(new_number[li.real_index]);
    renumbered.push_back({li.number, static_cast<uint32_t>(logicals.size())});
    li.number = static_cast<uint32_t>(logicals.size());
    logicals.push_back(li);
  }
  t.def.real_indexes = std::move(reals);
  t.def.logical_indexes = std::move(logicals);
  t.indexes = std::move(states);
  // The old and new numbers are passed on so that the partner side of relationships can follow the
  // renumbering; without it a partner would name the wrong logical index.
  RETURN_IF_ERROR(RenumberForeignKeyPartners(t, renumbered));
  return RewriteTdef(t);
}

// A table that was never prepared has collected nothing, and a refused one must not be touched.
// Declined indexes are dropped before the loop, because dropping shifts the positions k that
// WriteIndex uses to find its fields in the definition.
Status Engine::Impl::FinishTableIndexes(Table& t) {
  if (!t.prepared || !t.unwritable.ok()) return Status::Ok();
  RETURN_IF_ERROR(DropDeclinedIndexes(t));
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    if (t.indexes[k].dirty) RETURN_IF_ERROR(WriteIndex(t, k));
  }
  return Status::Ok();
}

Status Engine::Impl::FinishIndexes() {
  // Stops at the first table that fails. The error is passed up as it is, and Close hands it to
  // Fail.
  for (auto& t : tables_) RETURN_IF_ERROR(FinishTableIndexes(*t));
  return Status::Ok();
}

// Writes the indexes of one table now instead of at Close. Rows may still be inserted afterwards,
// at the price of writing the affected trees again.
Status Engine::Impl::FinishTable(std::string_view name) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(name);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(name) + "' does not exist.");
  Status finished = FinishTableIndexes(*t);
  if (!finished.ok()) return Fail(finished);
  return Status::Ok();
}

// ------------------------------------------------------------------------------ new tables

Result<Table*> Engine::Impl::SetUpTable(TableDef def, const std::u16string& name, const TablePlan& plan,
                                        std::vector<sql::TypeSpec> specs, std::vector<bool> not_null) {
  // The order follows who needs whose number: definition pages first, because index pages carry
  // the definition's page number; then the maps, whose references go into the definition; then the
  // empty trees, which supply the root pages; and last the definition itself. Only after that does
  // the table join tables_.
  auto t = std::make_unique<Table>();
  t->name16 = name;
  t->name = Utf16ToUtf8(name);
  t->system = def.table_type == f::kTableTypeSystem;
  t->specs = std::move(specs);
  t->not_null = std::move(not_null);
  t->defaults.assign(def.columns.size(), std::nullopt);
  t->no_zero_length.assign(def.columns.size(), false);
  t->autonumber = AutoNumber::Of(def);
  // A plan with a page number fixes where the definition goes. With an empty plan, as
  // CreateTableStatement passes, as many pages are allocated as the serialized definition takes.
  if (plan.tdef_page != 0) {
    t->tdef_pages.push_back(plan.tdef_page);
  } else {
    size_t pages = TableDefPageCount(SerializeTableDef(def).size());
    for (size_t i = 0; i < pages; ++i) {
      ASSIGN_OR_RETURN(uint32_t page, NewPage(PageRole::kTableDef));
      t->tdef_pages.push_back(page);
    }
  }
  // The first definition page identifies the table: its data pages and index pages name it as
  // their owner, and PrepareForWrite checks for exactly that.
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
  // Holds column positions sorted by column number, so maps are created in number order while
  // lv_owned and lv_free stay indexed by position. Columns at positions 0, 1, 2 with numbers 2, 0,
  // 1 are visited as 1, 2, 0.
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
  // The index maps get a loop of their own, ahead of the tree writing below, so that all map rows
  // are created in one run in the order described above.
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
    // An index for which the plan lists no root gets 0, the same value PrepareForWrite uses to ask
    // for a new root.
    options.root_page = k < plan.root_pages.size() ? plan.root_pages[k] : 0;
    auto allocate = [this]() -> Result<uint32_t> { return NewPage(PageRole::kIndex); };
    auto write = [this](uint32_t number, std::span<const uint8_t> bytes) -> Status {
      ASSIGN_OR_RETURN(CachedPage * page, GetPage(number, PageRole::kIndex));
      std::memcpy(page->bytes.data(), bytes.data(), f::kPageSize);
      MarkDirty(page);
      return Status::Ok();
    };
    // Writing an empty entry list gives each index a real root page from the start, so the
    // definition never points at a missing tree even if no row is ever inserted.
    std::vector<index::IndexEntryView> none;
    ASSIGN_OR_RETURN(index::IndexWriteResult result, index::WriteIndexPages(none, options, allocate, write));
    ri.root_page = result.root_page;
    ix.pages = result.pages;
    for (uint32_t p : result.pages) {
      RETURN_IF_ERROR(ix.map->map.Add(p, [this] { return NewPage(PageRole::kBitmap); }));
    }
    TouchMap(ix.map.get());
  }
  // The definition is handed over only now, when the map references and root pages have been
  // filled in, because RewriteTdef stores what it finds in the table.
  t->def = std::move(def);
  RETURN_IF_ERROR(RewriteTdef(*t));
  // The maps, collectors and index pages that PrepareForWrite would load were just built in
  // memory, so the table counts as prepared and that step is skipped.
  t->prepared = true;
  tables_.push_back(std::move(t));
  // The returned pointer is to the Table owned by the unique_ptr, so it stays valid when tables_
  // grows and moves its elements.
  return tables_.back().get();
}

// Collects the distinct SIDs of the access entries for one container, in the order they are found.
// The result is cached, an empty list too, so the table is scanned once for each container.
// CreateTableStatement uses this to get the scan over with before it changes the file.
Result<std::vector<std::string>> Engine::Impl::ContainerSids(int32_t container_id) {
  if (auto found = container_sids_.find(container_id); found != container_sids_.end()) return found->second;
  std::vector<std::string> sids;
  if (aces_ != nullptr) {
    int c_object = ColumnIndex(*aces_, u"ObjectId");
    int c_sid = ColumnIndex(*aces_, u"SID");
    if (c_object >= 0 && c_sid >= 0) {
      RETURN_IF_ERROR(ForEachRow(*aces_, [&](uint32_t, uint8_t, const std::vector<Cell>& cells) -> Status {
        if (cells[c_object].null || cells[c_sid].null) return Status::Ok();
        Value id = DecodeFixedValue(aces_->def.columns[c_object],
                                    reinterpret_cast<const uint8_t*>(cells[c_object].bytes.data()));
        if (std::get<int64_t>(id) != container_id) return Status::Ok();
        std::string sid(cells[c_sid].bytes);
        if (std::find(sids.begin(), sids.end(), sid) == sids.end()) sids.push_back(sid);
        return Status::Ok();
      }));
    }
  }
  container_sids_[container_id] = sids;
  return sids;
}

namespace {

// Translates one declared column and checks its limits. The position of the column inside a row is
// not set here: AssignColumnLayout does that once all columns are known.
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
      // A size of 0 means none was declared and gives the longest Text. The stored length is in
      // bytes, two for each character, so a Text of 50 gets a length of 100; InsertRow halves it
      // again when it checks a value.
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
      // Here too 0 means the maximum, but the length is stored as declared, since it already
      // counts bytes.
      int size = d.type.size == 0 ? static_cast<int>(f::kMaxBinaryBytes) : d.type.size;
      if (size < 1 || size > static_cast<int>(f::kMaxBinaryBytes)) {
        return Status(StatusCode::kLimitExceeded, "The Binary column " + quoted + " is declared with " +
                                                      std::to_string(size) + " bytes; Binary holds 1 to 255.");
      }
      c.length = static_cast<uint16_t>(size);
      break;
    }
    case ColumnType::kNumeric: {
      // An undeclared precision becomes 18. A precision of 10 with scale 2 is stored as the bytes
      // 10, 2, 0, 0, while precision 2 with scale 3 is refused because the scale exceeds it.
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
        // The lowest 32-bit number is excluded because CreateTableStatement stores the seed minus
        // one. A seed of -2147483647 is stored as -2147483648, which still fits; one lower would
        // not.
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

// Names, columns, defaults, keys, relationships and the page budget are all checked before
// SetUpTable makes the first change. A statement refused up to that point leaves no table behind,
// so a new check belongs above that call.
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
  if (CatalogHasTableName(name, *name_key)) {
    return Status(StatusCode::kAlreadyExists, "A table named '" + s.table + "' already exists.",
                  StatusContext{s.table, "", -1, -1});
  }

  TableDef def;
  def.table_type = f::kTableTypeUser;
  int autonumber_column = -1;
  std::vector<sql::TypeSpec> specs;
  std::vector<bool> not_null;
  std::vector<std::u16string> folded_columns;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const sql::ColumnDef& d = s.columns[i];
    std::u16string cname;
    Status named = CheckName("column", d.name, &cname);
    if (!named.ok()) return named.WithTable(s.table);
    std::u16string folded = FoldName(cname);
    if (std::find(folded_columns.begin(), folded_columns.end(), folded) != folded_columns.end()) {
      return Status(StatusCode::kAlreadyExists, "The column name '" + d.name + "' appears twice.",
                    StatusContext{s.table, d.name, -1, -1});
    }
    folded_columns.push_back(folded);
    // A new table numbers its columns in declaration order, so position and number agree here.
    // Elsewhere they must be kept apart, because tables read from a file need not have that order.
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
  // The layout depends on all columns together, so it comes after the loop. The type specs are
  // taken from the finished columns, and the defaults below are converted against those specs.
  AssignColumnLayout(&def);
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
    // The default is converted for its column's type now, so one that does not fit fails the
    // CREATE TABLE and not some later INSERT.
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
  // The flag in each pair marks the primary key. The pointers refer into the statement s, which
  // outlives the list.
  if (s.primary_key) keys.push_back({&*s.primary_key, true});
  for (const auto& k : s.unique_keys) keys.push_back({&k, false});
  if (keys.size() > f::kMaxIndexes) {
    return Status(StatusCode::kLimitExceeded, "A table holds at most 32 indexes.", StatusContext{s.table, "", -1, -1});
  }
  std::vector<std::u16string> index_names;
  int unique_number = 0;
  for (const auto& [key, primary] : keys) {
    std::u16string iname;
    if (key->name.empty()) {
      // The counter moves on only for unnamed unique keys: an unnamed key, one named ux and
      // another unnamed one become UniqueKey1, ux and UniqueKey2. A generated name that equals a
      // given one is caught by the comparison below.
      iname = primary ? u"PrimaryKey" : u"UniqueKey" + *Utf8ToUtf16(std::to_string(++unique_number));
    } else {
      Status named = CheckName("index", key->name, &iname);
      if (!named.ok()) return named.WithTable(s.table);
    }
    for (const auto& other : index_names) {
      if (FoldName(other) == FoldName(iname)) {
        return Status(StatusCode::kAlreadyExists, "The index name '" + Utf16ToUtf8(iname) + "' appears twice.",
                      StatusContext{s.table, "", -1, -1});
      }
    }
    index_names.push_back(iname);
    RealIndexInfo ri;
    std::vector<index::IndexColumn> cols;
    for (const std::string& cn : key->columns) {
      auto cn16 = Utf8ToUtf16(cn);
      int ci = -1;
      // A key column name that is not valid UTF-8 never enters the loop, so it ends up as -1 and
      // is reported as a column the table does not have.
      for (size_t i = 0; cn16 && i < def.columns.size(); ++i) {
        if (FoldName(def.columns[i].name) == FoldName(*cn16)) ci = static_cast<int>(i);
      }
      if (ci < 0) {
        return Status(StatusCode::kNotFound, "The key names the column '" + cn + "', which the table does not have.",
                      StatusContext{s.table, cn, -1, -1});
      }
      ri.columns.push_back({def.columns[ci].number, true});
      cols.push_back({def.columns[ci].type, true, def.columns[ci].scale(), def.columns[ci].number});
      // Primary key columns refuse NULL even if they were not declared so. SetUpTable receives
      // this same vector, and InsertRow enforces it.
      if (primary) not_null[ci] = true;
    }
    Status checked = index::CheckIndexColumns(cols);
    if (!checked.ok()) return checked.WithTable(s.table);
    ri.flags = primary ? index::kPrimaryKeyIndexFlags : index::kUniqueIndexFlags;
    LogicalIndexInfo li;
    li.name = iname;
    // Both numbers are read before the push_back calls below, so they equal the positions the new
    // entries are about to take.
    li.number = static_cast<uint32_t>(def.logical_indexes.size());
    li.real_index = static_cast<uint32_t>(def.real_indexes.size());
    li.type = primary ? f::kLogicalIndexPrimary : f::kLogicalIndexOrdinary;
    def.real_indexes.push_back(ri);
    def.logical_indexes.push_back(li);
  }

  // Relationships the new table references (possibly itself), checked against its definition.
  std::vector<RelationshipPlan> relationships;
  std::vector<std::u16string> relationship_names;
  // Each plan is given the relationship names already taken within this statement, as those are
  // not in the file yet. Nothing is applied here; the plans wait until the table exists.
  for (const sql::ForeignKeyDef& fk : s.foreign_keys) {
    auto plan = PlanRelationship(def, name, fk, relationship_names);
    if (!plan.ok()) return plan.status().WithTable(s.table);
    relationship_names.push_back(plan->name);
    relationships.push_back(std::move(plan).value());
  }

  // Inserting the catalog rows would prepare these system tables anyway. Doing it here makes a
  // catalog that cannot be extended an ordinary refusal, before the new table has taken pages.
  RETURN_IF_ERROR(PrepareForWrite(*objects_));
  if (aces_ != nullptr) RETURN_IF_ERROR(PrepareForWrite(*aces_));
  // Read ahead so that registering the table below cannot fail on them.
  RETURN_IF_ERROR(ContainerSids(f::kTablesContainerId).status());
  // A rough allowance: the definition's pages, 2 more, one for each index root, a margin of 8, and
  // 8 for each relationship. A one-page definition with two keys and one relationship comes to 1 +
  // 2 + 2 + 8 + 8 = 21.
  uint64_t pages = TableDefPageCount(SerializeTableDef(def).size()) + 2 + def.real_indexes.size() + 8 +
                   relationships.size() * 8;
  RETURN_IF_ERROR(CheckBudget(pages));

  // Everything below changes the file; a failure here is an I/O failure.
  auto created = SetUpTable(def, name, TablePlan{}, specs, not_null);
  if (!created.ok()) return Fail(created.status());
  Table* t = created.value();

  CatalogEntry entry;
  // The catalog id is the number of the table's first definition page, so it needs SetUpTable to
  // have run.
  entry.id = static_cast<int32_t>(t->tdef_page);
  entry.parent_id = f::kTablesContainerId;
  entry.name = name;
  entry.type = f::kObjectTypeTable;
  // Properties: the table's map first, then per column Required and DefaultValue. A table
  // without any keeps no blob.
  PropertyMaps properties;
  properties.Ensure(name, PropertyMap::kTableMap);
  for (size_t i = 0; i < s.columns.size(); ++i) {
    if (!s.columns[i].not_null && !defaults[i]) continue;
    PropertyMap& m = properties.Ensure(t->def.columns[i].name, PropertyMap::kColumnMap);
    if (s.columns[i].not_null) m.Set(BooleanProperty(kPropRequired, true));
    if (defaults[i]) m.Set(MemoProperty(kPropDefaultValue, defaults[i]->expression));
  }
  if (properties.HasEntries()) entry.properties = SerializeProperties(properties);
  // The maps are moved into the table only after the blob has been serialized from them on the
  // line before; the order must stay that way.
  t->properties = std::move(properties);
  t->defaults = std::move(defaults);
  Status registered = AddCatalogRow(std::move(entry));
  if (!registered.ok()) return Fail(registered);
  NoteCatalogTableName(name, *name_key);
  for (const RelationshipPlan& plan : relationships) {
    Status applied = ApplyRelationship(*t, plan);
    if (!applied.ok()) return Fail(applied);
  }
  // InsertRow leaves the indexes of the system tables dirty. They are written at the end of the
  // statement, so the new catalog entries do not have to wait for Close.
  Status written = WriteCatalogIndexes();
  if (!written.ok()) return Fail(written);
  return Status::Ok();
}

// Adds the object's row to the catalog table and to catalog_, then gives the object one access
// entry for each SID its container has. The SIDs are fetched first, so a failure to read them
// comes before any row is inserted.
Status Engine::Impl::AddCatalogRow(CatalogEntry entry) {
  ASSIGN_OR_RETURN(std::vector<std::string> sids, ContainerSids(entry.parent_id));
  // A new object takes over the owner of the database object. If the catalog has no such entry,
  // the owner passed in stays, and an empty one leaves the column NULL.
  for (const CatalogEntry& e : catalog_) {
    if (e.id == f::kDatabaseObjectId) entry.owner = e.owner;
  }
  double now = NowAsOleDate();
  std::vector<Value> row(objects_->def.columns.size(), NullValue{});
  // Columns are found by name, and one the system table lacks is passed over. Columns that are not
  // set here keep the NULL they started with.
  auto set = [&](const Table& table, std::vector<Value>& values, std::u16string_view column, Value v) {
    int i = ColumnIndex(table, column);
    if (i >= 0) values[i] = std::move(v);
  };
  set(*objects_, row, u"Id", static_cast<int64_t>(entry.id));
  set(*objects_, row, u"ParentId", static_cast<int64_t>(entry.parent_id));
  set(*objects_, row, u"Name", entry.name);
  set(*objects_, row, u"Type", static_cast<int64_t>(entry.type));
  set(*objects_, row, u"DateCreate", DateTimeValue{now});
  set(*objects_, row, u"DateUpdate", DateTimeValue{now});
  if (!entry.owner.empty()) set(*objects_, row, u"Owner", entry.owner);
  set(*objects_, row, u"Flags", static_cast<int64_t>(entry.flags));
  if (!entry.properties.empty()) set(*objects_, row, u"LvProp", entry.properties);
  RETURN_IF_ERROR(InsertRow(*objects_, row));
  entry.row_ref = objects_->last_row_ref;
  // The id is copied out because the next line moves the entry into catalog_, and the access
  // entries below still need it.
  int32_t id = entry.id;
  catalog_.push_back(std::move(entry));

  if (aces_ != nullptr) {
    for (const std::string& sid : sids) {
      std::vector<Value> ace(aces_->def.columns.size(), NullValue{});
      set(*aces_, ace, u"ObjectId", static_cast<int64_t>(id));
      set(*aces_, ace, u"SID", sid);
      set(*aces_, ace, u"ACM", static_cast<int64_t>(f::kAceFullAccess));
      set(*aces_, ace, u"FInheritable", false);
      RETURN_IF_ERROR(InsertRow(*aces_, ace));
    }
  }
  return Status::Ok();
}

Status Engine::Impl::WriteCatalogIndexes() {
  // A system table that is not present is a null pointer and is skipped. These trees go through
  // WriteCatalogIndex, which has the entries InsertRow noted for system tables, and not through
  // WriteIndex.
  for (Table* system : {objects_, aces_, relationships_}) {
    if (system == nullptr) continue;
    for (size_t k = 0; k < system->indexes.size(); ++k) {
      if (system->indexes[k].dirty) RETURN_IF_ERROR(WriteCatalogIndex(*system, k));
    }
  }
  return Status::Ok();
}

// Gathers the keys of all existing rows before the file is changed, so a failing row leaves the
// table as it was. If a row holds text the index cannot order, the statement still succeeds: no
// index is made and the reason is added to declined_.
Status Engine::Impl::CreateIndexStatement(const sql::CreateIndex& s) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(s.table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + s.table + "' does not exist.");
  RETURN_IF_ERROR(PrepareForWrite(*t));
  std::u16string iname;
  Status named = CheckName("index", s.index, &iname);
  if (!named.ok()) return named.WithTable(t->name);
  for (const auto& li : t->def.logical_indexes) {
    if (FoldName(li.name) == FoldName(iname)) {
      return Status(StatusCode::kAlreadyExists, "The table already has an index named '" + s.index + "'.",
                    StatusContext{t->name, "", -1, -1});
    }
    if (s.primary && li.type == f::kLogicalIndexPrimary) {
      return Status(StatusCode::kAlreadyExists, "The table already has a primary key.", StatusContext{t->name, "", -1, -1});
    }
  }
  if (t->def.real_indexes.size() >= f::kMaxIndexes) {
    return Status(StatusCode::kLimitExceeded, "A table holds at most 32 indexes.", StatusContext{t->name, "", -1, -1});
  }
  RealIndexInfo ri;
  std::vector<index::IndexColumn> cols;
  std::vector<int> column_indexes;
  for (size_t k = 0; k < s.columns.size(); ++k) {
    auto cn16 = Utf8ToUtf16(s.columns[k]);
    int ci = cn16 ? ColumnIndex(*t, *cn16) : -1;
    if (ci < 0) {
      return Status(StatusCode::kNotFound, "The table has no column '" + s.columns[k] + "'.",
                    StatusContext{t->name, s.columns[k], -1, -1});
    }
    // The descending list may be shorter than the column list; columns beyond its end are
    // ascending.
    bool ascending = !(k < s.descending.size() && s.descending[k]);
    const ColumnInfo& c = t->def.columns[ci];
    ri.columns.push_back({c.number, ascending});
    cols.push_back({c.type, ascending, c.scale(), c.number});
    column_indexes.push_back(ci);
  }
  Status checked = index::CheckIndexColumns(cols);
  if (!checked.ok()) return checked.WithTable(t->name);
  ri.flags = s.primary ? index::kPrimaryKeyIndexFlags : (s.unique ? index::kUniqueIndexFlags : index::kPlainIndexFlags);

  // Collect the keys of the rows already there. Only a plain index may sort them in runs: the
  // rows of a unique one were never vouched for.
  auto collector = NewCollector(cols, ri.flags, /*deferred=*/!s.unique && !s.primary);
  size_t entry_bytes = 0;
  std::string decline_reason;
  RETURN_IF_ERROR(ForEachRow(*t, [&](uint32_t page, uint8_t row, const std::vector<Cell>& cells) -> Status {
    // Returning an error would be the way to stop the scan, but declining is not an error, so the
    // remaining rows are passed over without being decoded into values.
    if (!decline_reason.empty()) return Status::Ok();
    ASSIGN_OR_RETURN(std::vector<Value> values, RowValues(*t, cells));
    std::vector<Value> by_number(t->def.max_columns);
    for (size_t i = 0; i < values.size(); ++i) by_number[t->def.columns[i].number] = std::move(values[i]);
    auto pending = collector->CheckRow(by_number);
    if (!pending.ok()) return pending.status().WithTable(t->name);
    if (pending->declined) {
      decline_reason = pending->decline_reason;
      return Status::Ok();
    }
    entry_bytes += pending->key.size() + 4;
    collector->Commit(std::move(pending).value(), page, row);
    return Status::Ok();
  }));
  if (!decline_reason.empty()) {
    declined_.push_back({t->name, s.index, decline_reason});
    return Status::Ok();
  }
  // Estimates the tree from the collected bytes at 3000 to a page, then adds 8 and the
  // definition's pages. With 60000 bytes and a one-page definition that is 20 + 8 + 1 = 29.
  RETURN_IF_ERROR(CheckBudget(entry_bytes / 3000 + 8 + t->tdef_pages.size()));

  LogicalIndexInfo li;
  li.name = iname;
  li.number = static_cast<uint32_t>(t->def.logical_indexes.size());
  li.real_index = static_cast<uint32_t>(t->def.real_indexes.size());
  li.type = s.primary ? f::kLogicalIndexPrimary : f::kLogicalIndexOrdinary;

  auto map = NewMap();
  if (!map.ok()) return Fail(map.status());
  ri.usage_map = map.value()->ref;
  // The state is not marked dirty, since WriteIndex is called for it directly below and its bytes
  // never enter pending_index_bytes_.
  IndexState ix;
  ix.map = std::move(map).value();
  ix.collector = std::move(collector);
  ix.entry_bytes = entry_bytes;
  // The real index and its state are appended together, so the last position in t->indexes is also
  // the right one in real_indexes when WriteIndex is called.
  t->def.real_indexes.push_back(ri);
  t->def.logical_indexes.push_back(li);
  t->indexes.push_back(std::move(ix));
  if (s.primary) {
    // From now on InsertRow refuses NULL in these columns, as it does for a primary key declared
    // with the table.
    for (int ci : column_indexes) t->not_null[ci] = true;
  }
  // The definition first, so the index's root and key count land in the new definition.
  Status written = RewriteTdef(*t);
  if (written.ok()) written = WriteIndex(*t, t->indexes.size() - 1);
  if (!written.ok()) return Fail(written);
  return Status::Ok();
}

// Returns, for each value in the statement's order, the position of its column. Without a column
// list that is all columns by column number, which may differ from their positions.
Result<std::vector<int>> Engine::Impl::ResolveInsertColumns(Table& t, const std::vector<std::string>* columns) {
  if (columns == nullptr) {
    std::vector<int>& targets = t.all_insert_targets;
    // The full list is built once and kept. It counts as current while its length matches the
    // number of columns.
    if (targets.size() != t.def.columns.size()) {
      targets.clear();
      for (size_t i = 0; i < t.def.columns.size(); ++i) targets.push_back(static_cast<int>(i));
      std::sort(targets.begin(), targets.end(),
                [&t](int a, int b) { return t.def.columns[a].number < t.def.columns[b].number; });
    }
    return targets;
  }
  // Repeated inserts with the same column list skip the name lookups. The comparison is on the
  // exact strings, so a different spelling of the same names simply resolves again.
  if (!t.last_insert_targets.empty() && *columns == t.last_insert_columns) return t.last_insert_targets;
  std::vector<int> targets;
  for (const std::string& name : *columns) {
    auto name16 = Utf8ToUtf16(name);
    int ci = name16 ? ColumnIndex(t, *name16) : -1;
    if (ci < 0) {
      return Status(StatusCode::kNotFound, "The table '" + t.name + "' has no column '" + name + "'.",
                    StatusContext{t.name, name, -1, -1});
    }
    if (std::find(targets.begin(), targets.end(), ci) != targets.end()) {
      return Status(StatusCode::kInvalidArgument, "The column '" + name + "' is named twice.",
                    StatusContext{t.name, name, -1, -1});
    }
    targets.push_back(ci);
  }
  // Stored only after all names were found and none was repeated, so a list that failed cannot be
  // answered from the cache later.
  t.last_insert_columns = *columns;
  t.last_insert_targets = targets;
  return targets;
}

Status Engine::Impl::InsertValues(std::string_view table, const std::vector<std::string>* columns,
                                  std::vector<Value> values) {
  // Clears what an earlier statement left, so that after this one last_duplicate_ cannot describe
  // an older failure.
  if (last_duplicate_.has_value()) last_duplicate_.reset();
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  // Catches a table already found unwritable before any work on the values. A table not yet
  // prepared passes here and is examined in InsertRow.
  if (!t->unwritable.ok()) return t->unwritable;
  ASSIGN_OR_RETURN(std::vector<int> targets, ResolveInsertColumns(*t, columns));
  if (targets.size() != values.size()) {
    return Status(StatusCode::kInvalidArgument,
                  "The statement gives " + std::to_string(values.size()) + " values for " +
                      std::to_string(targets.size()) + " columns.",
                  StatusContext{t->name, "", -1, -1});
  }
  // Starts with NULL in all columns, so those the statement leaves out are NULL unless
  // ApplyDefaults fills them. The values are not converted on this path; InsertRow refuses one
  // whose type does not match.
  std::vector<Value> row(t->def.columns.size(), NullValue{});
  for (size_t k = 0; k < targets.size(); ++k) row[targets[k]] = std::move(values[k]);
  ApplyDefaults(*t, targets, row);
  return InsertRow(*t, row);
}

Status Engine::Impl::InsertStatement(const sql::Insert& s) {
  if (last_duplicate_.has_value()) last_duplicate_.reset();
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(s.table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + s.table + "' does not exist.");
  if (!t->unwritable.ok()) return t->unwritable;
  // Resolve the columns first so the literals are converted for their own column's type.
  ASSIGN_OR_RETURN(std::vector<int> targets, ResolveInsertColumns(*t, s.columns ? &*s.columns : nullptr));
  if (targets.size() != s.values.size()) {
    return Status(StatusCode::kInvalidArgument,
                  "The statement gives " + std::to_string(s.values.size()) + " values for " +
                      std::to_string(targets.size()) + " columns.",
                  StatusContext{t->name, "", -1, -1});
  }
  std::vector<Value> row(t->def.columns.size(), NullValue{});
  for (size_t k = 0; k < targets.size(); ++k) {
    // The specs are indexed by column position, as targets is, so each literal is converted for
    // the column it goes to and not for its place in the statement.
    auto v = sql::ConvertLiteral(s.values[k], t->specs[targets[k]]);
    if (!v.ok()) return v.status().WithColumn(Utf16ToUtf8(t->def.columns[targets[k]].name)).WithTable(t->name);
    row[targets[k]] = std::move(v).value();
  }
  ApplyDefaults(*t, targets, row);
  return InsertRow(*t, row);
}

// Fills only columns the statement did not name. A column given an explicit NULL is among the
// targets and keeps it.
void Engine::Impl::ApplyDefaults(Table& t, const std::vector<int>& targets, std::vector<Value>& row) const {
  // The targets contain no repeats, so as many targets as columns means that each column was named
  // and no default can apply.
  if (targets.size() == row.size()) return;
  for (size_t i = 0; i < t.defaults.size(); ++i) {
    const auto& d = t.defaults[i];
    if (!d || std::find(targets.begin(), targets.end(), static_cast<int>(i)) != targets.end()) continue;
    switch (d->kind) {
      case sql::DefaultSpec::Kind::kLiteral:
      case sql::DefaultSpec::Kind::kDate:
        row[i] = d->value;
        break;
      case sql::DefaultSpec::Kind::kNow:
        // Evaluated for each inserted row, so rows inserted at different moments get different
        // times.
        row[i] = DateTimeValue{NowAsOleDate()};
        break;
      case sql::DefaultSpec::Kind::kToday: {
        double now = NowAsOleDate();
        // In an OLE date the whole part is the day and the fraction is the time of day, counted
        // forward even for negative dates. Dropping the time therefore means rounding toward zero:
        // 45000.75 gives 45000, and -1.25 gives -1, where floor would give -2, the day before.
        row[i] = DateTimeValue{now >= 0 ? std::floor(now) : std::ceil(now)};
        break;
      }
    }
  }
}

// Writes the remaining indexes, flushes and syncs, each step only if the one before succeeded, and
// returns the first error. A second call does nothing and returns OK, so the result of the first
// call is the one to check.
Status Engine::Impl::Close() {
  if (closed_) return Status::Ok();
  // If an earlier write failed, that error is returned and nothing more is written.
  Status result = write_error_;
  if (result.ok()) {
    result = FinishIndexes();
    if (!result.ok()) result = Fail(result);
  }
  if (result.ok()) result = Flush();
  if (result.ok()) {
    // The sync comes after the flush because it can only make durable what has already been
    // written to the file.
    Status synced = file_->Sync();
    if (!synced.ok()) result = Fail(synced);
  }
  // From here on the steps run after a failure too, so the file is released in either case. The
  // reserve must be released while file_ still exists.
  file_->ReleaseReserve();
  closed_ = true;
  cache_.clear();
  file_.reset();
  return result;
}

}  // namespace rowvane::target
