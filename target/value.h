// A typed column value, as the SQL front end hands it to the engine after conversion.
#ifndef ROWVANE_TARGET_VALUE_H_
#define ROWVANE_TARGET_VALUE_H_

#include <cstdint>
#include <string>
#include <variant>

namespace rowvane::target {

// Decimal(p,s) value: sign, 96-bit magnitude as Jet stores it (we keep 128 bits), and scale.
struct DecimalValue {
  bool negative = false;
  __extension__ unsigned __int128 magnitude = 0;  // __extension__: accepted under -Wpedantic
  uint8_t scale = 0;
  bool operator==(const DecimalValue&) const = default;
};

// Currency in ten-thousandths of a unit.
struct CurrencyValue {
  int64_t ten_thousandths = 0;
  bool operator==(const CurrencyValue&) const = default;
};

// OLE automation date: days since 1899-12-30, time as the fraction.
struct DateTimeValue {
  double days = 0;
  bool operator==(const DateTimeValue&) const = default;
};

struct NullValue {
  bool operator==(const NullValue&) const = default;
};

// Which alternative is used follows the column type:
//   NullValue for NULL; bool for Boolean; int64_t for Byte, Integer, Long; double for Single and
//   Double; CurrencyValue; DecimalValue for Numeric; DateTimeValue; std::u16string for Text and
//   Memo; std::string (raw bytes) for Binary, OLE and GUID.
using Value = std::variant<NullValue, bool, int64_t, double, CurrencyValue, DecimalValue,
                           DateTimeValue, std::u16string, std::string>;

inline bool IsNull(const Value& v) { return std::holds_alternative<NullValue>(v); }

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_VALUE_H_
