// Literal conversion cases per column type: numbers and their rounding and ranges, dates before
// 1900 and after 2038, times and fractions, texts and their lengths, yes/no, binaries, GUIDs.
#include "target/sql/convert_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace rowvane::target::sql {
namespace {

// Position 7 is arbitrary, as RunCases never looks at it; the test of the messages builds its own
// literals. The parameter is a std::string so that callers can pass one built with an explicit
// length, zero bytes included.
Literal Str(std::string text) { return Literal{LiteralKind::kString, std::move(text), 7}; }
Literal Num(std::string text) { return Literal{LiteralKind::kNumber, std::move(text), 7}; }
Literal Bin(std::string bytes) { return Literal{LiteralKind::kBinary, std::move(bytes), 7}; }

// Size 0 means the column's default length, which the cases below show to be 255 for both Text and
// Binary.
TypeSpec Type(ColumnType type, int size = 0) { return TypeSpec{type, size, 0, 0}; }
// Decimal(0, 0) stands for a Numeric column without declared digits; the cases below show it
// taking 18 digits and refusing 19.
TypeSpec Decimal(int precision, int scale) {
  return TypeSpec{ColumnType::kNumeric, 0, precision, scale};
}

// One conversion: a literal, a column type and either the value or the error code expected.
struct Case {
  Literal literal;
  TypeSpec column;
  Value expected;
  // The default marks a conversion that must succeed; any other code makes RunCases expect a
  // failure.
  StatusCode error = StatusCode::kOk;
};
// Leaves error at its default, which is what tells RunCases to compare the value.
Case Ok(Literal literal, TypeSpec column, Value expected) {
  return Case{std::move(literal), column, std::move(expected)};
}
Case Fails(Literal literal, TypeSpec column, StatusCode error) {
  // NullValue only fills the field, since RunCases does not read expected when an error code is
  // set.
  return Case{std::move(literal), column, NullValue{}, error};
}

// Converts each literal and compares either the value or the error code, never the message text. A
// failed ASSERT leaves only this function: the rest of the table is skipped, but the calling test
// carries on with whatever follows.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("literal '" + c.literal.text + "' into " +
                 std::string(ColumnTypeName(c.column.type)));
    const Result<Value> result = ConvertLiteral(c.literal, c.column);
    if (c.error == StatusCode::kOk) {
      ASSERT_TRUE(result.ok()) << result.status().ToString();
      // The alternative of the variant matters as much as the number in it, which is why tables
      // write int64_t{255} and not a bare 255. Checking the index first makes a wrong type
      // readable in the failure.
      EXPECT_EQ(result->index(), c.expected.index());
      EXPECT_TRUE(*result == c.expected);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.status().code(), c.error) << result.status().ToString();
    }
  }
}

// For numbers the two codes divide the failures: kMismatch when the text is not a number at all,
// kLimit when it is one that the column cannot hold. Dates differ, as one outside the calendar
// range also gives kMismatch.
constexpr StatusCode kMismatch = StatusCode::kTypeMismatch;
constexpr StatusCode kLimit = StatusCode::kLimitExceeded;

// A default Literal is the NULL literal. It must convert for every type before any look at text,
// size or precision, so the type specs here leave all of those at 0. A new column type has to be
// added to this list by hand.
TEST(ConvertValueTest, NullIntoEveryType) {
  for (ColumnType type : {ColumnType::kBoolean, ColumnType::kByte, ColumnType::kInteger,
                          ColumnType::kLong, ColumnType::kCurrency, ColumnType::kSingle,
                          ColumnType::kDouble, ColumnType::kDateTime, ColumnType::kBinary,
                          ColumnType::kText, ColumnType::kOle, ColumnType::kMemo,
                          ColumnType::kGuid, ColumnType::kNumeric}) {
    const Result<Value> result = ConvertLiteral(Literal{}, Type(type));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(IsNull(*result));
  }
}

// Fractions round half to even, and the range is checked after rounding. So 255.5 becomes 256 and
// is too large for a Byte, -32768.5 becomes -32768 and still fits an Integer, and -0.4 becomes 0,
// which a Byte takes despite the minus sign.
TEST(ConvertValueTest, IntegerTypes) {
  const TypeSpec byte = Type(ColumnType::kByte);
  const TypeSpec integer = Type(ColumnType::kInteger);
  const TypeSpec long_type = Type(ColumnType::kLong);
  // A tie holds only if nothing follows the half: 2.5 gives 2, but 2.5000001 gives 3. An exponent
  // too long for any integer type is still a number, so it yields 0 or a limit error depending on
  // its sign, not a mismatch. Leading zeros do not count towards the size, as the long spelling of
  // 42 shows. Blanks are allowed around the number but not inside it.
  RunCases({
      Ok(Str("255"), byte, int64_t{255}),
      Ok(Str(" 7\t"), byte, int64_t{7}),
      Ok(Str("-0.4"), byte, int64_t{0}),
      Ok(Str("0.5"), byte, int64_t{0}),    // half to even
      Ok(Str("1.5"), byte, int64_t{2}),
      Ok(Str("2.5"), byte, int64_t{2}),
      Ok(Str("2.5000001"), byte, int64_t{3}),
      Ok(Str("1e2"), byte, int64_t{100}),
      Ok(Str("25e-1"), byte, int64_t{2}),
      Ok(Str("1e-99999999999999999999"), byte, int64_t{0}),
      Fails(Str("256"), byte, kLimit),
      Fails(Str("-1"), byte, kLimit),
      Fails(Str("255.5"), byte, kLimit),  // rounds to 256
      Fails(Str("1e3"), byte, kLimit),
      Fails(Str("1e99999999999999999999"), byte, kLimit),
      Ok(Str("-32768"), integer, int64_t{-32768}),
      Ok(Str("32767"), integer, int64_t{32767}),
      Ok(Str("-32768.5"), integer, int64_t{-32768}),
      Fails(Str("32768"), integer, kLimit),
      Fails(Str("-32769"), integer, kLimit),
      Ok(Str("2147483647"), long_type, int64_t{2147483647}),
      Ok(Str("-2147483648"), long_type, int64_t{-2147483648LL}),
      Ok(Str("3.5"), long_type, int64_t{4}),
      Ok(Str("-2.5"), long_type, int64_t{-2}),
      Ok(Str("-3.5"), long_type, int64_t{-4}),
      Ok(Str("+5"), long_type, int64_t{5}),
      Ok(Str(".5"), long_type, int64_t{0}),
      Ok(Str("5."), long_type, int64_t{5}),
      Ok(Str("000000000000000000000000000000000000000000000042"), long_type, int64_t{42}),
      Ok(Num("2020"), long_type, int64_t{2020}),
      Ok(Num("-1"), long_type, int64_t{-1}),
      Fails(Str("2147483648"), long_type, kLimit),
      Fails(Str("2147483647.5"), long_type, kLimit),
      Fails(Str("99999999999999999999999999999999999999999"), long_type, kLimit),
      Fails(Str(""), long_type, kMismatch),
      Fails(Str("  "), long_type, kMismatch),
      Fails(Str("abc"), long_type, kMismatch),
      Fails(Str("12abc"), long_type, kMismatch),
      Fails(Str("1,000"), long_type, kMismatch),
      Fails(Str("--5"), long_type, kMismatch),
      Fails(Str("e5"), long_type, kMismatch),
      Fails(Str("1e"), long_type, kMismatch),
      Fails(Str("."), long_type, kMismatch),
      Fails(Str("1 2"), long_type, kMismatch),
      Fails(Str("00:00:00"), long_type, kMismatch),
      Fails(Bin("\x01"), long_type, kMismatch),
  });
}

// Too large is an error while too small becomes zero: 1e309 fails and 1e-400 gives 0. The words
// inf and nan and the hexadecimal 0x10 are refused, although the C library's strtod reads them, so
// handing the text straight to such a function would break these cases.
TEST(ConvertValueTest, FloatingTypes) {
  const TypeSpec dbl = Type(ColumnType::kDouble);
  // A Single value is held as a double after rounding to float. That is why 0.1 is expected as
  // 0.1f widened, and why 16777217, which is 2^24 + 1, comes back as 16777216.
  const TypeSpec single = Type(ColumnType::kSingle);
  RunCases({
      Ok(Str("0.1"), dbl, 0.1),
      Ok(Str("  -2.5e3 "), dbl, -2500.0),
      Ok(Str("1.7976931348623157e308"), dbl, 1.7976931348623157e308),
      Ok(Str("4.9406564584124654e-324"), dbl, 4.9406564584124654e-324),
      Ok(Str("1e-400"), dbl, 0.0),
      Ok(Num("123456789012345678901234567890"), dbl, 1.2345678901234568e29),
      Ok(Str("9007199254740993"), dbl, 9007199254740992.0),  // nearest, ties to even
      Ok(Str("2020"), dbl, 2020.0),
      Ok(Str("5."), dbl, 5.0),
      Ok(Str("-.5"), dbl, -0.5),
      Ok(Str("+1E5"), dbl, 1e5),
      Fails(Str("1e309"), dbl, kLimit),
      Fails(Str("-1e309"), dbl, kLimit),
      Fails(Str("inf"), dbl, kMismatch),
      Fails(Str("nan"), dbl, kMismatch),
      Fails(Str("0x10"), dbl, kMismatch),
      Fails(Str("1e5x"), dbl, kMismatch),
      Ok(Str("0.1"), single, static_cast<double>(0.1f)),
      Ok(Str("16777217"), single, 16777216.0),
      Ok(Str("1e-50"), single, 0.0),
      Fails(Str("3.5e38"), single, kLimit),
  });
  // A negative value too small for the type keeps its sign.
  const Result<Value> tiny = ConvertLiteral(Str("-1e-400"), dbl);
  ASSERT_TRUE(tiny.ok());
  // Kept out of the table because -0.0 == 0.0 is true, so RunCases could not see a lost sign.
  EXPECT_TRUE(std::signbit(std::get<double>(*tiny)));
}

// Currency is a 64-bit count of ten-thousandths: 12 is stored as 120000. Numeric is a sign, a
// whole magnitude and the column's scale: 123.456 at scale 2 is 12346. Both round half to even,
// then check the limit.
TEST(ConvertValueTest, CurrencyAndDecimal) {
  const TypeSpec currency = Type(ColumnType::kCurrency);
  // At the lower end of Currency, a final .58085 is a tie that rounds to .5808 and fits, while
  // .58086 rounds to .5809 and does not. For Decimal(5, 2), 999.995 rounds to 100000 hundredths,
  // six digits where five are allowed. A value that rounds to zero loses its minus sign. 1e18 into
  // Decimal(28, 10) needs 19 digits before the point and 10 after, one too many. The 28 nines are
  // put together from two parts because no 64-bit literal can hold them, and the cast widens the
  // first part before it is multiplied.
  RunCases({
      Ok(Str("12"), currency, CurrencyValue{120000}),
      Ok(Str("1.23456"), currency, CurrencyValue{12346}),
      Ok(Str("0.00005"), currency, CurrencyValue{0}),
      Ok(Str("0.00015"), currency, CurrencyValue{2}),
      Ok(Str("-0.00015"), currency, CurrencyValue{-2}),
      Ok(Str("922337203685477.5807"), currency, CurrencyValue{INT64_MAX}),
      Ok(Str("-922337203685477.5808"), currency, CurrencyValue{INT64_MIN}),
      Ok(Str("-922337203685477.58085"), currency, CurrencyValue{INT64_MIN}),  // half to even
      Fails(Str("922337203685477.5808"), currency, kLimit),
      Fails(Str("-922337203685477.58086"), currency, kLimit),
      Fails(Str("$5"), currency, kMismatch),
      Ok(Str("123.456"), Decimal(5, 2), DecimalValue{false, 12346, 2}),
      Ok(Str("-123.455"), Decimal(5, 2), DecimalValue{true, 12346, 2}),
      Ok(Str("-0.001"), Decimal(5, 2), DecimalValue{false, 0, 2}),
      Ok(Str("999.994"), Decimal(5, 2), DecimalValue{false, 99999, 2}),
      Fails(Str("999.995"), Decimal(5, 2), kLimit),
      Fails(Str("1000"), Decimal(5, 2), kLimit),
      Ok(Str("123456789012345678"), Decimal(0, 0), DecimalValue{false, 123456789012345678, 0}),
      Fails(Str("1234567890123456789"), Decimal(0, 0), kLimit),
      Ok(Str("9999999999999999999999999999"), Decimal(28, 0),
         DecimalValue{false,
                      static_cast<decltype(DecimalValue::magnitude)>(9999999999999999999ULL) * 1000000000ULL +
                          999999999ULL,
                      0}),
      Fails(Str("1e18"), Decimal(28, 10), kLimit),
      Ok(Str("1e-10"), Decimal(28, 10), DecimalValue{false, 1, 10}),
      Fails(Str("abc"), Decimal(5, 2), kMismatch),
  });
}

// Expected serial for a whole day and a time on it. Before day 0 the time is subtracted, so day -1
// at 06:00 is -1.25 and not -0.75. RunCases compares doubles exactly, so the seconds are divided
// by 86400.0 in one step; adding hours, minutes and seconds as separate fractions could differ in
// the last bit.
double Serial(double day, int seconds) { return day + (day < 0 ? -1 : 1) * seconds / 86400.0; }

// Day 0 is 1899-12-30, a time without a date falls on that day, and a number is taken as the
// serial itself, quoted or not. The valid days run from -657434 (0100-01-01) to 2958465
// (9999-12-31), and the number just outside each end is refused.
TEST(ConvertValueTest, DateTime) {
  const TypeSpec dt = Type(ColumnType::kDateTime);
  // Fractions round to the microsecond, half to even, and may carry: 1899-12-28 23:59:59.9999996
  // becomes midnight of the 29th, -1.0. The carry has to come before the time is turned into a
  // fraction of a day, because the fraction changes direction below day 0. On 9999-12-31 the same
  // carry would leave the range, so that value is refused. Month, day and hour may have one digit,
  // but minutes need two: 3:04 is read and 1:2 is not.
  RunCases({
      Ok(Str("1899-12-30"), dt, DateTimeValue{0.0}),
      Ok(Str("1899-12-31"), dt, DateTimeValue{1.0}),
      Ok(Str("1899-12-29 06:00:00"), dt, DateTimeValue{-1.25}),
      Ok(Str("1899-12-29"), dt, DateTimeValue{-1.0}),
      Ok(Str("1800-01-01 12:00:00"), dt, DateTimeValue{-36522.5}),
      Ok(Str("1900-01-01"), dt, DateTimeValue{2.0}),
      Ok(Str("1900-03-01"), dt, DateTimeValue{61.0}),  // 1900 is no leap year here
      Ok(Str("2020-01-01"), dt, DateTimeValue{43831.0}),
      Ok(Str("2020-02-29"), dt, DateTimeValue{43890.0}),
      Ok(Str("2038-01-19 03:14:08"), dt, DateTimeValue{Serial(50424, 11648)}),
      Ok(Str("2100-03-01 00:00:01"), dt, DateTimeValue{Serial(73110, 1)}),
      Ok(Str("0100-01-01"), dt, DateTimeValue{-657434.0}),
      Ok(Str("0100-01-01 23:59:59"), dt, DateTimeValue{Serial(-657434, 86399)}),
      Ok(Str("9999-12-31 23:59:59"), dt, DateTimeValue{Serial(2958465, 86399)}),
      Ok(Str(" 2020-1-2 3:04 "), dt, DateTimeValue{Serial(43832, 3 * 3600 + 4 * 60)}),
      Ok(Str("2020-01-01T12:00:00"), dt, DateTimeValue{43831.5}),
      Ok(Str("00:00:00"), dt, DateTimeValue{0.0}),
      Ok(Str("12:00"), dt, DateTimeValue{0.5}),
      Ok(Str("23:59:59"), dt, DateTimeValue{Serial(0, 86399)}),
      Ok(Str("06:00:00.5"), dt, DateTimeValue{21600.5 / 86400.0}),
      Ok(Str("2020-01-01 00:00:00.123456"), dt, DateTimeValue{43831 + 0.123456 / 86400.0}),
      Ok(Str("00:00:00.0000005"), dt, DateTimeValue{0.0}),  // to the microsecond, half to even
      Ok(Str("00:00:00.0000015"), dt, DateTimeValue{2e-6 / 86400.0}),
      Ok(Str("1899-12-30 23:59:59.9999996"), dt, DateTimeValue{1.0}),  // carries into the next day
      Ok(Str("1899-12-28 23:59:59.9999996"), dt, DateTimeValue{-1.0}),
      Ok(Num("43831.5"), dt, DateTimeValue{43831.5}),
      Ok(Str("43831"), dt, DateTimeValue{43831.0}),
      Ok(Num("-1.25"), dt, DateTimeValue{-1.25}),
      Fails(Num("2958466"), dt, kMismatch),
      Fails(Num("-657435"), dt, kMismatch),
      Fails(Str("0099-12-31"), dt, kMismatch),
      Fails(Str("10000-01-01"), dt, kMismatch),
      Fails(Str("0000-00-00"), dt, kMismatch),
      Fails(Str("2021-02-29"), dt, kMismatch),
      Fails(Str("2020-04-31"), dt, kMismatch),
      Fails(Str("2020-13-01"), dt, kMismatch),
      Fails(Str("2020-00-10"), dt, kMismatch),
      Fails(Str("2020-01-00"), dt, kMismatch),
      Fails(Str("24:00:00"), dt, kMismatch),
      Fails(Str("23:60:00"), dt, kMismatch),
      Fails(Str("23:59:60"), dt, kMismatch),
      Fails(Str("-01:00:00"), dt, kMismatch),
      Fails(Str("12:00:00."), dt, kMismatch),
      Fails(Str("1:2"), dt, kMismatch),
      Fails(Str("2020-01-01x"), dt, kMismatch),
      Fails(Str("2020-01-01 12"), dt, kMismatch),
      Fails(Str("9999-12-31 23:59:59.9999999"), dt, kMismatch),
      Fails(Str("abc"), dt, kMismatch),
      Fails(Str(""), dt, kMismatch),
      Fails(Bin(std::string(8, '\0')), dt, kMismatch),
  });
}

// Every 13th day of the whole range, against the standard library's calendar, at a time of day
// that differs from day to day; before 1899-12-30 the time moves the value further from zero.
TEST(ConvertValueTest, DatesAgreeWithTheCalendarAcrossTheRange) {
  using namespace std::chrono;
  // sys_days counts days, so subtracting this origin from any day gives its serial directly,
  // negative for days before it.
  const sys_days origin = year{1899} / December / 30;
  const sys_days first = year{100} / January / 1;
  const sys_days last = year{9999} / December / 31;
  int checked = 0;
  // Both ends are valid dates. A step of 13 shares no factor with 7, 12 or the days of a leap
  // cycle's months, so the samples move through all days of the month.
  for (sys_days day = first; day <= last; day += days{13}) {
    const year_month_day ymd(day);
    const int64_t serial = (day - origin).count();
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again to land in 0 to 86399. Serial -1 gives -7919, then 78481, which is 21:48:01.
    const int seconds = static_cast<int>((serial * 7919) % 86400 + 86400) % 86400;
    // The text is 19 characters and a terminator, as the year never has more than four digits.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    const Result<Value> result = ConvertLiteral(Str(text), Type(ColumnType::kDateTime));
    // ASSERT ends the test at the first wrong date; with EXPECT, one calendar mistake could print
    // many thousands of failures.
    ASSERT_TRUE(result.ok()) << text;
    const double fraction = seconds / 86400.0;
    // Equality is exact, so the expected value is built with one division and one addition or
    // subtraction. For serial -1 at 21:48:01 the fraction is taken away, giving about -1.9083.
    const double expected = serial >= 0 ? serial + fraction : serial - fraction;
    ASSERT_EQ(std::get<DateTimeValue>(*result).days, expected) << text;
    ++checked;
  }
  // The range spans 3615900 days, which makes 278147 samples. The bound catches a loop that ends
  // early or never starts, which would otherwise pass without checking anything.
  EXPECT_GT(checked, 270000);
}

// Length is counted in UTF-16 units, neither bytes nor code points. The emoji takes four bytes in
// UTF-8 and two units in UTF-16, so 253 letters and the emoji make exactly 255 and fit, while 254
// letters and the emoji make 256 and fail.
TEST(ConvertValueTest, Text) {
  const TypeSpec text = Type(ColumnType::kText);
  const TypeSpec memo = Type(ColumnType::kMemo);
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  // A number keeps the spelling it had in the statement, so -1.50 does not lose its last zero. A
  // zero character and broken UTF-8 are mismatches, not limit errors, and binary literals are not
  // turned into text even when their bytes are letters.
  RunCases({
      Ok(Str("abc"), text, std::u16string(u"abc")),
      Ok(Str(""), text, std::u16string()),
      Ok(Str("O'Brien \xC3\xA9\xE2\x82\xAC"), text, std::u16string(u"O'Brien \u00e9\u20ac")),
      Ok(Str(emoji), text, std::u16string(u"\U0001F600")),
      Ok(Str(std::string(255, 'a')), text, std::u16string(255, u'a')),
      Fails(Str(std::string(256, 'a')), text, kLimit),
      Ok(Str(std::string(253, 'a') + emoji), text, std::u16string(253, u'a') + u"\U0001F600"),
      Fails(Str(std::string(254, 'a') + emoji), text, kLimit),
      Ok(Str("0123456789"), Type(ColumnType::kText, 10), std::u16string(u"0123456789")),
      Fails(Str("01234567890"), Type(ColumnType::kText, 10), kLimit),
      Ok(Str(std::string(100000, 'm')), memo, std::u16string(100000, u'm')),
      Ok(Num("-1.50"), text, std::u16string(u"-1.50")),
      Fails(Str(std::string("a\0b", 3)), text, kMismatch),
      Fails(Str("\xC3\x28"), memo, kMismatch),
      Fails(Bin("ab"), text, kMismatch),
  });
}

// Numbers are tested against zero without rounding: 0.4 is true here, though it would round to 0
// in an integer column. Words are matched in any letter case and with blanks around them, and an
// empty text is refused, not read as false.
TEST(ConvertValueTest, YesNo) {
  const TypeSpec yes_no = Type(ColumnType::kBoolean);
  RunCases({
      Ok(Str("-1"), yes_no, true),       Ok(Str("0"), yes_no, false),
      Ok(Str("1"), yes_no, true),        Ok(Str("0.0"), yes_no, false),
      Ok(Str("0.4"), yes_no, true),      Ok(Str("true"), yes_no, true),
      Ok(Str(" TRUE "), yes_no, true),   Ok(Str("Yes"), yes_no, true),
      Ok(Str("on"), yes_no, true),       Ok(Str("false"), yes_no, false),
      Ok(Str("no"), yes_no, false),      Ok(Str("OFF"), yes_no, false),
      Ok(Num("-1"), yes_no, true),       Ok(Num("0"), yes_no, false),
      Fails(Str("maybe"), yes_no, kMismatch),
      Fails(Str(""), yes_no, kMismatch),
      Fails(Bin("\x01"), yes_no, kMismatch),
  });
}

TEST(ConvertValueTest, BinaryAndGuid) {
  const TypeSpec binary = Type(ColumnType::kBinary);
  const TypeSpec ole = Type(ColumnType::kOle);
  const TypeSpec guid = Type(ColumnType::kGuid);
  // The first three groups of a GUID are stored with their bytes reversed and the last two in
  // written order: 6F9619FF becomes FF 19 96 6F, 8B86 becomes 86 8B, and B42D stays B4 2D. The
  // length of 16 is needed because one of the bytes is zero.
  const std::string guid_bytes("\xFF\x19\x96\x6F\x86\x8B\x11\xD0\xB4\x2D\x00\xC0\x4F\xC9\x64\xFF", 16);
  // Text going into a binary column is stored as UTF-16LE and measured after that, so 128 letters
  // are 256 bytes and pass the limit of 255. A GUID text needs both braces or neither, with
  // hyphens in their places. A binary literal of 16 bytes is taken in stored order with no
  // swapping, and one of 15 is refused.
  RunCases({
      Ok(Bin(std::string("\x00\xFF\x00", 3)), binary, std::string("\x00\xFF\x00", 3)),
      Ok(Bin(""), binary, std::string()),
      Ok(Bin(std::string(255, '\0')), binary, std::string(255, '\0')),
      Fails(Bin(std::string(256, '\0')), binary, kLimit),
      Fails(Bin("abc"), Type(ColumnType::kBinary, 2), kLimit),
      Ok(Bin(std::string(100000, '\x7F')), ole, std::string(100000, '\x7F')),
      Ok(Str("ab\xC3\xA9"), ole, std::string("a\0b\0\xE9\0", 6)),  // as UTF-16LE
      Fails(Str(std::string(128, 'x')), binary, kLimit),                 // 256 bytes
      Ok(Str("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), guid, guid_bytes),
      Ok(Str("6f9619ff-8b86-d011-b42d-00c04fc964ff"), guid, guid_bytes),
      Ok(Bin(guid_bytes), guid, guid_bytes),
      Fails(Bin(guid_bytes.substr(1)), guid, kMismatch),
      Fails(Str("{6F9619FF-8B86-D011-B42D-00C04FC964F}"), guid, kMismatch),
      Fails(Str("{6F9619FF-8B86-D011-B42D-00C04FC964FG}"), guid, kMismatch),
      Fails(Str("{6F9619FF+8B86-D011-B42D-00C04FC964FF}"), guid, kMismatch),
      Fails(Str("6F9619FF-8B86-D011-B42D-00C04FC964FF}"), guid, kMismatch),
      Fails(Num("1"), guid, kMismatch),
  });
}

// Callers see these texts, so they are compared whole: the kind of error, the value, the reason,
// the literal's own position and the type's display name.
TEST(ConvertValueTest, MessagesNameValuePositionAndType) {
  const Result<Value> mismatch =
      ConvertLiteral(Literal{LiteralKind::kString, "abc", 33}, Type(ColumnType::kLong));
  EXPECT_EQ(mismatch.status().message(),
            "Data type mismatch: 'abc' is not a number (value at position 33, Long Integer column)");
  const Result<Value> too_long = ConvertLiteral(
      Literal{LiteralKind::kString, std::string(300, 'x'), 5}, Type(ColumnType::kText));
  // Only the quoted value is cut, to 40 characters; the count of 300 is that of the full text, and
  // 255 is the default limit since no size was given.
  EXPECT_EQ(too_long.status().message(),
            "Value too large: '" + std::string(40, 'x') +
                "...' has 300 characters; the column holds 255 (value at position 5, Text column)");
  // A long value is cut for the message on a character boundary, never inside one.
  const Result<Value> cut = ConvertLiteral(
      Literal{LiteralKind::kString, std::string(39, 'x') + "\xC3\xA9 and more", 0},
      Type(ColumnType::kLong));
  // The two-byte letter starts right after 39 bytes, so a cut at 40 would keep half of it. The
  // whole letter is dropped and 39 bytes remain.
  EXPECT_EQ(cut.status().message(), "Data type mismatch: '" + std::string(39, 'x') +
                                        "...' is not a number (value at position 0, Long Integer "
                                        "column)");
}

// Covers sequences of one to four bytes, the last of which becomes a surrogate pair.
TEST(ConvertValueTest, Utf8ToUtf16) {
  EXPECT_EQ(*Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00e9\u20ac\U0001F600");
  // The highest code point there is; F4 90 80 80 in the list below is the next one up and must
  // fail.
  EXPECT_EQ(*Utf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
  // In order: a continuation byte with no lead, a lead with nothing after it, overlong forms of
  // two and three bytes, an encoded surrogate, a code point above U+10FFFF, a five-byte form, and
  // a byte that UTF-8 never uses.
  for (std::string bad : {"\x80", "\xC3", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"}) {
    SCOPED_TRACE(bad);
    // The valid letters in front make sure that the check goes on past the start of the text.
    EXPECT_EQ(Utf8ToUtf16("ok" + bad).status().code(), StatusCode::kTypeMismatch);
  }
}

}  // namespace
}  // namespace rowvane::target::sql
