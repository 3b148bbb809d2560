// Fuzz target: the first byte picks the literal kind and column type, the second a size, the rest
// is the literal text. Conversion must never crash and must give the value alternative the column
// type calls for, within the column's limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "target/sql/convert_value.h"

namespace {

using rowvane::target::ColumnType;
using rowvane::target::Value;

// The order is part of the input format: the fuzz target indexes this table with the first byte,
// so moving or inserting an entry changes what saved inputs exercise.
constexpr ColumnType kTypes[] = {
    ColumnType::kBoolean, ColumnType::kByte,   ColumnType::kInteger, ColumnType::kLong,
    ColumnType::kCurrency, ColumnType::kSingle, ColumnType::kDouble,  ColumnType::kDateTime,
    ColumnType::kBinary,  ColumnType::kText,   ColumnType::kOle,     ColumnType::kMemo,
    ColumnType::kGuid,    ColumnType::kNumeric};

// Aborts instead of using assert, so a broken rule still stops the run when NDEBUG is defined.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Where std::get reads the value, a wrong alternative throws, and nothing here catches it, so type
// and range are tested in one step.
void CheckValue(const Value& value, const rowvane::target::sql::TypeSpec& column) {
  switch (column.type) {
    case ColumnType::kBoolean: Check(std::holds_alternative<bool>(value)); break;
    case ColumnType::kByte:
      Check(std::get<int64_t>(value) >= 0 && std::get<int64_t>(value) <= 255);
      break;
    case ColumnType::kInteger:
      Check(std::get<int64_t>(value) >= -32768 && std::get<int64_t>(value) <= 32767);
      break;
    case ColumnType::kLong:
      Check(std::get<int64_t>(value) >= INT32_MIN && std::get<int64_t>(value) <= INT32_MAX);
      break;
    case ColumnType::kCurrency:
      Check(std::holds_alternative<rowvane::target::CurrencyValue>(value));
      break;
    case ColumnType::kSingle:
    case ColumnType::kDouble: Check(std::isfinite(std::get<double>(value))); break;
    case ColumnType::kDateTime: {
      const double days = std::get<rowvane::target::DateTimeValue>(value).days;
      // Both bounds are exclusive: 2958465.75 passes, 2958466.0 does not.
      Check(days > -657435.0 && days < 2958466.0);
      break;
    }
    case ColumnType::kBinary:
      // A size of 0 means none was given, and the limit is then 255 bytes.
      Check(std::get<std::string>(value).size() <= static_cast<size_t>(column.size ? column.size : 255));
      break;
    case ColumnType::kText:
      // The limit counts UTF-16 units, so a character above U+FFFF uses up two.
      Check(std::get<std::u16string>(value).size() <=
            static_cast<size_t>(column.size ? column.size : 255));
      break;
    case ColumnType::kMemo: Check(std::holds_alternative<std::u16string>(value)); break;
    case ColumnType::kOle: Check(std::holds_alternative<std::string>(value)); break;
    case ColumnType::kGuid: Check(std::get<std::string>(value).size() == 16); break;
    case ColumnType::kNumeric: {
      const auto& decimal = std::get<rowvane::target::DecimalValue>(value);
      Check(decimal.scale == column.scale);
      // Zero has one form only, without the negative flag.
      Check(!(decimal.negative && decimal.magnitude == 0));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rowvane::target::sql;
  if (size < 2) return 0;
  Literal literal;
  literal.kind = static_cast<LiteralKind>(data[0] % 4);
  literal.text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  literal.position = 1;
  TypeSpec column;
  // With a first byte of 39, 39 % 4 gives literal kind 3 and 39 / 4 = 9 gives kText.
  column.type = kTypes[(data[0] / 4) % std::size(kTypes)];
  column.size = data[1];
  column.precision = 1 + data[1] % 28;
  // Scale never exceeds precision. A second byte of 200 gives precision 1 + 200 % 28 = 5 and scale
  // 7 % 6 = 1.
  column.scale = (data[1] / 28) % (column.precision + 1);
  const rowvane::Result<Value> result = ConvertLiteral(literal, column);
  if (!result.ok()) {
    // Refusing a literal is a valid outcome, but only with a message.
    Check(!result.status().message().empty());
    return 0;
  }
  if (literal.kind == LiteralKind::kNull) {
    Check(rowvane::target::IsNull(*result));
  } else {
    // A null result for a non-null literal fails here, since no case accepts it.
    CheckValue(*result, column);
  }
  return 0;
}
