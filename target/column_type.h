// Jet 4 column types, by the type code stored in a column descriptor.
#ifndef ROWVANE_TARGET_COLUMN_TYPE_H_
#define ROWVANE_TARGET_COLUMN_TYPE_H_

#include <cstdint>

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

// True for the types whose values live in long-value storage (Memo, OLE).
constexpr bool IsLongValueType(ColumnType t) {
  return t == ColumnType::kMemo || t == ColumnType::kOle;
}
// True for the variable-length types stored in a row's variable area.
constexpr bool IsVariableType(ColumnType t) {
  return t == ColumnType::kText || t == ColumnType::kBinary || IsLongValueType(t);
}

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_COLUMN_TYPE_H_
