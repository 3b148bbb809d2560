// Table definitions: layout of columns, serialization of the TDEF stream and its parsing.
#include "target/table_def.h"

#include <algorithm>
#include <cstring>

#include "target/encoding.h"

namespace rowvane::target {
namespace f = format;

// Converts a table definition between a TableDef and its byte stream, and cuts that stream into
// pages. For a newly built definition AssignColumnLayout has to run first, since SerializeTableDef
// writes flags, offsets and max_columns as it finds them. SplitTableDef then spreads the stream
// over linked pages, their number given by TableDefPageCount, and TableDefStreamPosition tells
// where a stream offset lands. ParseTableDef reads a joined stream back, section by section in the
// order SerializeTableDef writes, so a change to one must be mirrored in the other.
uint16_t FixedTypeLength(ColumnType type) {
  const ColumnTypeFacts* facts = FactsOf(type);
  return facts != nullptr ? facts->fixed_size : 0;
}

uint16_t TableDef::VariableColumnCount() const {
  uint16_t n = 0;
  for (const auto& c : columns) n += c.IsFixed() ? 0 : 1;
  return n;
}

// Searches by the column's own number, which need not be its place in the vector. The pointer
// refers into columns, so it is invalid once that vector reallocates; null means no such column.
const ColumnInfo* TableDef::ColumnByNumber(uint16_t number) const {
  for (const auto& c : columns) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// Takes the furthest end of a fixed value, as columns need not be stored in offset order. Values
// of 4 bytes at offset 0 and 8 bytes at offset 4 give 12; without fixed columns the result is 0.
size_t TableDef::FixedAreaSize() const {
  size_t end = 0;
  for (const auto& c : columns) {
    if (c.IsFixed() && c.type != ColumnType::kBoolean) {
      end = std::max<size_t>(end, c.fixed_offset + FixedTypeLength(c.type));
    }
  }
  return end;
}

// Lays columns out by ascending number while leaving their order in def->columns alone. With
// number 0 fixed at 4 bytes, 1 variable and 2 fixed at 8 bytes, the fixed offsets are 0, 0 and 4,
// the var_index values 0, 0 and 1, and max_columns is 3.
void AssignColumnLayout(TableDef* def) {
  std::vector<ColumnInfo*> by_number;
  for (auto& c : def->columns) by_number.push_back(&c);
  std::sort(by_number.begin(), by_number.end(),
            [](const ColumnInfo* a, const ColumnInfo* b) { return a->number < b->number; });
  uint16_t var_count = 0;
  uint16_t offset = 0;
  uint16_t max_number = 0;
  for (ColumnInfo* c : by_number) {
    max_number = std::max<uint16_t>(max_number, static_cast<uint16_t>(c->number + 1));
    if (IsVariableType(c->type)) {
      c->flags &= static_cast<uint8_t>(~f::kColumnFlagFixed);
      c->var_index = var_count++;
      c->fixed_offset = 0;
    } else {
      c->flags |= f::kColumnFlagFixed;
      // A fixed column records how many variable columns precede it by number, without using up an
      // index.
      c->var_index = var_count;
      c->length = FixedTypeLength(c->type);
      // Booleans take no room in the fixed area, so offset does not advance for them.
      if (c->type == ColumnType::kBoolean) {
        c->fixed_offset = 0;
      } else {
        c->fixed_offset = offset;
        offset = static_cast<uint16_t>(offset + c->length);
      }
    }
  }
  // One more than the highest number, not the count of columns: numbers 0 and 4 give 5.
  // ParseTableDef rejects a column whose number is not below it.
  def->max_columns = max_number;
}

namespace {

// The prefix counts bytes, not characters: a two-letter name is written with length 4. The byte
// count has to fit in 16 bits.
void AppendName(std::string* out, std::u16string_view name) {
  std::string bytes = Utf16Bytes(name);
  AppendU16(out, static_cast<uint16_t>(bytes.size()));
  out->append(bytes);
}

void AppendBytes(std::string* out, const uint8_t* p, size_t n) {
  out->append(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// Builds the stream by appending sections in a fixed order, and fills offsets, when given, with
// the stream positions where the real index slots and the real index definitions begin.
std::string SerializeTableDef(const TableDef& def, TableDefOffsets* offsets) {
  std::string s(f::kTdefHeaderSize, '\0');
  auto* h = reinterpret_cast<uint8_t*>(s.data());
  h[0] = f::kPageTableDef;
  h[1] = 0x01;
  PutU32(h + f::kTdefMagic, f::kMagic1625);
  PutU32(h + f::kTdefRowCount, def.row_count);
  PutU32(h + f::kTdefAutoNumber, def.autonumber);
  h[f::kTdefFlagByte] = 0x01;
  h[f::kTdefTableType] = def.table_type;
  PutU16(h + f::kTdefMaxColumns, def.max_columns);
  PutU16(h + f::kTdefVarColumns, def.VariableColumnCount());
  PutU16(h + f::kTdefColumns, static_cast<uint16_t>(def.columns.size()));
  PutU32(h + f::kTdefLogicalIndexes, static_cast<uint32_t>(def.logical_indexes.size()));
  PutU32(h + f::kTdefRealIndexes, static_cast<uint32_t>(def.real_indexes.size()));
  PutU32(h + f::kTdefOwnedMap, def.owned_map);
  PutU32(h + f::kTdefFreeMap, def.free_map);

  TableDefOffsets local;
  local.real_index_slots = s.size();
  // Each slot is three 32-bit words; the parser reads back the first two.
  for (const auto& ri : def.real_indexes) {
    AppendU32(&s, ri.slot_unknown);
    AppendU32(&s, ri.distinct_keys);
    AppendU32(&s, 0);
  }
  for (const auto& c : def.columns) {
    uint8_t d[f::kColumnSize] = {};
    d[f::kColumnType] = static_cast<uint8_t>(c.type);
    PutU32(d + f::kColumnMagic, f::kMagic1625);
    PutU16(d + f::kColumnNumber, c.number);
    PutU16(d + f::kColumnVarIndex, c.var_index);
    PutU16(d + f::kColumnMisc, c.misc);
    std::memcpy(d + f::kColumnSortOrder, c.type_bytes.data(), 4);
    d[f::kColumnFlags] = c.flags;
    d[f::kColumnExtraFlags] = c.extra_flags;
    PutU16(d + f::kColumnFixedOffset, c.fixed_offset);
    PutU16(d + f::kColumnLength, c.length);
    AppendBytes(&s, d, sizeof d);
  }
  for (const auto& c : def.columns) AppendName(&s, c.name);
  local.real_index_defs = s.size();
  for (const auto& ri : def.real_indexes) {
    uint8_t d[f::kRealIndexSize] = {};
    PutU32(d, f::kRealIndexMagic);
    // Every slot is written, used or not. Slot k takes three bytes at 3 * k, so slot 2 starts 6
    // bytes in: a 16-bit column number, then the order byte. Number 0xFFFF marks an unused slot,
    // whose order byte is kept from parsing so that it survives a rewrite.
    for (size_t k = 0; k < f::kRealIndexColumnSlots; ++k) {
      uint8_t* slot = d + f::kRealIndexColumns + 3 * k;
      if (k < ri.columns.size()) {
        PutU16(slot, ri.columns[k].number);
        slot[2] = ri.columns[k].ascending ? 0x01 : 0x00;
      } else {
        PutU16(slot, 0xFFFF);
        slot[2] = ri.unused_slot_order[k];
      }
    }
    PutU32(d + f::kRealIndexUsageMap, ri.usage_map);
    PutU32(d + f::kRealIndexRootPage, ri.root_page);
    std::memcpy(d + 42, ri.unknown42.data(), 4);
    d[f::kRealIndexFlags] = ri.flags;
    AppendBytes(&s, d, sizeof d);
  }
  for (const auto& li : def.logical_indexes) {
    uint8_t d[f::kLogicalIndexSize] = {};
    PutU32(d, f::kMagic1625);
    PutU32(d + f::kLogicalIndexNumber, li.number);
    PutU32(d + f::kLogicalIndexReal, li.real_index);
    std::memcpy(d + 12, li.relation.data(), li.relation.size());
    d[f::kLogicalIndexType] = li.type;
    AppendBytes(&s, d, sizeof d);
  }
  for (const auto& li : def.logical_indexes) AppendName(&s, li.name);
  // One entry per long-value column, tied to it by number. No count is stored, so the 0xFFFF
  // written after the loop is what ends the list for the parser.
  for (const auto& c : def.columns) {
    if (!c.IsLongValue()) continue;
    AppendU16(&s, c.number);
    AppendU32(&s, c.lv_owned_map);
    AppendU32(&s, c.lv_free_map);
  }
  s.push_back('\xFF');
  s.push_back('\xFF');
  // The length is known only now and includes the header and the end marker. The pointer is taken
  // afresh because the appends may have moved the string's buffer, leaving h dangling.
  PutU32(reinterpret_cast<uint8_t*>(s.data()) + f::kTdefLength, static_cast<uint32_t>(s.size()));
  if (offsets != nullptr) *offsets = local;
  return s;
}

namespace {

// A cursor over the stream. Take does no bounds check, so each call must be covered by an earlier
// Has; the pointers it returns refer to the viewed bytes and live no longer than they do.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool Has(size_t n) const { return pos_ + n <= s_.size(); }
  const uint8_t* Take(size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(s_.data()) + pos_;
    pos_ += n;
    return p;
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

Status Corrupt(const std::string& what) {
  return Status(StatusCode::kCorruption, "The table definition is damaged: " + what + ".");
}

// Reads what AppendName writes. An odd byte length cannot hold whole UTF-16 units and is refused;
// the bytes are joined low first, so 0x41 0x00 becomes U+0041.
bool ReadName(Reader* r, std::u16string* out) {
  if (!r->Has(2)) return false;
  uint16_t len = GetU16(r->Take(2));
  if (len % 2 != 0 || !r->Has(len)) return false;
  const uint8_t* p = r->Take(len);
  out->clear();
  for (size_t i = 0; i < len; i += 2) out->push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  return true;
}

}  // namespace

Result<TableDef> ParseTableDef(std::string_view stream, TableDefOffsets* offsets) {
  if (stream.size() < f::kTdefHeaderSize) return Corrupt("too short");
  const auto* h = reinterpret_cast<const uint8_t*>(stream.data());
  if (h[0] != f::kPageTableDef) return Corrupt("wrong page type");
  uint32_t len = GetU32(h + f::kTdefLength);
  if (len < f::kTdefHeaderSize || len > stream.size()) return Corrupt("bad length");
  // The stream may be longer than the definition, for example by the padding of its last page.
  // Cutting it here makes every later Has check against the stated length.
  stream = stream.substr(0, len);
  TableDef def;
  def.row_count = GetU32(h + f::kTdefRowCount);
  def.autonumber = GetU32(h + f::kTdefAutoNumber);
  def.table_type = h[f::kTdefTableType];
  def.max_columns = GetU16(h + f::kTdefMaxColumns);
  uint16_t columns = GetU16(h + f::kTdefColumns);
  uint32_t logical = GetU32(h + f::kTdefLogicalIndexes);
  uint32_t real = GetU32(h + f::kTdefRealIndexes);
  def.owned_map = GetU32(h + f::kTdefOwnedMap);
  def.free_map = GetU32(h + f::kTdefFreeMap);
  // Bounds the resizes and the size products below before a damaged count can inflate them. The
  // column count needs no such limit, being only 16 bits wide.
  if (real > 1000 || logical > 1000) return Corrupt("index count out of range");

  Reader r(stream);
  r.Take(f::kTdefHeaderSize);
  TableDefOffsets local;
  local.real_index_slots = r.pos();
  if (!r.Has(real * f::kRealIndexSlotSize)) return Corrupt("truncated index slots");
  // Sized once here, because a real index is filled from two sections: its slot now, its columns
  // and pages after the column names.
  def.real_indexes.resize(real);
  for (auto& ri : def.real_indexes) {
    const uint8_t* p = r.Take(f::kRealIndexSlotSize);
    ri.slot_unknown = GetU32(p);
    ri.distinct_keys = GetU32(p + 4);
  }
  if (!r.Has(static_cast<size_t>(columns) * f::kColumnSize)) return Corrupt("truncated columns");
  def.columns.resize(columns);
  for (auto& c : def.columns) {
    const uint8_t* d = r.Take(f::kColumnSize);
    c.type = static_cast<ColumnType>(d[f::kColumnType]);
    c.number = GetU16(d + f::kColumnNumber);
    c.var_index = GetU16(d + f::kColumnVarIndex);
    c.misc = GetU16(d + f::kColumnMisc);
    std::memcpy(c.type_bytes.data(), d + f::kColumnSortOrder, 4);
    c.flags = d[f::kColumnFlags];
    c.extra_flags = d[f::kColumnExtraFlags];
    c.fixed_offset = GetU16(d + f::kColumnFixedOffset);
    c.length = GetU16(d + f::kColumnLength);
  }
  for (auto& c : def.columns) {
    if (!ReadName(&r, &c.name)) return Corrupt("truncated column names");
  }
  local.real_index_defs = r.pos();
  if (!r.Has(real * f::kRealIndexSize)) return Corrupt("truncated index definitions");
  for (auto& ri : def.real_indexes) {
    const uint8_t* d = r.Take(f::kRealIndexSize);
    for (size_t k = 0; k < f::kRealIndexColumnSlots; ++k) {
      const uint8_t* slot = d + f::kRealIndexColumns + 3 * k;
      uint16_t number = GetU16(slot);
      if (number == 0xFFFF) {
        ri.unused_slot_order[k] = slot[2];
        continue;
      }
      ri.columns.push_back({number, (slot[2] & 0x01) != 0});
    }
    ri.usage_map = GetU32(d + f::kRealIndexUsageMap);
    ri.root_page = GetU32(d + f::kRealIndexRootPage);
    std::memcpy(ri.unknown42.data(), d + 42, 4);
    ri.flags = d[f::kRealIndexFlags];
  }
  if (!r.Has(logical * f::kLogicalIndexSize)) return Corrupt("truncated logical indexes");
  def.logical_indexes.resize(logical);
  for (auto& li : def.logical_indexes) {
    const uint8_t* d = r.Take(f::kLogicalIndexSize);
    li.number = GetU32(d + f::kLogicalIndexNumber);
    li.real_index = GetU32(d + f::kLogicalIndexReal);
    std::memcpy(li.relation.data(), d + 12, li.relation.size());
    li.type = d[f::kLogicalIndexType];
  }
  for (auto& li : def.logical_indexes) {
    if (!ReadName(&r, &li.name)) return Corrupt("truncated index names");
  }
  // Also ends when fewer than two bytes remain, so a missing end marker is accepted. An entry
  // whose number matches no column is ignored.
  while (r.Has(2)) {
    uint16_t number = GetU16(r.Take(2));
    if (number == 0xFFFF) break;
    if (!r.Has(8)) return Corrupt("truncated long-value maps");
    const uint8_t* p = r.Take(8);
    for (auto& c : def.columns) {
      if (c.number == number) {
        c.lv_owned_map = GetU32(p);
        c.lv_free_map = GetU32(p + 4);
      }
    }
  }
  for (const auto& c : def.columns) {
    if (c.number >= def.max_columns) return Corrupt("column number out of range");
    // Rows are read by the flag and values by the type: a fixed type stored in the variable
    // area (or the reverse) would have its value read past its bytes. Booleans live in the
    // null mask either way; types this engine does not know are never decoded.
    const bool known = FixedTypeLength(c.type) != 0 || IsVariableType(c.type);
    // Equality means a mismatch: a text column flagged fixed compares true with true and is
    // refused, while one flagged variable compares false with true and passes.
    if (known && c.type != ColumnType::kBoolean && c.IsFixed() == IsVariableType(c.type)) {
      return Corrupt("a column stored as its type cannot be");
    }
  }
  for (const auto& li : def.logical_indexes) {
    if (li.real_index >= def.real_indexes.size()) return Corrupt("an index names a real index that is not there");
  }
  if (offsets != nullptr) *offsets = local;
  return def;
}

// The first page holds kPageSize bytes of the stream, each further page one payload, rounded up.
// One byte over a page needs 2 pages, and so does one page plus exactly one payload.
size_t TableDefPageCount(size_t stream_size) {
  if (stream_size <= f::kPageSize) return 1;
  return 1 + (stream_size - f::kPageSize + f::kTdefContinuationPayload - 1) /
                 f::kTdefContinuationPayload;
}

// Returns the page's index in the chain and the byte offset inside that page. Offset kPageSize is
// the first byte of page 1, just behind its page header.
std::pair<size_t, size_t> TableDefStreamPosition(size_t stream_offset) {
  if (stream_offset < f::kPageSize) return {0, stream_offset};
  size_t rest = stream_offset - f::kPageSize;
  return {1 + rest / f::kTdefContinuationPayload,
          f::kTdefPageHeaderSize + rest % f::kTdefContinuationPayload};
}

// The caller supplies the page numbers in chain order, as many as TableDefPageCount gives for this
// stream; with fewer, the tail would not be copied.
std::vector<std::array<uint8_t, f::kPageSize>> SplitTableDef(std::string_view stream,
                                                             const std::vector<uint32_t>& pages) {
  std::vector<std::array<uint8_t, f::kPageSize>> out(pages.size());
  size_t pos = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    auto& page = out[i];
    page.fill(0);
    size_t start = 0;
    // Page 0 gets no header of its own because the stream already begins with one. Later pages
    // need theirs before the payload.
    if (i > 0) {
      page[0] = f::kPageTableDef;
      page[1] = 0x01;
      start = f::kTdefPageHeaderSize;
    }
    size_t n = std::min(f::kPageSize - start, stream.size() - pos);
    std::memcpy(page.data() + start, stream.data() + pos, n);
    pos += n;
    // Written after the copy, since on page 0 the copied bytes cover this field. The last page
    // links to 0.
    PutU32(page.data() + f::kTdefNextPage, i + 1 < pages.size() ? pages[i + 1] : 0);
    size_t unused = f::kPageSize - start - n;
    PutU16(page.data() + f::kTdefFreeSpace,
           static_cast<uint16_t>(unused > f::kTdefPageHeaderSize ? unused - f::kTdefPageHeaderSize : 0));
  }
  return out;
}

}  // namespace rowvane::target
