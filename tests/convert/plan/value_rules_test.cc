// Literals of values under the faithful schema's rules (bare numbers, True / False, '' kept):
// one table of cases over every kind of value, with the values as the server sends them.
#include "convert/value_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rowvane::convert {
namespace {

struct ValueCase {
  ValueRule rule;
  std::optional<std::string> value;  // absent: SQL NULL
  std::string literal;
  ValueFate fate;
};

ValueRule Rule(ValueKind kind, RoundingCheck rounding = RoundingCheck::kNone) {
  ValueRule rule;
  rule.kind = kind;
  rule.rounding = rounding;
  return rule;
}

TEST(ValueRulesTest, EachKindWritesTheLiteralItsTypeHoldsExactly) {
  using F = ValueFate;
  struct R {
    const ValueRule kNumber = Rule(ValueKind::kNumber);
    const ValueRule kRoundedNumber = Rule(ValueKind::kNumber, RoundingCheck::kBeyond15Digits);
    const ValueRule kBoolean = Rule(ValueKind::kBoolean);
    const ValueRule kBitNumber = Rule(ValueKind::kBitNumber);
    const ValueRule kDateTime = Rule(ValueKind::kDateTime);
    const ValueRule kTime = Rule(ValueKind::kTime);
    const ValueRule kText = Rule(ValueKind::kText);
    const ValueRule kBytes = Rule(ValueKind::kBytes);
  } const r;
  const ValueCase cases[] = {
      {r.kNumber, "-9223372036854775808", "-9223372036854775808", F::kKept},
      {r.kNumber, "18446744073709551615", "18446744073709551615", F::kKept},
      {r.kNumber, "1234567890123456789012.345678", "1234567890123456789012.345678", F::kKept},
      {r.kNumber, "-1.5e-10", "-1.5e-10", F::kKept},
      {r.kNumber, std::nullopt, "NULL", F::kKept},
      {r.kNumber, "1); DROP", "'1); DROP'", F::kKept},  // never bare when not a number
      {r.kRoundedNumber, "123456789012345.00000", "123456789012345.00000", F::kKept},
      {r.kRoundedNumber, "1234567890123456", "1234567890123456", F::kRounded},
      {r.kRoundedNumber, "0.0000000000000000012345", "0.0000000000000000012345", F::kKept},
      {r.kBoolean, std::string("\x01", 1), "True", F::kKept},
      {r.kBoolean, std::string("\0", 1), "False", F::kKept},
      {r.kBoolean, std::nullopt, "False", F::kBitNullToZero},  // counted
      {r.kBitNumber, std::string("\xA5", 1), "165", F::kKept},
      {r.kBitNumber, std::string("\x01\x00", 2), "256", F::kKept},
      {r.kBitNumber, std::string(8, '\xFF'), "18446744073709551615", F::kKept},
      {r.kDateTime, "2024-02-29 13:45:10.250000", "'2024-02-29 13:45:10.250'", F::kKept},
      {r.kDateTime, "0100-01-01", "'0100-01-01'", F::kKept},
      {r.kDateTime, "0000-00-00 00:00:00", "NULL", F::kNulled},
      {r.kDateTime, "2023-02-29", "NULL", F::kNulled},
      {r.kDateTime, "2020-00-10", "NULL", F::kNulled},
      {r.kDateTime, "0099-12-31", "NULL", F::kNulled},
      // Cut to the milliseconds the file keeps, never rounded into the next day.
      {r.kTime, "23:59:59.999999", "'23:59:59.999'", F::kCut},
      {r.kTime, "24:00:00", "NULL", F::kNulled},
      {r.kTime, "838:59:59", "NULL", F::kNulled},
      {r.kTime, "-00:00:01", "NULL", F::kNulled},
      {r.kText, "O'Brien \\ ''", "'O''Brien \\ '''''", F::kKept},
      {r.kText, "", "''", F::kKept},  // an empty string stays one
      // U+0000 and invalid UTF-8 would cost the row: removed and replaced, and said.
      {r.kText, std::string("a\0b", 3), "'ab'", F::kReplaced},
      {r.kText, "a\xED\xA0\x80" "b", "'a\xEF\xBF\xBD" "b'", F::kReplaced},
      {r.kBytes, std::string("\x00\xFF\x10", 3), "0x00FF10", F::kKept},
      {r.kBytes, "", "0x", F::kKept},
      {r.kBytes, std::nullopt, "NULL", F::kKept},
  };
  for (const ValueCase& test : cases) {
    SCOPED_TRACE(test.literal);
    std::string out = "x,";
    const ValueFate fate =
        FormatInsertValue(test.rule, test.value ? test.value->data() : nullptr,
                           test.value ? static_cast<unsigned long>(test.value->size()) : 0, &out);
    EXPECT_EQ(out, "x," + test.literal);  // appended, nothing before it touched
    EXPECT_EQ(fate, test.fate);
  }
}

}  // namespace
}  // namespace rowvane::convert
