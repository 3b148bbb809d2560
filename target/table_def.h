// Table definitions (TDEF): the in-memory model of one table's definition, its byte stream,
// and the split of that stream into TDEF pages.
#ifndef ROWVANE_TARGET_TABLE_DEF_H_
#define ROWVANE_TARGET_TABLE_DEF_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/column_type.h"
#include "target/jet4_format.h"

namespace rowvane::target {

struct ColumnInfo {
  std::u16string name;
  ColumnType type = ColumnType::kText;
  uint16_t number = 0;       // column number: bit in the null mask
  uint16_t var_index = 0;    // variable: slot in the offset table; fixed: variable columns before
  uint16_t misc = 0;         // descriptor bytes 9-10
  std::array<uint8_t, 4> type_bytes = {0x09, 0x04, 0x00, 0x00};  // descriptor bytes 11-14
  uint8_t flags = format::kColumnFlagUpdatable;
  uint8_t extra_flags = 0;
  uint16_t fixed_offset = 0;
  uint16_t length = 0;  // bytes
  uint32_t lv_owned_map = 0;  // Memo/OLE: page-row reference of its LVAL pages map
  uint32_t lv_free_map = 0;

  bool IsFixed() const { return (flags & format::kColumnFlagFixed) != 0; }
  bool IsLongValue() const { return IsLongValueType(type); }
  bool AllowsCompression() const { return (extra_flags & format::kColumnExtraCompressed) != 0; }
  uint8_t precision() const { return type_bytes[0]; }
  uint8_t scale() const { return type_bytes[1]; }
};

struct RealIndexInfo {
  struct Column {
    uint16_t number = 0;
    bool ascending = true;
  };
  uint32_t slot_unknown = 0;  // first word of its 12-byte slot
  uint32_t distinct_keys = 0;
  std::vector<Column> columns;
  uint32_t usage_map = 0;  // page-row reference
  uint32_t root_page = 0;
  uint8_t flags = format::kIndexFlagAlways;
  std::array<uint8_t, 4> unknown42 = {0, 0, 0, 0};
  std::array<uint8_t, 10> unused_slot_order = {};  // junk Jet leaves in unused slots

  bool unique() const { return (flags & format::kIndexFlagUnique) != 0; }
};

struct LogicalIndexInfo {
  std::u16string name;
  uint32_t number = 0;
  uint32_t real_index = 0;
  // Bytes 12-22: foreign-key information; the default is "not a foreign key".
  std::array<uint8_t, 11> relation = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 4, 4};
  uint8_t type = format::kLogicalIndexOrdinary;
};

struct TableDef {
  uint8_t table_type = format::kTableTypeUser;
  uint32_t row_count = 0;
  uint32_t autonumber = 0;
  uint16_t max_columns = 0;
  uint32_t owned_map = 0;  // page-row reference
  uint32_t free_map = 0;
  std::vector<ColumnInfo> columns;  // in stored order (Jet sorts system tables by name)
  std::vector<RealIndexInfo> real_indexes;
  std::vector<LogicalIndexInfo> logical_indexes;  // in stored order

  uint16_t VariableColumnCount() const;
  // The column with number `number`, or nullptr.
  const ColumnInfo* ColumnByNumber(uint16_t number) const;
  // Size of the fixed area of a row (end of the last fixed column).
  size_t FixedAreaSize() const;
};

// Fixed width in bytes of a fixed-length type (Boolean 1 in the descriptor, 0 in the row).
uint16_t FixedTypeLength(ColumnType type);

// Sets var_index, fixed_offset and the fixed flag of every column from the column numbers
// (fixed columns packed in column-number order), and max_columns.
void AssignColumnLayout(TableDef* def);

// Stream offsets of the parts of a definition the engine patches in place.
struct TableDefOffsets {
  size_t real_index_slots = format::kTdefHeaderSize;  // first slot
  size_t real_index_defs = 0;                         // first 52-byte definition
};

// The definition as a byte stream: offset 0 is the first page's start (its 8-byte page header
// included, next page 0 and free space 0: SplitTableDef fills those).
std::string SerializeTableDef(const TableDef& def, TableDefOffsets* offsets = nullptr);

// Parses a definition stream (the pages concatenated as SplitTableDef's inverse). Fails with
// kCorruption on anything out of range.
Result<TableDef> ParseTableDef(std::string_view stream, TableDefOffsets* offsets = nullptr);

// Number of pages `stream_size` bytes need.
size_t TableDefPageCount(size_t stream_size);

// Cuts `stream` into TDEF pages with the given page numbers (TableDefPageCount of them),
// filling next-page pointers and free space.
std::vector<std::array<uint8_t, format::kPageSize>> SplitTableDef(
    std::string_view stream, const std::vector<uint32_t>& pages);

// Maps a stream offset to (index of the TDEF page, offset inside that page).
std::pair<size_t, size_t> TableDefStreamPosition(size_t stream_offset);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_TABLE_DEF_H_
