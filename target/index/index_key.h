// Index keys: the byte strings Jet 4 sorts index entries by, built from typed column values.
// Pure functions; the row pointer that follows a key inside an entry is added by index_pages.h.
#ifndef ROWVANE_TARGET_INDEX_INDEX_KEY_H_
#define ROWVANE_TARGET_INDEX_INDEX_KEY_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"
#include "target/column_type.h"
#include "target/value.h"

namespace rowvane::target::index {

// One column of an index, in index column order.
struct IndexColumn {
  ColumnType type = ColumnType::kLong;
  bool ascending = true;
  uint8_t scale = 0;           // Numeric only: the column's scale, so every key uses the same one
  uint16_t column_number = 0;  // used only by the row-based functions (EncodeRowKey)
};

// Checks an index definition against the format: 1 to 10 columns, no OLE column (Memo is
// allowed; its key uses the first 255 characters). Returns kLimitExceeded or kUnsupported
// with a message naming the problem, OK otherwise.
Status CheckIndexColumns(std::span<const IndexColumn> columns);

// Appends the key of one row to `out`: per column a flag byte (ascending 0x7F, descending 0x80;
// NULL: 0x00 / 0xFF and nothing more) and the value bytes in Jet's sort encoding:
//   Byte            the byte (descending: inverted)
//   Integer, Long,  big-endian two's complement with the sign bit inverted
//   Currency
//   Single, Double, big-endian IEEE; non-negative: sign bit inverted, negative: all bits
//   DateTime          inverted (descending: the result inverted)
//   Numeric         sign byte (0xFF non-negative, 0x00 negative) and the 16-byte magnitude
//                     at the column's scale, big-endian; negative magnitudes inverted (Jet 4's
//                     legacy order; descending inverts the magnitude of non-negative values)
//   Boolean         never NULL (NULL counts as false): flag, then 0x00 true / 0xFF false
//                     (descending swapped)
//   Binary, GUID    8-byte segments each followed by 9 ("more follows") or the used length of
//                     the last segment, which is zero-padded (descending: inverted, but the
//                     9s of inner segments stay); a GUID's bytes in its written order, the
//                     first three groups big-endian (stored little-endian in the row)
//   Text, Memo      AppendTextKeyValue (text_key.h) on the first 255 UTF-16 units
// `values[i]` is the value of `columns[i]`; its alternative must match the column type as
// value.h describes (Byte/Integer/Long as int64_t, Single/Double as double, ...).
// Errors, with `out` unchanged:
//   kUnsupported   a text value holds a character without a key code: the key cannot be
//                  formed, and the caller must decline (drop) this index for the table, never
//                  write it with a wrong order. IsDeclinedKey() tells this case apart.
//   kTypeMismatch  a value whose alternative does not fit its column type (a caller bug).
//   kInvalidArgument  an OLE column, or columns and values of different counts (caller bugs;
//                  CheckIndexColumns rejects OLE definitions up front).
Status AppendIndexKey(std::span<const IndexColumn> columns, std::span<const Value* const> values,
                      std::string* out);

// Same as AppendIndexKey, returning the key.
Result<std::string> EncodeIndexKey(std::span<const IndexColumn> columns,
                                   std::span<const Value* const> values);

// Key of a whole row: the value of columns[i] is row[columns[i].column_number].
// kInvalidArgument when a column number lies outside the row.
Result<std::string> EncodeRowKey(std::span<const IndexColumn> columns, std::span<const Value> row);

// True when `status` came from a text value that cannot be keyed (the index must be declined).
bool IsDeclinedKey(const Status& status);

// True when every column of the key is NULL (each column part is its single NULL flag byte).
// Boolean columns are never NULL, so an index holding one never has an all-NULL key.
bool IsAllNullKey(std::span<const IndexColumn> columns, std::string_view key);

// True when at least one column of the key is NULL. Needs to walk the column parts, so it
// takes the values rather than the key.
bool HasNullKeyColumn(std::span<const IndexColumn> columns, std::span<const Value* const> values);

// Keys of the two catalog (MSysObjects) indexes: "Id" over Id, and "ParentIdName" over
// (ParentId, Name). The name key fails as EncodeIndexKey does when a character has no code.
std::string CatalogIdKey(int32_t id);
Result<std::string> CatalogParentIdNameKey(int32_t parent_id, std::u16string_view name);

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_KEY_H_
