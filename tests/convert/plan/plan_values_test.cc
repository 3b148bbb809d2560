// Literals of planned columns' values: one table of cases over every value rule, with the
// values as the server sends them in text form.
#include "convert/plan_values.h"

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

TEST(PlanValuesTest, EachRuleWritesTheLiteralItsTypeHoldsExactly) {
  using R = ValueRule;
  using F = ValueFate;
  const ValueCase cases[] = {
      {R::kNumber, "-9223372036854775808", "-9223372036854775808", F::kKept},
      {R::kNumber, "18446744073709551615", "18446744073709551615", F::kKept},
      {R::kNumber, "1234567890123456789012.345678", "1234567890123456789012.345678", F::kKept},
      {R::kNumber, "-1.5e-10", "-1.5e-10", F::kKept},
      {R::kNumber, std::nullopt, "NULL", F::kKept},
      {R::kNumber, "1); DROP", "'1); DROP'", F::kKept},  // never bare when not a number
      {R::kRoundedNumber, "123456789012345.00000", "123456789012345.00000", F::kKept},
      {R::kRoundedNumber, "1234567890123456", "1234567890123456", F::kRounded},
      {R::kRoundedNumber, "0.0000000000000000012345", "0.0000000000000000012345", F::kKept},
      {R::kBoolean, std::string("\x01", 1), "True", F::kKept},
      {R::kBoolean, std::string("\0", 1), "False", F::kKept},
      {R::kBoolean, std::nullopt, "False", F::kKept},
      {R::kBitNumber, std::string("\xA5", 1), "165", F::kKept},
      {R::kBitNumber, std::string("\x01\x00", 2), "256", F::kKept},
      {R::kBitNumber, std::string(8, '\xFF'), "18446744073709551615", F::kKept},
      {R::kDateTime, "2024-02-29 13:45:10.250000", "'2024-02-29 13:45:10.250'", F::kKept},
      {R::kDateTime, "0100-01-01", "'0100-01-01'", F::kKept},
      {R::kDateTime, "0000-00-00 00:00:00", "NULL", F::kNulled},
      {R::kDateTime, "2023-02-29", "NULL", F::kNulled},
      {R::kDateTime, "2020-00-10", "NULL", F::kNulled},
      {R::kDateTime, "0099-12-31", "NULL", F::kNulled},
      // Cut to the milliseconds the file keeps, never rounded into the next day.
      {R::kTime, "23:59:59.999999", "'23:59:59.999'", F::kCut},
      {R::kTime, "24:00:00", "NULL", F::kNulled},
      {R::kTime, "838:59:59", "NULL", F::kNulled},
      {R::kTime, "-00:00:01", "NULL", F::kNulled},
      {R::kText, "O'Brien \\ ''", "'O''Brien \\ '''''", F::kKept},
      {R::kText, "", "''", F::kKept},  // an empty string stays one
      // U+0000 and invalid UTF-8 would cost the row: removed and replaced, and said.
      {R::kText, std::string("a\0b", 3), "'ab'", F::kReplaced},
      {R::kText, "a\xED\xA0\x80" "b", "'a\xEF\xBF\xBD" "b'", F::kReplaced},
      {R::kBytes, std::string("\x00\xFF\x10", 3), "0x00FF10", F::kKept},
      {R::kBytes, "", "0x", F::kKept},
      {R::kBytes, std::nullopt, "NULL", F::kKept},
  };
  for (const ValueCase& test : cases) {
    SCOPED_TRACE(test.literal);
    std::string out = "x,";
    const ValueFate fate =
        FormatPlannedValue(test.rule, test.value ? test.value->data() : nullptr,
                           test.value ? static_cast<unsigned long>(test.value->size()) : 0, &out);
    EXPECT_EQ(out, "x," + test.literal);  // appended, nothing before it touched
    EXPECT_EQ(fate, test.fate);
  }
}

}  // namespace
}  // namespace rowvane::convert
