// Bound values against the literals they stand for: the exact text each kind renders to, and for
// every pair of a value and a column type, the conversion without text gives what parsing and
// converting the rendered literal gives (the value, or a refusal). Also the prepared INSERT's
// parse.
#include "target/sql/bound_literal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "target/sql/convert_value.h"
#include "target/sql/parser.h"

namespace rowvane::target::sql {
namespace {

using Form = DateTimeParts::Form;

// Parts of any form, in and out of range alike.
DateTimeParts Parts(Form form, int year, int month, int day, int hour, int minute, int second,
                    int micros = 0, int digits = 0) {
  // The form is set last, over whatever DateAndTime chose, so one helper builds all three forms.
  // No field is cleared or checked here: Parts(Form::kDate, 1970, 1, 1, 99, 99, 99) keeps its hour
  // of 99, which lets the tables hold impossible dates and fields that the form does not print.
  DateTimeParts p = DateTimeParts::DateAndTime(year, month, day, hour, minute, second, micros,
                                               static_cast<uint8_t>(digits));
  p.form = form;
  return p;
}

// AppendBoundLiteral adds to the end of its output, so the string starts empty and holds just this
// one literal.
std::string Rendered(const BoundValue& value) {
  std::string out;
  AppendBoundLiteral(value, &out);
  return out;
}

// Pins the text itself, which the conversion test below cannot do, since it takes whatever is
// rendered as its reference. A change in quoting, digits or letter case shows up here first.
TEST(BoundLiteralTest, EachKindRendersTheLiteralItStandsFor) {
  // The length is given because a string built from a plain char pointer would end at the leading
  // zero byte and hold nothing.
  const std::string zero_and_ff("\0\xFF", 2);
  struct Case {
    BoundValue value;
    std::string literal;
  };
  // A second argument to Decimal says how many digits stand after the point: "12345" with 2 gives
  // 123.45, and "-5" with 3 is filled with zeros to -0.005. Date parts print as many fraction
  // digits as asked: 123456 microseconds with 3 digits gives .123, and 120000 with 6 keeps its
  // trailing zeros as .120000. A kDate prints no time even when the time fields are set.
  const std::vector<Case> cases = {
      {BoundValue::Null(), "NULL"},
      {BoundValue::Integer(-42), "-42"},
      {BoundValue::Integer(-42).Quoted(), "'-42'"},
      {BoundValue::Unsigned(UINT64_MAX), "18446744073709551615"},
      {BoundValue::Double(0.1), "0.1"},
      {BoundValue::Double(-0.0), "-0"},
      {BoundValue::Double(1e300), "1e+300"},
      {BoundValue::Double(2.5).Quoted(), "'2.5'"},
      {BoundValue::Double(std::nan("")), "'NaN'"},
      {BoundValue::Double(-INFINITY), "'-Infinity'"},
      {BoundValue::Decimal("-123.45"), "-123.45"},
      {BoundValue::Decimal("1.5E-3").Quoted(), "'1.5E-3'"},
      {BoundValue::Decimal("12345", 2), "123.45"},
      {BoundValue::Decimal("-5", 3), "-0.005"},
      {BoundValue::Decimal("7", 0), "7"},
      {BoundValue::Decimal("1.5), (2"), "'1.5), (2'"},  // not a number: stays inside its quotes
      {BoundValue::Decimal("12a", 1), "'12a'"},
      {BoundValue::Decimal("5."), "'5.'"},
      {BoundValue::Boolean(true), "True"},
      {BoundValue::Boolean(false), "False"},
      {BoundValue::DateTime(Parts(Form::kDateTime, 2024, 2, 29, 13, 5, 9, 123456, 3)),
       "'2024-02-29 13:05:09.123'"},
      {BoundValue::DateTime(Parts(Form::kDateTime, 812, 1, 2, 0, 0, 0, 120000, 6)),
       "'0812-01-02 00:00:00.120000'"},
      {BoundValue::DateTime(Parts(Form::kDate, 2024, 2, 29, 13, 5, 9)), "'2024-02-29'"},
      {BoundValue::DateTime(Parts(Form::kTime, 0, 0, 0, 838, 59, 59)), "'838:59:59'"},
      {BoundValue::Text("it's"), "'it''s'"},
      {BoundValue::Text(""), "''"},
      {BoundValue::Bytes(zero_and_ff), "0x00FF"},
      {BoundValue::Bytes(""), "0x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rendered(c.value), c.literal);
  }
}

// Every value against every column type: converting it without text must give what the parser
// and ConvertLiteral give for its rendered literal, and BoundLiteralInto must be that literal.
TEST(BoundLiteralTest, ConvertsAsItsLiteralForEveryColumnType) {
  // At 300 characters it is past the 255 that a Text column of size 0 holds, yet fits a Memo.
  const std::string long_text(300, 'x');
  // The explicit length of 3 keeps the zero byte and the letter after it.
  const std::string nul_text("a\0b", 3);
  // C0 80 is an overlong form of the zero character, which UTF-8 forbids, so the statement built
  // from this value is the one that does not parse.
  const std::string invalid_utf8("a\xC0\x80", 3);
  // Exactly 16 bytes, the length at which a binary value can go into a GUID column.
  const std::string guid_bytes("0123456789abcdef");
  // Too long for a Binary column of size 0, which holds 255 bytes, but not for an Ole column.
  const std::string long_bytes(300, '\x7F');
  // Two bytes just fill the Binary column of size 2 in the list below.
  const std::string binary_nul("\0\x01", 2);
  // Numbers come in neighbouring pairs on both sides of a column's limit. Currency counts
  // ten-thousandths in 64 bits, so 922337203685477 fits as 9223372036854770000, while
  // 922337203685478 would need 9223372036854780000, above the maximum of 9223372036854775807. When
  // adding a value, add its neighbour on the other side of the limit too.
  const std::vector<BoundValue> values = {
      BoundValue::Null(),
      BoundValue::Integer(0),
      BoundValue::Integer(1),
      BoundValue::Integer(-1),
      BoundValue::Integer(255),
      BoundValue::Integer(256),
      BoundValue::Integer(-32768),
      BoundValue::Integer(-32769),
      BoundValue::Integer(32767),
      BoundValue::Integer(2147483647),
      BoundValue::Integer(2147483648),
      BoundValue::Integer(-2147483648LL),
      BoundValue::Integer(-2147483649LL),
      BoundValue::Integer(922337203685477),
      BoundValue::Integer(922337203685478),
      BoundValue::Integer(-922337203685477),
      BoundValue::Integer(-922337203685478),
      BoundValue::Integer(std::numeric_limits<int64_t>::max()),
      BoundValue::Integer(std::numeric_limits<int64_t>::min()),
      BoundValue::Integer(9007199254740993),  // 2^53 + 1: Double and Single round it
      BoundValue::Integer(16777217),          // 2^24 + 1: Single rounds it
      BoundValue::Integer(99999999),
      BoundValue::Integer(100000000),
      BoundValue::Integer(44000),  // a serial date
      BoundValue::Integer(7).Quoted(),
      BoundValue::Unsigned(std::numeric_limits<uint64_t>::max()),
      BoundValue::Unsigned(uint64_t{1} << 63),
      BoundValue::Unsigned(18446744073709551557u).Quoted(),
      BoundValue::Double(0),
      BoundValue::Double(-0.0),
      BoundValue::Double(0.1),
      BoundValue::Double(2.5),
      BoundValue::Double(-2.5),
      BoundValue::Double(3.5),
      BoundValue::Double(255.4),
      BoundValue::Double(1.0 / 3.0),
      BoundValue::Double(1e300),
      BoundValue::Double(5e-324),
      BoundValue::Double(3.4028235677973366e38),  // just past the largest Single
      BoundValue::Double(1.00000005960464477539),  // a Single halfway case
      BoundValue::Double(44000.75),
      BoundValue::Double(std::nan("")),
      BoundValue::Double(INFINITY),
      BoundValue::Double(0.1).Quoted(),
      BoundValue::Decimal("123.45"),
      BoundValue::Decimal("-123.455"),
      BoundValue::Decimal("99999999.995"),
      BoundValue::Decimal("12345678901234567890123456.78"),
      BoundValue::Decimal("0.00001"),
      BoundValue::Decimal("1e3"),
      BoundValue::Decimal("-0"),
      BoundValue::Decimal("12345", 2),
      BoundValue::Decimal("-5", 4),
      BoundValue::Decimal("abc"),
      BoundValue::Decimal(""),
      BoundValue::Decimal("12.5").Quoted(),
      BoundValue::Boolean(true),
      BoundValue::Boolean(false),
      BoundValue::DateTime(Parts(Form::kDateTime, 2024, 2, 29, 13, 5, 9, 123456, 3)),
      BoundValue::DateTime(Parts(Form::kDateTime, 9999, 12, 31, 23, 59, 59, 999999, 6)),
      BoundValue::DateTime(Parts(Form::kDateTime, 100, 1, 1, 0, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 1899, 12, 29, 6, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 1, 1, 1, 0, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 2023, 2, 29, 0, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 2023, 13, 1, 0, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 0, 0, 0, 0, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 2024, 1, 1, 24, 0, 0)),
      BoundValue::DateTime(Parts(Form::kDateTime, 2024, 1, 1, 12, 60, 0)),
      BoundValue::DateTime(Parts(Form::kDate, 1970, 1, 1, 99, 99, 99)),
      BoundValue::DateTime(Parts(Form::kTime, 0, 0, 0, 23, 59, 59, 500000, 1)),
      BoundValue::DateTime(Parts(Form::kTime, 0, 0, 0, 24, 0, 0)),
      BoundValue::DateTime(Parts(Form::kTime, 0, 0, 0, -1, 0, 0)),
      BoundValue::DateTime(Parts(Form::kTime, 0, 0, 0, 1, 2, 3, 4, 9)),
      BoundValue::Text(""),
      BoundValue::Text("abc"),
      BoundValue::Text("it's"),
      BoundValue::Text("жёлтый 😀"),
      BoundValue::Text(long_text),
      BoundValue::Text(nul_text),
      BoundValue::Text(invalid_utf8),
      BoundValue::Text(" 42 "),
      BoundValue::Text("1e400"),
      BoundValue::Text("2024-02-29 10:00"),
      BoundValue::Text("yes"),
      BoundValue::Text("{01234567-89ab-cdef-0123-456789abcdef}"),
      BoundValue::Bytes(""),
      BoundValue::Bytes(binary_nul),
      BoundValue::Bytes(guid_bytes),
      BoundValue::Bytes(long_bytes),
  };
  // Each entry is type, size, precision and scale, with 0 leaving that property at the column's
  // default. Numeric with precision 3 and scale 3 has no digit left before the point, so 0.1 fits
  // and 1 does not.
  const std::vector<TypeSpec> columns = {
      {ColumnType::kBoolean, 0, 0, 0},  {ColumnType::kByte, 0, 0, 0},
      {ColumnType::kInteger, 0, 0, 0},  {ColumnType::kLong, 0, 0, 0},
      {ColumnType::kCurrency, 0, 0, 0}, {ColumnType::kSingle, 0, 0, 0},
      {ColumnType::kDouble, 0, 0, 0},   {ColumnType::kNumeric, 0, 0, 0},
      {ColumnType::kNumeric, 0, 10, 2}, {ColumnType::kNumeric, 0, 28, 4},
      {ColumnType::kNumeric, 0, 3, 3},  {ColumnType::kDateTime, 0, 0, 0},
      {ColumnType::kText, 0, 0, 0},     {ColumnType::kText, 3, 0, 0},
      {ColumnType::kMemo, 0, 0, 0},     {ColumnType::kBinary, 0, 0, 0},
      {ColumnType::kBinary, 2, 0, 0},   {ColumnType::kOle, 0, 0, 0},
      {ColumnType::kGuid, 0, 0, 0},
  };
  // Kept from pair to pair, as a prepared INSERT keeps its row.
  Value out;
  // Sharing both objects is part of the check: if a conversion left something of the previous
  // value behind, the comparison for the next pair would fail.
  Literal scratch;
  int refused = 0;
  for (const BoundValue& value : values) {
    // Neither the rendered text nor its parse depends on the column, so both are made once per
    // value and reused for every column type.
    const std::string literal_text = Rendered(value);
    const Result<Statement> statement =
        ParseStatement("INSERT INTO t VALUES(" + literal_text + ")");
    for (const TypeSpec& column : columns) {
      // Only the first 60 bytes go into the trace, because some literals here are hundreds of
      // characters long.
      SCOPED_TRACE(literal_text.substr(0, 60) + " into " + std::string(ColumnTypeName(column.type)) +
                   "(" + std::to_string(column.size) + "," + std::to_string(column.precision) +
                   "," + std::to_string(column.scale) + ")");
      if (!statement.ok()) {
        // Only text that is not UTF-8 makes a statement that does not parse.
        EXPECT_EQ(statement.status().code(), StatusCode::kSyntaxError);
        // With no parsed literal to compare against, the direct conversion must refuse the value
        // for every column type. These pairs skip the refusal count below.
        EXPECT_FALSE(ConvertBoundInto(value, column, &out, &scratch));
        continue;
      }
      // The statement has a single value, so index 0 is the whole row. The reference points into
      // statement, which outlives the column loop.
      const Literal& expected_literal = std::get<Insert>(*statement).values[0];
      // A fresh literal for each pair, so that kind and text can only come from BoundLiteralInto.
      // Position is left out of the comparison, as the parsed literal takes its own from the
      // statement text.
      Literal made;
      BoundLiteralInto(value, &made);
      EXPECT_EQ(made.kind, expected_literal.kind);
      EXPECT_EQ(made.text, expected_literal.text);
      const Result<Value> expected = ConvertLiteral(expected_literal, column);
      const bool converted = ConvertBoundInto(value, column, &out, &scratch);
      // Must be an ASSERT: if the direct conversion succeeded where the literal failed, going on
      // would read a value that expected does not hold. It ends the test at the first such pair.
      ASSERT_EQ(converted, expected.ok()) << expected.status().ToString();
      // Refusal is a plain false, so only the fact of it is compared, not the error code, and out
      // is not looked at afterwards.
      if (!converted) {
        ++refused;
        continue;
      }
      // Checked apart from the value so that a wrong alternative of the variant is reported as
      // such. The comparison after it treats 0.0 and -0.0 as equal, so the sign of a zero goes
      // unchecked here.
      EXPECT_EQ(out.index(), expected->index());
      EXPECT_TRUE(out == *expected);
    }
  }
  EXPECT_GT(refused, 100);  // the table holds refusals of every kind, not only values that fit
}

// Quoting marks around names are dropped, a closing semicolon is accepted, and each ? becomes a
// NULL literal that only holds a place. Positions count from 0: in the first statement the two
// marks stand at 35 and 38.
TEST(BoundLiteralTest, PreparedInsertParse) {
  const Result<Insert> named = ParsePreparedInsert("INSERT INTO [t] ([a], `b`) VALUES (?, ?);");
  ASSERT_TRUE(named.ok()) << named.status().ToString();
  EXPECT_EQ(named->table, "t");
  EXPECT_EQ(named->columns, (std::vector<std::string>{"a", "b"}));
  // Stops the test on a wrong count, since the lines below index both values.
  ASSERT_EQ(named->values.size(), 2u);
  EXPECT_EQ(named->values[0].kind, LiteralKind::kNull);
  EXPECT_EQ(named->values[0].position, 35u);
  EXPECT_EQ(named->values[1].position, 38u);
  const Result<Insert> all = ParsePreparedInsert("INSERT INTO `t` VALUES(?,?,?)");
  ASSERT_TRUE(all.ok());
  // Without a column list the optional is empty, which is distinct from a list with no names.
  EXPECT_FALSE(all->columns.has_value());
  EXPECT_EQ(all->values.size(), 3u);

  struct Case {
    std::string sql;
    StatusCode code;
    std::string message;
  };
  // An empty message means that only the code is checked. A written NULL is refused although a ?
  // is itself stored as a NULL literal, so the parser has to tell them apart before the values are
  // built. Positions count bytes from 0: in VALUES (? ?) the first mark is at 22 and the second,
  // where a comma was due, at 24.
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (?, 1)", StatusCode::kUnsupported,
       "A prepared INSERT takes a parameter (?) for every value; the value at position 25 is not "
       "one."},
      {"INSERT INTO t VALUES (?, NULL)", StatusCode::kUnsupported, ""},
      {"CREATE TABLE t (a LONG)", StatusCode::kUnsupported,
       "Only an INSERT statement can be prepared."},
      {"INSERT INTO t VALUES (? ?)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 24: expected a comma or )"},
      {"INSERT INTO t (?) VALUES (?)", StatusCode::kSyntaxError, ""},
      {"INSERT INTO t VALUES ('\xC0')", StatusCode::kSyntaxError,
       "Syntax error at position 23: the statement is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Result<Insert> result = ParsePreparedInsert(c.sql);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(result.status().message(), c.message);
    }
  }
  // Outside a prepared statement `?` is no value at all.
  const Result<Statement> plain = ParseStatement("INSERT INTO t VALUES (?)");
  // Guards the ordinary parser: accepting ? there would let a statement through with a value
  // nobody bound.
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.status().message(),
            "Syntax error in INSERT INTO statement at position 22: expected a value");
}

}  // namespace
}  // namespace rowvane::target::sql
