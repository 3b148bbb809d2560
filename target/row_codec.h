// Row encoding: the byte image of one table row (fixed area, variable area, offset table and
// null mask) from per-column cells, its decoding, and the fixed-width value encodings.
#ifndef ROWVANE_TARGET_ROW_CODEC_H_
#define ROWVANE_TARGET_ROW_CODEC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/table_def.h"
#include "target/value.h"

namespace rowvane::target {

// One column's part of a row, as stored.
struct Cell {
  bool null = true;
  bool flag = false;        // Boolean columns: the value (stored in the null mask)
  std::string_view bytes;   // fixed columns: exactly the column width; variable: stored bytes
};

// What encoding needs to know about a table, computed once per definition.
struct RowLayout {
  uint16_t column_count = 0;       // the table's column count ever used
  size_t fixed_size = 0;
  std::vector<size_t> var_slots;   // slot -> index into TableDef::columns
  size_t null_mask_bytes = 0;
};
RowLayout MakeRowLayout(const TableDef& def);

// Size of the encoded row; `cells` is indexed like TableDef::columns.
size_t EncodedRowSize(const TableDef& def, const RowLayout& layout, const std::vector<Cell>& cells);

// Encodes the row into `out` (replacing its contents).
void EncodeRow(const TableDef& def, const RowLayout& layout, const std::vector<Cell>& cells,
               std::string* out);

// Decodes a row into cells indexed like TableDef::columns (the views borrow `row`). Columns the
// row predates (number >= its column count) are NULL. kCorruption when offsets run outside it.
Result<std::vector<Cell>> DecodeRow(const TableDef& def, std::string_view row);

// Writes the fixed-width bytes of `value` for `column` into `out` (FixedTypeLength bytes).
// kTypeMismatch when the value's alternative does not belong to the column's type.
Status EncodeFixedValue(const ColumnInfo& column, const Value& value, uint8_t* out);

// The value of fixed-width bytes (the inverse of EncodeFixedValue).
Value DecodeFixedValue(const ColumnInfo& column, const uint8_t* bytes);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ROW_CODEC_H_
