// Jet 4 column types, by the type code stored in a column descriptor, and the one table of what
// the engine knows of each: its size in a row, where its values are stored, its name, whether
// and how an index key holds it. Adding a type means a row here and its codecs (row_codec.cc,
// sql/convert_value.cc, index/index_key.cc).
#ifndef ROWVANE_TARGET_COLUMN_TYPE_H_
#define ROWVANE_TARGET_COLUMN_TYPE_H_

#include <cstdint>
#include <string_view>

namespace rowvane::target {

enum class ColumnType : uint8_t {
  kBoolean = 0x01,   // Yes/No: lives in the row's null mask
  kByte = 0x02,      // unsigned 8-bit
  kInteger = 0x03,   // signed 16-bit
  kLong = 0x04,      // signed 32-bit
  kCurrency = 0x05,  // signed 64-bit, ten-thousandths
  kSingle = 0x06,    // IEEE float
  kDouble = 0x07,    // IEEE double ("Number" in the conversion's statements)
  kDateTime = 0x08,  // OLE automation date (double)
  kBinary = 0x09,    // variable, up to 255 bytes
  kText = 0x0A,      // variable, up to 255 characters, UTF-16 (compressed where possible)
  kOle = 0x0B,       // long binary
  kMemo = 0x0C,      // long text
  kGuid = 0x0F,      // 16 bytes
  kNumeric = 0x10,   // Decimal(p,s), 17 bytes fixed
};

// How an index key holds a value of the type (index/index_key.cc has the encoders).
enum class KeyEncoding : uint8_t {
  kNone,      // the type cannot be indexed
  kFlag,      // Yes/No: one byte
  kUnsigned,  // key_width bytes, big-endian
  kSigned,    // key_width bytes, big-endian, sign bit flipped
  kFloat,     // key_width bytes of an IEEE number, ordered as numbers order
  kDecimal,   // sign and 16 bytes of magnitude at the column's scale
  kBytes,     // segments of 8 bytes, each followed by a length mark
  kGuid,      // the 16 bytes in written order, then as kBytes
  kText,      // the sort order's codes of the first 255 UTF-16 units
};

struct ColumnTypeFacts {
  ColumnType type;
  std::string_view name;  // as Access shows it ("Long Integer", "Memo")
  // Bytes in a row's fixed area and in the column descriptor's length; Yes/No has 1 there but
  // takes its value from the null mask. 0 for the variable types.
  uint8_t fixed_size;
  bool variable;    // stored in a row's variable area (Text, Binary, and the long types' headers)
  bool long_value;  // values in long-value storage, the row holding a 12-byte reference (Memo, OLE)
  KeyEncoding key;
  uint8_t key_width;  // bytes kUnsigned, kSigned and kFloat keys take
};

inline constexpr ColumnTypeFacts kColumnTypeFacts[] = {
    {ColumnType::kBoolean, "Yes/No", 1, false, false, KeyEncoding::kFlag, 0},
    {ColumnType::kByte, "Byte", 1, false, false, KeyEncoding::kUnsigned, 1},
    {ColumnType::kInteger, "Integer", 2, false, false, KeyEncoding::kSigned, 2},
    {ColumnType::kLong, "Long Integer", 4, false, false, KeyEncoding::kSigned, 4},
    {ColumnType::kCurrency, "Currency", 8, false, false, KeyEncoding::kSigned, 8},
    {ColumnType::kSingle, "Single", 4, false, false, KeyEncoding::kFloat, 4},
    {ColumnType::kDouble, "Double", 8, false, false, KeyEncoding::kFloat, 8},
    {ColumnType::kDateTime, "Date/Time", 8, false, false, KeyEncoding::kFloat, 8},
    {ColumnType::kBinary, "Binary", 0, true, false, KeyEncoding::kBytes, 0},
    {ColumnType::kText, "Text", 0, true, false, KeyEncoding::kText, 0},
    {ColumnType::kOle, "OLE Object", 0, true, true, KeyEncoding::kNone, 0},
    {ColumnType::kMemo, "Memo", 0, true, true, KeyEncoding::kText, 0},
    {ColumnType::kGuid, "Replication ID", 16, false, false, KeyEncoding::kGuid, 0},
    {ColumnType::kNumeric, "Decimal", 17, false, false, KeyEncoding::kDecimal, 0},
};

// The facts of `type`, or nullptr for a code no column type has (a damaged or newer file).
constexpr const ColumnTypeFacts* FactsOf(ColumnType type) {
  for (const ColumnTypeFacts& facts : kColumnTypeFacts) {
    if (facts.type == type) return &facts;
  }
  return nullptr;
}

// True for the types whose values live in long-value storage (Memo, OLE).
constexpr bool IsLongValueType(ColumnType t) {
  const ColumnTypeFacts* facts = FactsOf(t);
  return facts != nullptr && facts->long_value;
}
// True for the variable-length types stored in a row's variable area.
constexpr bool IsVariableType(ColumnType t) {
  const ColumnTypeFacts* facts = FactsOf(t);
  return facts != nullptr && facts->variable;
}
// The type's name as Access shows it; "unknown" for a code no type has.
constexpr std::string_view ColumnTypeName(ColumnType t) {
  const ColumnTypeFacts* facts = FactsOf(t);
  return facts != nullptr ? facts->name : "unknown";
}

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_COLUMN_TYPE_H_
