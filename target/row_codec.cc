// Row encoding and decoding for Jet 4 rows, and the fixed-width value encodings.
#include "target/row_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "target/encoding.h"

namespace rowvane::target {
namespace f = format;

// Turns cells into Jet 4 row bytes and back, and converts single fixed-width values to and from
// their stored form. The layout built here from a table definition drives both EncodedRowSize and
// EncodeRow, which must agree on every byte. DecodeRow takes no layout: it reads the counts stored
// in the row itself and finds the tail by working backwards from the end. Cells run parallel to
// `def.columns`, while null bits go by column number and variable data by `var_index`.
RowLayout MakeRowLayout(const TableDef& def) {
  RowLayout layout;
  layout.column_count = def.max_columns;
  layout.fixed_size = def.FixedAreaSize();
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnInfo& c = def.columns[i];
    if (c.IsFixed()) continue;
    // Slots no column claims stay SIZE_MAX: with `var_index` values 0 and 2 only, slot 1 is a gap,
    // which EncodeRow still writes as an empty span so later slots keep their positions.
    if (layout.var_slots.size() <= c.var_index) layout.var_slots.resize(c.var_index + 1, SIZE_MAX);
    layout.var_slots[c.var_index] = i;
  }
  layout.null_mask_bytes = (layout.column_count + 7) / 8;
  return layout;
}

size_t EncodedRowSize(const TableDef& def, const RowLayout& layout, const std::vector<Cell>& cells) {
  size_t size = 2 + layout.fixed_size + layout.null_mask_bytes;
  // The 4 covers the end-of-data offset and the slot count, and each slot adds a 2-byte offset. A
  // fixed area of 8, a 1-byte mask and two slots holding 5 bytes give 2 + 8 + 1 + 8 + 5 = 24.
  if (!layout.var_slots.empty()) size += 4 + 2 * layout.var_slots.size();
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (!def.columns[i].IsFixed() && !cells[i].null) size += cells[i].bytes.size();
  }
  return std::max(size, f::kMinRowSize);
}

void EncodeRow(const TableDef& def, const RowLayout& layout, const std::vector<Cell>& cells,
               std::string* out) {
  out->assign(2 + layout.fixed_size, '\0');
  // `p` is valid only until the first append, which may reallocate, so the fixed area is filled
  // before any variable data is added.
  auto* p = reinterpret_cast<uint8_t*>(out->data());
  PutU16(p, layout.column_count);
  std::string mask(layout.null_mask_bytes, '\0');
  auto set_bit = [&mask](uint16_t n) { mask[n / 8] = static_cast<char>(mask[n / 8] | (1 << (n % 8))); };
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnInfo& c = def.columns[i];
    const Cell& cell = cells[i];
    // A boolean has no bytes in the row: its mask bit is the value itself, so a null boolean is
    // stored as false.
    if (c.type == ColumnType::kBoolean) {
      if (!cell.null && cell.flag) set_bit(c.number);
      continue;
    }
    if (cell.null) continue;
    set_bit(c.number);
    // A null fixed column leaves zeros in its place. The copy length comes from the cell, so the
    // cell must hold exactly the column's width.
    if (c.IsFixed()) std::memcpy(p + 2 + c.fixed_offset, cell.bytes.data(), cell.bytes.size());
  }
  if (!layout.var_slots.empty()) {
    std::vector<uint16_t> starts(layout.var_slots.size());
    for (size_t slot = 0; slot < layout.var_slots.size(); ++slot) {
      // Offsets count from the start of the row and are 16 bits wide. A null or gap slot gets the
      // same start as whatever follows it; the mask bit is what tells null from an empty value.
      starts[slot] = static_cast<uint16_t>(out->size());
      size_t i = layout.var_slots[slot];
      if (i != SIZE_MAX && !cells[i].null) out->append(cells[i].bytes);
    }
    AppendU16(out, static_cast<uint16_t>(out->size()));  // end of the variable data
    // Offsets go in reverse slot order. With a fixed area of 4, "abc" in slot 0 and null in slot
    // 1, the tail reads 9 (end), 9, 6, then the count 2.
    for (size_t slot = layout.var_slots.size(); slot-- > 0;) AppendU16(out, starts[slot]);
    AppendU16(out, static_cast<uint16_t>(layout.var_slots.size()));
  } else if (out->size() + mask.size() < f::kMinRowSize) {
    // The padding goes before the mask because DecodeRow locates the mask from the end of the row.
    out->append(f::kMinRowSize - out->size() - mask.size(), '\0');  // rows with variable columns are longer
  }
  out->append(mask);
}

Result<std::vector<Cell>> DecodeRow(const TableDef& def, std::string_view row) {
  auto corrupt = [] { return Status(StatusCode::kCorruption, "A row is damaged."); };
  if (row.size() < 2) return corrupt();
  const auto* p = reinterpret_cast<const uint8_t*>(row.data());
  uint16_t count = GetU16(p);
  size_t mask_bytes = (count + 7) / 8;
  if (row.size() < 2 + mask_bytes) return corrupt();
  const uint8_t* mask = p + row.size() - mask_bytes;
  // Column numbers at or past the row's own count read as unset, so a row written with fewer
  // columns yields null, or false for a boolean.
  auto bit = [&](uint16_t n) { return n < count && ((mask[n / 8] >> (n % 8)) & 1); };

  bool has_var = def.VariableColumnCount() > 0;
  uint16_t var_count = 0;
  size_t var_table_end = row.size() - mask_bytes;  // first byte after the offset table
  if (has_var) {
    if (var_table_end < 2) return corrupt();
    var_count = GetU16(p + var_table_end - 2);
    if (var_table_end < 4 + 2 * static_cast<size_t>(var_count)) return corrupt();
  }
  // Slot 0 sits just before the slot count and higher slots lie further back; the end-of-data
  // offset comes where slot `var_count` would be.
  auto var_offset = [&](size_t slot) { return GetU16(p + var_table_end - 4 - 2 * slot); };
  uint16_t eod = has_var ? GetU16(p + var_table_end - 4 - 2 * static_cast<size_t>(var_count)) : 0;

  std::vector<Cell> cells(def.columns.size());
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnInfo& c = def.columns[i];
    Cell& cell = cells[i];
    if (c.type == ColumnType::kBoolean) {
      cell.null = false;
      cell.flag = bit(c.number);
      continue;
    }
    if (!bit(c.number)) continue;
    if (c.IsFixed()) {
      size_t width = FixedTypeLength(c.type);
      size_t start = 2 + static_cast<size_t>(c.fixed_offset);
      if (start + width > row.size()) return corrupt();
      cell.null = false;
      cell.bytes = row.substr(start, width);
      continue;
    }
    // The row has fewer slots than the definition, so this column has no data here and its cell is
    // left as constructed.
    if (c.var_index >= var_count) continue;
    size_t start = var_offset(c.var_index);
    // A value ends where the next slot starts, and the last one ends at the end-of-data offset.
    size_t end = c.var_index + 1 < var_count ? var_offset(c.var_index + 1) : eod;
    if (start > end || end > row.size()) return corrupt();
    cell.null = false;
    cell.bytes = row.substr(start, end - start);
  }
  return cells;
}

namespace {

Status Mismatch(const ColumnInfo& c) {
  return Status(StatusCode::kTypeMismatch, "A value does not match the type of its column.",
                StatusContext{"", Utf16ToUtf8(c.name), -1, -1});
}

__extension__ typedef unsigned __int128 Uint128;

// 10^n as a 128-bit integer.
Uint128 Pow10(int n) {
  // 10^38 still fits in 128 bits, 10^39 does not. Zero gives 1.
  Uint128 v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

}  // namespace

// The value must hold the exact alternative for the column type; nothing is converted, and an
// integer for a double column is a mismatch. Each check comes before the first write, so `out` is
// untouched on failure. `out` needs room for the full width of the type.
Status EncodeFixedValue(const ColumnInfo& c, const Value& v, uint8_t* out) {
  switch (c.type) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: {
      const auto* i = std::get_if<int64_t>(&v);
      if (i == nullptr) return Mismatch(c);
      if (c.type == ColumnType::kByte) {
        // The casts keep only the low bits, so the value must already be within the column's
        // range.
        out[0] = static_cast<uint8_t>(*i);
      } else if (c.type == ColumnType::kInteger) {
        PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(*i)));
      } else {
        PutU32(out, static_cast<uint32_t>(static_cast<int32_t>(*i)));
      }
      return Status::Ok();
    }
    case ColumnType::kCurrency: {
      const auto* m = std::get_if<CurrencyValue>(&v);
      if (m == nullptr) return Mismatch(c);
      PutU64(out, static_cast<uint64_t>(m->ten_thousandths));
      return Status::Ok();
    }
    case ColumnType::kSingle: {
      const auto* d = std::get_if<double>(&v);
      if (d == nullptr) return Mismatch(c);
      float fv = static_cast<float>(*d);
      uint32_t bits;
      std::memcpy(&bits, &fv, 4);
      PutU32(out, bits);
      return Status::Ok();
    }
    case ColumnType::kDouble: {
      const auto* d = std::get_if<double>(&v);
      if (d == nullptr) return Mismatch(c);
      PutDouble(out, *d);
      return Status::Ok();
    }
    case ColumnType::kDateTime: {
      const auto* d = std::get_if<DateTimeValue>(&v);
      if (d == nullptr) return Mismatch(c);
      PutDouble(out, d->days);
      return Status::Ok();
    }
    case ColumnType::kGuid: {
      const auto* s = std::get_if<std::string>(&v);
      if (s == nullptr || s->size() != 16) return Mismatch(c);
      std::memcpy(out, s->data(), 16);
      return Status::Ok();
    }
    case ColumnType::kNumeric: {
      const auto* d = std::get_if<DecimalValue>(&v);
      if (d == nullptr) return Mismatch(c);
      Uint128 magnitude = d->magnitude;
      int scale = c.scale();
      // Brings the magnitude to the column's scale. 1.5 (15, scale 1) becomes 1500 at scale 3;
      // 1.239 becomes 123 at scale 2, since the division drops digits without rounding.
      if (d->scale < scale) {
        magnitude *= Pow10(scale - d->scale);
      } else if (d->scale > scale) {
        magnitude /= Pow10(d->scale - scale);
      }
      // The sign is tested after scaling, so -0.004 at scale 2 is stored as plain zero rather than
      // negative zero.
      out[0] = (d->negative && magnitude != 0) ? 0x80 : 0x00;
      // Four 32-bit little-endian words, most significant word first.
      for (int w = 0; w < 4; ++w) {
        uint32_t word = static_cast<uint32_t>(magnitude >> (32 * (3 - w)));
        PutU32(out + 1 + 4 * w, word);
      }
      return Status::Ok();
    }
    // Booleans end up here too, as their value lives in the row's null mask.
    default:
      return Mismatch(c);
  }
}

// Reads the type's full width from `p` without a bounds check; DecodeRow has already checked that
// width for the fixed cells it returns.
Value DecodeFixedValue(const ColumnInfo& c, const uint8_t* p) {
  switch (c.type) {
    case ColumnType::kByte:
      return static_cast<int64_t>(p[0]);
    case ColumnType::kInteger:
      // The signed cast restores negatives: 0xFFFE comes back as -2, not 65534.
      return static_cast<int64_t>(static_cast<int16_t>(GetU16(p)));
    case ColumnType::kLong:
      return static_cast<int64_t>(static_cast<int32_t>(GetU32(p)));
    case ColumnType::kCurrency:
      return CurrencyValue{static_cast<int64_t>(GetU64(p))};
    case ColumnType::kSingle: {
      uint32_t bits = GetU32(p);
      float fv;
      std::memcpy(&fv, &bits, 4);
      return static_cast<double>(fv);
    }
    case ColumnType::kDouble:
      return GetDouble(p);
    case ColumnType::kDateTime:
      return DateTimeValue{GetDouble(p)};
    case ColumnType::kGuid:
      return std::string(reinterpret_cast<const char*>(p), 16);
    case ColumnType::kNumeric: {
      DecimalValue d;
      d.negative = (p[0] & 0x80) != 0;
      for (int w = 0; w < 4; ++w) d.magnitude = (d.magnitude << 32) | GetU32(p + 1 + 4 * w);
      // The scale is not stored with the value, so the column must have the same scale as when the
      // value was encoded.
      d.scale = c.scale();
      return d;
    }
    default:
      return NullValue{};
  }
}

}  // namespace rowvane::target
