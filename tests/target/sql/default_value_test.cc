// Column defaults: each DEFAULT form checked against its column, written as the expression
// Access keeps, and read back from that expression to the same value.
#include "target/sql/default_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "target/sql/parser.h"

namespace rowvane::target::sql {
namespace {

// The column of "CREATE TABLE t (c <definition>)".
ColumnDef Column(const std::string& definition) {
  // Splices the definition in as the table's only column, which is why the result is read from
  // columns[0].
  auto parsed = ParseStatement("CREATE TABLE t (c " + definition + ")");
  EXPECT_TRUE(parsed.ok()) << definition << ": " << parsed.status().ToString();
  // EXPECT_TRUE records a failure but lets the function go on, so this return keeps a failed parse
  // from being dereferenced below. The ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  if (!parsed.ok()) return {};
  return std::get<CreateTable>(*parsed).columns[0];
}

TEST(DefaultValueTest, ClausesBecomeAccessExpressionsAndReadBack) {
  struct Case {
    std::string definition;
    std::u16string expression;  // empty: refused with `code`
    StatusCode code = StatusCode::kOk;
  };
  // Several rows sit just past a limit. DECIMAL(5,2) leaves 5 - 2 = 3 digits before the point, so
  // 123.45 fits and 1234.5 does not, and say "hi" has 8 characters, too many for TEXT(5). Rounding
  // to whole seconds can carry into the date: 23:59:59.7 on January 31 becomes midnight of
  // February 1, and a midnight time is left out of the expression. The number 36526.5 is a day
  // count whose .5 means noon.
  const std::vector<Case> cases = {
      {"LONG DEFAULT -7", u"-7"},
      {"BYTE DEFAULT 255", u"255"},
      {"BYTE DEFAULT 256", u"", StatusCode::kLimitExceeded},
      {"SHORT DEFAULT '12'", u"12"},
      {"DOUBLE DEFAULT 1.5e3", u"1.5e3"},
      {"CURRENCY DEFAULT '922337203685477.5807'", u"922337203685477.5807"},
      {"DECIMAL(5,2) DEFAULT 123.45", u"123.45"},
      {"DECIMAL(5,2) DEFAULT 1234.5", u"", StatusCode::kLimitExceeded},
      {"LONG DEFAULT 'abc'", u"", StatusCode::kTypeMismatch},
      {"TEXT(5) DEFAULT 'say \"hi\"'", u"", StatusCode::kLimitExceeded},
      {"TEXT(20) DEFAULT 'say \"hi\" äß'", u"\"say \"\"hi\"\" äß\""},
      {"MEMO DEFAULT ''", u"\"\""},
      {"BIT DEFAULT TRUE", u"True"},
      {"YESNO DEFAULT 0", u"False"},
      // Dates as Access writes them, whole seconds: #m/d/yyyy#, #m/d/yyyy h:nn:ss#, #h:nn:ss#.
      {"DATETIME DEFAULT #2000-01-31#", u"#1/31/2000#"},
      {"DATETIME DEFAULT '1999-12-31 23:59:59'", u"#12/31/1999 23:59:59#"},
      {"DATETIME DEFAULT #1/31/2000 7:05#", u"#1/31/2000 7:05:00#"},
      {"DATETIME DEFAULT '2020-01-31 13:05:09.5'", u"#1/31/2020 13:05:10#"},
      {"DATETIME DEFAULT '2020-01-31 23:59:59.7'", u"#2/1/2020#"},
      {"DATETIME DEFAULT '10:00:00'", u"#10:00:00#"},
      {"DATETIME DEFAULT '1899-12-29 06:00:00'", u"#12/29/1899 6:00:00#"},
      {"DATETIME DEFAULT '0100-01-01'", u"#1/1/0100#"},
      {"DATETIME DEFAULT 36526.5", u"#1/1/2000 12:00:00#"},
      {"DATETIME DEFAULT #2000-02-30#", u"", StatusCode::kTypeMismatch},
      {"DATETIME DEFAULT #2/30/2000#", u"", StatusCode::kTypeMismatch},
      {"DATETIME DEFAULT Now()", u"Now()"},
      {"DATETIME DEFAULT Date()", u"Date()"},
      {"TEXT DEFAULT Now()", u"", StatusCode::kTypeMismatch},
      {"LONG DEFAULT #2000-01-01#", u"", StatusCode::kTypeMismatch},
      {"GUID DEFAULT '{6F9619FF-8B86-D011-B42D-00C04FC964FF}'", u"\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\""},
      {"LONGBINARY DEFAULT 'x'", u"", StatusCode::kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    const ColumnDef column = Column(c.definition);
    ASSERT_TRUE(column.default_value.has_value());
    // The type comes from the parsed column, so the default is checked against the size and
    // precision that the definition gave.
    auto made = MakeColumnDefault(*column.default_value, column.type);
    if (c.expression.empty()) {
      EXPECT_EQ(made.status().code(), c.code) << made.status().ToString();
      continue;
    }
    ASSERT_TRUE(made.ok()) << made.status().ToString();
    EXPECT_EQ(made->expression, c.expression);
    // Reads the written expression back under the same type. The kind is compared as well as the
    // value, since Now() and Date() are told apart by their kind.
    auto read = ParseDefaultExpression(made->expression, column.type);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->kind, made->kind);
    EXPECT_EQ(read->value, made->value);
  }
}

TEST(DefaultValueTest, ExpressionsOutsideTheSimpleFormsGiveNoDefault) {
  const TypeSpec text{ColumnType::kText, 50, 0, 0};
  const TypeSpec number{ColumnType::kLong, 0, 0, 0};
  // This expression starts and ends with a quote, so a reader that looked only at its two ends
  // would take it for one text.
  EXPECT_FALSE(ParseDefaultExpression(u"\"a\" & \"b\"", text).has_value());
  EXPECT_FALSE(ParseDefaultExpression(u"1+1", number).has_value());
  EXPECT_FALSE(ParseDefaultExpression(u"", number).has_value());
  EXPECT_FALSE(ParseDefaultExpression(u"\"x\"", number).has_value());
  // Dates as earlier versions wrote them still read.
  auto iso = ParseDefaultExpression(u"#2000-01-31 10:00:00#", TypeSpec{ColumnType::kDateTime, 0, 0, 0});
  ASSERT_TRUE(iso.has_value());
  // Day 36526 is 2000-01-01, so 30 days later is 36556, and 10:00 adds 10/24 of a day.
  EXPECT_EQ(iso->value, Value(DateTimeValue{36556.0 + 10.0 / 24}));
  // Access's own spellings of the simple forms are understood.
  auto now = ParseDefaultExpression(u"=now()", TypeSpec{ColumnType::kDateTime, 0, 0, 0});
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->kind, DefaultSpec::Kind::kNow);
  auto yes = ParseDefaultExpression(u"Yes", TypeSpec{ColumnType::kBoolean, 0, 0, 0});
  ASSERT_TRUE(yes.has_value());
  EXPECT_EQ(yes->value, Value(true));
}

}  // namespace
}  // namespace rowvane::target::sql
