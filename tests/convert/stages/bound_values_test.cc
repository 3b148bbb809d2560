// Values bound from binary rows against the literals of the same values in text form: for each
// case, the bound value renders to the very literal FormatInsertValue writes for the server's
// text of the value, with the same fate; and doubles written as the server writes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "convert/value_rules.h"
#include "target/sql/bound_literal.h"
#include "tests/convert/stages/field_builder.h"

namespace rowvane::convert {
namespace {

using source::SourceDateTime;
using source::SourceValue;
using testing::Field;
using testing::kUtf8mb4;

// The cases sit on both sides of each change of notation: 1e14 is written out in full and 1e15
// gets an exponent, 1e-15 is written out and 1e-16 gets one. Negative zero loses its sign. The
// wanted texts are the server's own, so a last digit can differ from the C++ literal, as when
// 0.12345678901234567 gives 0.12345678901234566; don't regenerate them with another formatter.
TEST(AppendServerDoubleTest, WritesDoublesAsTheServerDoes) {
  // What MariaDB sends in text for these doubles.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100, "100"},
      {1e6, "1000000"},
      {1e14, "100000000000000"},
      {1e15, "1e15"},
      {-1e15, "-1e15"},
      {1.25e15, "1.25e15"},
      {1.234567890123456e15, "1.234567890123456e15"},
      {123456789012345.6, "123456789012345.6"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {1e20, "1e20"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {1e-7, "0.0000001"},
      {1.5e-5, "0.000015"},
      {1e-15, "0.000000000000001"},
      {-1.5e-15, "-0.0000000000000015"},
      {1e-16, "1e-16"},
      {1.5e-16, "1.5e-16"},
      {-2.5e-300, "-2.5e-300"},
      {5e-324, "5e-324"},
      {1.2345678901234567e-7, "0.00000012345678901234566"},
      {0.12345678901234567, "0.12345678901234566"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(-3.4e38f), "-3.3999999521443642e38"},
  };
  for (const auto& [value, want] : cases) {
    std::string got;
    AppendServerDouble(value, &got);
    EXPECT_EQ(got, want) << value;
  }
}

// The makers below set the kind and the one member that goes with it; the other members keep their
// defaults.
SourceValue Signed(int64_t v) {
  SourceValue s;
  s.kind = SourceValue::Kind::kSigned;
  s.signed_value = v;
  return s;
}
SourceValue Unsigned(uint64_t v) {
  SourceValue s;
  s.kind = SourceValue::Kind::kUnsigned;
  s.unsigned_value = v;
  return s;
}
SourceValue Double(double v) {
  SourceValue s;
  s.kind = SourceValue::Kind::kDouble;
  s.double_value = v;
  return s;
}
// The kind is a parameter because decimals, texts, binary strings and bits all carry their content
// in the same member. Content with a zero byte must come as a string_view with an explicit length,
// or it ends at that byte.
SourceValue Bytes(SourceValue::Kind kind, std::string_view bytes) {
  SourceValue s;
  s.kind = kind;
  s.bytes = bytes;
  return s;
}
// Dates, datetimes and times share the broken-down form, so the kind alone tells a zero date from
// a time of zero.
SourceValue Time(SourceValue::Kind kind, SourceDateTime t) {
  SourceValue s;
  s.kind = kind;
  s.date_time = t;
  return s;
}
// The last number is in microseconds whatever the column's precision: .99 is 990000, not 99. A
// time leaves the date parts at zero and puts all its hours in h, so 838:59:59 is 838 hours and
// not 34 days and 22 hours.
SourceDateTime Parts(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                     unsigned s = 0, uint32_t us = 0, bool negative = false) {
  return SourceDateTime{y, mo, d, h, mi, s, us, negative};
}

ValueRule Rule(ValueKind kind) {
  ValueRule rule;
  rule.kind = kind;
  return rule;
}

// One value in both forms, typed and as text, with the rule and column it is converted under. No
// literal is stored, as the test computes it from the text.
struct Case {
  const char* what;
  ValueRule rule;
  MYSQL_FIELD field;
  SourceValue value;
  const char* text;  // the server's text of the value; null for NULL
};

// Sends each value down both paths and compares the results. This proves that the paths agree, not
// what the literal should be, so a change made to both alike passes here.
TEST(BindSourceValueTest, RendersTheLiteralOfTheServersTextWithItsFate) {
  using K = SourceValue::Kind;
  ValueRule quoted = Rule(ValueKind::kNumber);
  quoted.quote_numbers = true;
  ValueRule big = quoted;
  // The limit is 2^53: 9007199254740993 is 2^53 + 1, which no double holds, while
  // -9007199254740992 is held exactly. The cases take one of each.
  big.rounding = RoundingCheck::kBeyondDoubleInteger;
  ValueRule digits = Rule(ValueKind::kNumber);
  digits.rounding = RoundingCheck::kBeyond15Digits;
  ValueRule dates = Rule(ValueKind::kDateTime);
  dates.zero_date_as_time = true;
  ValueRule empty_null = Rule(ValueKind::kText);
  // The same empty text runs under this rule and under a plain text rule, so both readings of an
  // empty string are compared.
  empty_null.empty_as_null = true;
  // Despite its name this rule is of the boolean kind, with the number form switched on; the rule
  // for the BIT(64) column is the one of the bit number kind.
  ValueRule bit_number = Rule(ValueKind::kBoolean);
  bit_number.boolean_as_number = true;
  ValueRule bits_quoted = Rule(ValueKind::kBitNumber);
  bits_quoted.quote_numbers = true;
  const MYSQL_FIELD year = Field("y", MYSQL_TYPE_YEAR, 4, testing::kBinary, ZEROFILL_FLAG);
  // 31 decimals is the server's mark for a double declared without a fixed number of them. With a
  // real count, such as 3, the column is refused, as the last test shows.
  const MYSQL_FIELD dbl = Field("f", MYSQL_TYPE_DOUBLE, 22, testing::kBinary, 0, 31);
  const MYSQL_FIELD date = Field("d", MYSQL_TYPE_DATE, 10);
  const MYSQL_FIELD dt0 = Field("dt", MYSQL_TYPE_DATETIME, 19);
  // The lengths follow the text: 19 characters for date and time, then a point and the fraction
  // digits, so 22 for two digits and 26 for six.
  const MYSQL_FIELD dt2 = Field("dt", MYSQL_TYPE_DATETIME, 22, testing::kBinary, 0, 2);
  const MYSQL_FIELD dt6 = Field("dt", MYSQL_TYPE_DATETIME, 26, testing::kBinary, 0, 6);
  const MYSQL_FIELD tm3 = Field("t", MYSQL_TYPE_TIME, 14, testing::kBinary, 0, 3);
  const MYSQL_FIELD tm6 = Field("t", MYSQL_TYPE_TIME, 17, testing::kBinary, 0, 6);
  const MYSQL_FIELD text = Field("s", MYSQL_TYPE_VAR_STRING, 40, kUtf8mb4);
  const MYSQL_FIELD blob = Field("b", MYSQL_TYPE_BLOB, 65535);
  const MYSQL_FIELD bit = Field("b", MYSQL_TYPE_BIT, 1);
  const MYSQL_FIELD bit64 = Field("b", MYSQL_TYPE_BIT, 64);
  const MYSQL_FIELD dec = Field("n", MYSQL_TYPE_NEWDECIMAL, 22, testing::kBinary, 0, 5);
  const MYSQL_FIELD bigint = Field("i", MYSQL_TYPE_LONGLONG, 20);
  const SourceValue null;

  // Each text must have the fraction digits its column declares: 250000 microseconds under tm3 is
  // .250, and 125000 under dt6 is .125000. Otherwise the comparison starts from a text the server
  // would not send.
  const std::vector<Case> cases = {
      {"null", quoted, bigint, null, nullptr},
      {"integer quoted", quoted, bigint, Signed(-42), "-42"},
      {"integer bare", Rule(ValueKind::kNumber), bigint, Signed(7), "7"},
      {"integer beyond a double", big, bigint, Signed(9007199254740993), "9007199254740993"},
      {"integer a double holds", big, bigint, Signed(-9007199254740992), "-9007199254740992"},
      {"unsigned", big, bigint, Unsigned(18446744073709551615u), "18446744073709551615"},
      {"year", Rule(ValueKind::kNumber), year, Unsigned(2024), "2024"},
      {"zero year", Rule(ValueKind::kNumber), year, Unsigned(0), "0000"},
      {"double", quoted, dbl, Double(1e308), "1e308"},
      {"double of 17 digits", digits, dbl, Double(0.12345678901234567), "0.12345678901234566"},
      {"decimal", digits, dec, Bytes(K::kDecimal, "-123.45000"), "-123.45000"},
      {"decimal of 20 digits", digits, dec, Bytes(K::kDecimal, "123456789012345.12345"),
       "123456789012345.12345"},
      {"date", dates, date, Time(K::kDate, Parts(2024, 2, 29)), "2024-02-29"},
      {"zero date", dates, date, Time(K::kDate, Parts(0, 0, 0)), "0000-00-00"},
      {"zero datetime", dates, dt6, Time(K::kDateTime, Parts(0, 0, 0)),
       "0000-00-00 00:00:00.000000"},
      {"zero date at ten", dates, dt0, Time(K::kDateTime, Parts(0, 0, 0, 10)),
       "0000-00-00 10:00:00"},
      {"zero date kept", Rule(ValueKind::kDateTime), date, Time(K::kDate, Parts(0, 0, 0)),
       "0000-00-00"},
      {"partial date", dates, date, Time(K::kDate, Parts(2020, 0, 0)), "2020-00-00"},
      {"no such day", dates, dt0, Time(K::kDateTime, Parts(2021, 2, 30, 10)),
       "2021-02-30 10:00:00"},
      {"year 99", dates, dt0, Time(K::kDateTime, Parts(99, 12, 31)), "0099-12-31 00:00:00"},
      {"two digits of fraction", dates, dt2, Time(K::kDateTime, Parts(2038, 1, 19, 3, 14, 7, 990000)),
       "2038-01-19 03:14:07.99"},
      {"fraction cut", dates, dt6, Time(K::kDateTime, Parts(1970, 1, 1, 0, 0, 0, 999999)),
       "1970-01-01 00:00:00.999999"},
      {"fraction of zeros", dates, dt6, Time(K::kDateTime, Parts(1970, 1, 1, 0, 0, 0, 125000)),
       "1970-01-01 00:00:00.125000"},
      {"time", Rule(ValueKind::kTime), tm3, Time(K::kTime, Parts(0, 0, 0, 12, 0, 0, 250000)),
       "12:00:00.250"},
      {"time cut", Rule(ValueKind::kTime), tm6, Time(K::kTime, Parts(0, 0, 0, 23, 59, 59, 999999)),
       "23:59:59.999999"},
      {"time of a day", Rule(ValueKind::kTime), tm3, Time(K::kTime, Parts(0, 0, 0, 24)),
       "24:00:00.000"},
      {"time of days", Rule(ValueKind::kTime), tm3, Time(K::kTime, Parts(0, 0, 0, 838, 59, 59)),
       "838:59:59.000"},
      {"negative time", Rule(ValueKind::kTime), tm3,
       Time(K::kTime, Parts(0, 0, 0, 0, 0, 0, 500000, true)), "-00:00:00.500"},
      {"text", Rule(ValueKind::kText), text, Bytes(K::kText, "O'Brien \\ x"), "O'Brien \\ x"},
      {"text beyond U+FFFF", Rule(ValueKind::kText), text, Bytes(K::kText, "\xF0\x9F\x98\x80"),
       "\xF0\x9F\x98\x80"},
      {"text with U+0000", Rule(ValueKind::kText), text,
       Bytes(K::kText, std::string_view("a\0b", 3)), "a\0b"},
      {"invalid UTF-8", Rule(ValueKind::kText), text, Bytes(K::kBytes, "a\xC3(\xFF"), "a\xC3(\xFF"},
      {"empty text", Rule(ValueKind::kText), text, Bytes(K::kText, ""), ""},
      {"empty text as NULL", empty_null, text, Bytes(K::kText, ""), ""},
      {"bytes", Rule(ValueKind::kBytes), blob, Bytes(K::kBytes, std::string_view("\0\xFF", 2)),
       "\0\xFF"},
      {"no bytes", Rule(ValueKind::kBytes), blob, Bytes(K::kBytes, ""), ""},
      {"bit set", Rule(ValueKind::kBoolean), bit, Bytes(K::kBit, "\x01"), "\x01"},
      {"bit as number", bit_number, bit, Bytes(K::kBit, "\x01"), "\x01"},
      {"bit clear", bit_number, bit, Bytes(K::kBit, std::string_view("\0", 1)), "\0"},
      {"null bit", bit_number, bit, null, nullptr},
      {"null bit as boolean", Rule(ValueKind::kBoolean), bit, null, nullptr},
      {"bits", bits_quoted, bit64, Bytes(K::kBit, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"),
       "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An expectation and not an assertion, so the literals and fates are still compared when this
    // fails.
    EXPECT_TRUE(BindsFrom(c.rule, c.field));
    // The length comes from the bytes where content may hold a zero byte: "a\0b" counts 3, where a
    // search for the terminator would stop at 1, and a clear bit would look empty. Numbers and
    // dates hold no such byte, so their text is measured. A null text must be caught first, since
    // measuring it is undefined.
    const size_t text_length = c.text == nullptr ? 0
                               : c.value.kind == K::kText || c.value.kind == K::kBytes ||
                                         c.value.kind == K::kBit
                                   ? c.value.bytes.size()
                                   : std::char_traits<char>::length(c.text);
    std::string literal;
    const ValueFate want = FormatInsertValue(c.rule, c.text, text_length, &literal);
    // Lives in the same scope as the bound value, so anything that value refers to in here still
    // exists when it is rendered below.
    std::string room;
    target::BoundValue bound;
    const ValueFate got = BindSourceValue(c.rule, c.field, c.value, &room, &bound);
    std::string rendered;
    target::sql::AppendBoundLiteral(bound, &rendered);
    EXPECT_EQ(rendered, literal);
    // Equal literals don't imply equal fates: NULL is written both for an absent value, which is
    // kept, and for a date that can't be stored, which counts as nulled.
    EXPECT_EQ(got, want);
  }
}

// The answer depends on rule and column together: the DATE column refused here under a text rule
// binds under a date rule in the test above.
TEST(BindSourceValueTest, ColumnsWhoseTextSaysMoreAreReadAsText) {
  ValueRule number = Rule(ValueKind::kNumber);
  // Zero fill pads the text to the column's width, so 42 is sent as 000042, and the typed integer
  // has lost those zeros.
  EXPECT_FALSE(BindsFrom(number, Field("z", MYSQL_TYPE_LONG, 6, testing::kBinary, ZEROFILL_FLAG)));
  // Three fixed decimals make the server send 1.5 as 1.500.
  EXPECT_FALSE(BindsFrom(number, Field("d", MYSQL_TYPE_DOUBLE, 8, testing::kBinary, 0, 3)));
  EXPECT_FALSE(BindsFrom(number, Field("f", MYSQL_TYPE_FLOAT, 12, testing::kBinary, 0, 31)));
  // Only the width differs from the four-digit year accepted above, so the zero fill flag alone
  // does not decide for a year.
  EXPECT_FALSE(BindsFrom(number, Field("y", MYSQL_TYPE_YEAR, 2, testing::kBinary, ZEROFILL_FLAG)));
  EXPECT_FALSE(BindsFrom(Rule(ValueKind::kText), Field("d", MYSQL_TYPE_DATE, 10)));
  // A column of type NULL has no text that could say more than its value, so it binds even under a
  // text rule.
  EXPECT_TRUE(BindsFrom(Rule(ValueKind::kText), Field("n", MYSQL_TYPE_NULL, 0)));
}

}  // namespace
}  // namespace rowvane::convert
