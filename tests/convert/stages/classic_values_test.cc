// Value literals and INSERT statements under the classic schema's value rules, from hand-made
// field descriptions and row values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/value_rules.h"
#include "tests/convert/stages/field_builder.h"

namespace rowvane::convert {
namespace {

using testing::ClassicPlan;
using testing::DescriptionOf;
using testing::Field;
using testing::kBinary;
using testing::kUtf8mb4;
using testing::Varchar;

// Checks how classic-plan columns turn source values into SQL text, using hand-built fields and no
// server connection. The value cases each send one field through ClassicRule to FormatInsertValue
// and compare two results: the literal written and the fate reported. The later tests build a
// whole plan and pass it to the statement builders. The last one ties together the list of
// measured columns, the SELECT that appends their lengths and the check that reads those lengths
// back, all of which must agree on column order and on the limit.
struct ValueCase {
  MYSQL_FIELD field;
  // When set, the formatter gets a null pointer and length 0, and `value` is not used.
  bool null;
  // Held as a std::string because its size, not a terminator, gives the length. Values with zero
  // bytes must come from Bytes, since a plain string literal would end at the first zero.
  std::string value;
  std::string literal;
  // Checked apart from the literal because one literal can have several causes: NULL appears with
  // kept (it was NULL), emptied (it was an empty string) and nulled (an impossible date).
  ValueFate fate;
  const char* why;
};

// The rule the classic mapping gives a column of this description.
ValueRule ClassicRule(const MYSQL_FIELD& field) {
  // Plans a one-column table, so index 0 is this field. DescriptionOf gets no keys here, so key
  // membership can reach the rule only through the field's flags.
  return ClassicPlan(DescriptionOf("t", {field})).columns[0].value_rule;
}

// Takes ints so that characters, zeros and values above 0x7F can be mixed in one braced list. With
// char elements, 0xFF would be a narrowing error where char is signed.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(FormatInsertValueTest, Literals) {
  const MYSQL_FIELD text = Varchar("t", 100);
  const MYSQL_FIELD date = Field("d", MYSQL_TYPE_DATE, 10);
  // Length 26 is 19 characters of date and time, the point and 6 fraction digits.
  const MYSQL_FIELD datetime = Field("dt", MYSQL_TYPE_DATETIME, 26, kBinary, 0, 6);
  const MYSQL_FIELD timestamp = Field("ts", MYSQL_TYPE_TIMESTAMP, 19);
  const MYSQL_FIELD time = Field("tm", MYSQL_TYPE_TIME, 10);
  // BIT values arrive as raw bytes, high byte first, not as digits: 0x0A 0xBC is 10 * 256 + 188 =
  // 2748. BIT(1) is the exception in the cases below: set gives -1, and NULL gives 0, while a NULL
  // BIT(8) stays NULL.
  const MYSQL_FIELD bit1 = Field("b1", MYSQL_TYPE_BIT, 1);
  const MYSQL_FIELD bit8 = Field("b8", MYSQL_TYPE_BIT, 8);
  const MYSQL_FIELD bit64 = Field("b64", MYSQL_TYPE_BIT, 64);
  const MYSQL_FIELD bigint = Field("bi", MYSQL_TYPE_LONGLONG, 20);
  const MYSQL_FIELD decimal = Field("dec", MYSQL_TYPE_NEWDECIMAL, 32, kBinary, 0, 10);
  // Has the same type code as `text_blob` below. Only the character set tells them apart: 63 gives
  // a hexadecimal literal, utf8mb4 a quoted string. VARBINARY and VARCHAR differ in the same way.
  const MYSQL_FIELD blob = Field("bl", MYSQL_TYPE_BLOB, 65535, kBinary);
  const MYSQL_FIELD varbinary = Field("vb", MYSQL_TYPE_VAR_STRING, 16, kBinary);
  const MYSQL_FIELD text_blob = Field("tx", MYSQL_TYPE_BLOB, 262140, kUtf8mb4);
  const MYSQL_FIELD geometry = Field("g", MYSQL_TYPE_GEOMETRY, 4294967295, kBinary);
  const ValueFate kept = ValueFate::kKept;
  const ValueFate nulled = ValueFate::kNulled;
  // The literal of a rounded value still carries all its digits, so only the fate tells of the
  // loss. Integers are judged by exactness: -2^63 has 19 digits and is kept, 2^53 + 1 is not.
  // Decimals go by the span of significant digits: 15 are kept and 16 are rounded, even for
  // 1234567890123456, which is below 2^53.
  const ValueFate rounded = ValueFate::kRounded;
  const ValueFate emptied = ValueFate::kEmptyToNull;
  // Applies only when the whole value is zero. A partly zero date such as 2020-05-00, or a zero
  // date with a time of 10:00:00, becomes NULL instead.
  const ValueFate zero_date = ValueFate::kZeroDateToTime;
  const ValueFate bit_zero = ValueFate::kBitNullToZero;
  const ValueFate cut = ValueFate::kCut;
  const ValueFate replaced = ValueFate::kReplaced;
  const ValueCase kCases[] = {
      // NULL and empty
      {text, true, "", "NULL", kept, "NULL text"},
      {text, false, "", "NULL", emptied, "empty text is NULL"},
      {Field("n", MYSQL_TYPE_LONG, 11), true, "", "NULL", kept, "NULL number"},
      {date, true, "", "NULL", kept, "NULL date"},
      // Text keeps every character; quotes doubled, backslashes kept.
      {text, false, "O'Brien", "'O''Brien'", kept, "quote doubled"},
      {text, false, "''a'", "'''''a'''", kept, "quotes at both ends and side by side"},
      {text, false, "C:\\dir\\file", "'C:\\dir\\file'", kept, "backslash kept"},
      {text, false, "0000-00-00", "'0000-00-00'", kept, "zero date in a text column"},
      {text, false, "0000-00-00 00:00:00", "'0000-00-00 00:00:00'", kept, "zero date-time text"},
      {text_blob, false, Bytes({'a', 0, 'b'}), "'ab'", replaced, "TEXT loses a zero character"},
      {Field("j", MYSQL_TYPE_JSON, 0, kUtf8mb4), false, "{\"a\":1}", "'{\"a\":1}'", kept, "JSON"},
      {Field("n", MYSQL_TYPE_LONG, 11), false, "-42", "'-42'", kept, "numbers are quoted"},
      {Field("y", MYSQL_TYPE_YEAR, 4), false, "2024", "2024", kept, "YEAR is bare"},
      // Dates
      {datetime, false, "0000-00-00 00:00:00", "'00:00:00'", zero_date, "zero DATETIME"},
      {datetime, false, "0000-00-00 00:00:00.000000", "'00:00:00'", zero_date,
       "zero with fraction"},
      {timestamp, false, "0000-00-00 00:00:00", "'00:00:00'", zero_date, "zero TIMESTAMP"},
      {date, false, "0000-00-00", "'00:00:00'", zero_date, "zero DATE"},
      {date, false, "2020-00-00", "NULL", nulled, "zero month and day"},
      {date, false, "2020-05-00", "NULL", nulled, "zero day"},
      {date, false, "2019-02-29", "NULL", nulled, "no leap day"},
      {date, false, "2020-02-29", "'2020-02-29'", kept, "leap day"},
      {date, false, "2000-02-29", "'2000-02-29'", kept, "leap century"},
      {date, false, "1900-02-29", "NULL", nulled, "not a leap century"},
      {date, false, "2021-04-31", "NULL", nulled, "31 April"},
      {date, false, "0099-12-31", "NULL", nulled, "year before 100"},
      {date, false, "0100-01-01", "'0100-01-01'", kept, "year 100"},
      {date, false, "9999-12-31", "'9999-12-31'", kept, "last day"},
      {datetime, false, "0000-01-01 10:00:00", "NULL", nulled, "year 0"},
      {datetime, false, "2020-01-02 03:04:05.123456", "'2020-01-02 03:04:05.123'", cut,
       "fraction cut to milliseconds"},
      {datetime, false, "0000-00-00 10:00:00", "NULL", nulled, "zero date with a time"},
      // Times
      {time, false, "23:59:59", "'23:59:59'", kept, "last time of a day"},
      {time, false, "00:00:00", "'00:00:00'", kept, "midnight"},
      {time, false, "12:00:00.250", "'12:00:00.250'", kept, "fraction"},
      {time, false, "24:00:00", "NULL", nulled, "24 hours"},
      {time, false, "100:00:00", "NULL", nulled, "100 hours"},
      {time, false, "-01:00:00", "NULL", nulled, "negative"},
      {time, false, "-00:00:01", "NULL", nulled, "negative below an hour"},
      // BIT
      {bit1, true, "", "'0'", bit_zero, "NULL BIT(1)"},
      {bit1, false, Bytes({1}), "'-1'", kept, "BIT(1) set"},
      {bit1, false, Bytes({0}), "'0'", kept, "BIT(1) clear"},
      {bit8, false, Bytes({0xA5}), "'165'", kept, "BIT(8)"},
      {bit8, false, Bytes({0}), "'0'", kept, "BIT(8) zero"},
      {bit8, true, "", "NULL", kept, "NULL BIT(8)"},
      {Field("b12", MYSQL_TYPE_BIT, 12), false, Bytes({0x0A, 0xBC}), "'2748'", kept, "BIT(12)"},
      {bit64, false, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       "'18446744073709551615'", kept, "BIT(64)"},
      // Binary data: whole, as hexadecimal
      {blob, false, Bytes({'a', 0, 'b'}), "0x610062", kept, "BLOB with a zero byte"},
      {varbinary, false, Bytes({0, 0xFF, 0x10}), "0x00FF10", kept, "VARBINARY"},
      {Field("bn", MYSQL_TYPE_STRING, 4, kBinary), false, Bytes({'A', 0, 0, 0}), "0x41000000", kept,
       "BINARY(4) padding"},
      {blob, false, "'", "0x27", kept, "a quote in binary data"},
      {blob, false, "", "NULL", emptied, "empty BLOB"},
      {geometry, false, Bytes({0, 0, 0, 0, 1}), "0x0000000001", kept, "GEOMETRY"},
      // Numbers a double cannot hold exactly
      {bigint, false, "9007199254740992", "'9007199254740992'", kept, "2^53"},
      {bigint, false, "9007199254740993", "'9007199254740993'", rounded, "2^53 + 1"},
      {bigint, false, "-9223372036854775808", "'-9223372036854775808'", kept, "-2^63 is exact"},
      {bigint, false, "18446744073709551615", "'18446744073709551615'", rounded, "2^64 - 1"},
      {bigint, false, "-9007199254740993", "'-9007199254740993'", rounded, "-(2^53 + 1)"},
      {decimal, false, "123456789012345.0000000000", "'123456789012345.0000000000'", kept,
       "15 digits"},
      {decimal, false, "1234567890123456.0000000000", "'1234567890123456.0000000000'", rounded,
       "16 digits"},
      {decimal, false, "0.0000000001", "'0.0000000001'", kept, "one significant digit"},
      {decimal, false, "-1000000000000000000000.5", "'-1000000000000000000000.5'", rounded,
       "far apart digits"},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.why);
    // Starts non-empty to show that the formatter appends to the string and leaves what is already
    // there.
    std::string out = "x";
    // NULL and the empty string both have length 0. The pointer alone separates them, as data() of
    // an empty std::string is not null.
    const ValueFate fate = FormatInsertValue(ClassicRule(c.field), c.null ? nullptr : c.value.data(),
                                             c.null ? 0 : c.value.size(), &out);
    EXPECT_EQ(out, "x" + c.literal);
    EXPECT_EQ(fate, c.fate);
  }
}

// Values that would cost their row or leave their day are changed as little as possible, and
// say so.
TEST(FormatInsertValueTest, ValuesThatWouldCostTheirRow) {
  const MYSQL_FIELD text = Varchar("t", 100);
  const MYSQL_FIELD datetime = Field("dt", MYSQL_TYPE_DATETIME, 26, kBinary, 0, 6);
  const MYSQL_FIELD time = Field("tm", MYSQL_TYPE_TIME2, 15, kBinary, 0, 6);
  MYSQL_FIELD primary = Varchar("pk", 10);
  // Varchar leaves the flags at 0, so they are set afterwards. This column and the next three
  // separate the two conditions: an empty string stays '' only when the column is both NOT NULL
  // and part of a key. With either one missing it becomes NULL.
  primary.flags = PRI_KEY_FLAG | NOT_NULL_FLAG;
  MYSQL_FIELD unique_not_null = Varchar("u", 10);
  unique_not_null.flags = UNIQUE_KEY_FLAG | NOT_NULL_FLAG;
  MYSQL_FIELD unique_nullable = Varchar("un", 10);
  unique_nullable.flags = UNIQUE_KEY_FLAG;
  MYSQL_FIELD not_null = Varchar("nn", 10);
  not_null.flags = NOT_NULL_FLAG;
  // Hexadecimal has no quotes to leave empty, so an empty value kept here is written as a bare 0x.
  MYSQL_FIELD binary_primary = Field("bk", MYSQL_TYPE_VAR_STRING, 8, kBinary);
  binary_primary.flags = PRI_KEY_FLAG | NOT_NULL_FLAG;
  const ValueFate kept = ValueFate::kKept;
  const ValueFate emptied = ValueFate::kEmptyToNull;
  const ValueFate cut = ValueFate::kCut;
  const ValueFate replaced = ValueFate::kReplaced;
  // One U+FFFD stands for a whole bad sequence, not for each byte: F4 90 80 80 gives one, while FF
  // and FE on either side of a quote give two. A value holding only a zero character ends up as ''
  // rather than NULL, although an empty value in the same column would be NULL. The split literal
  // before "a'" is needed because a hex escape would otherwise take the a as another digit.
  const ValueCase kCases[] = {
      // Empty strings stay empty where NULL would break the key.
      {primary, false, "", "''", kept, "primary-key column"},
      {unique_not_null, false, "", "''", kept, "NOT NULL unique-key column"},
      {unique_nullable, false, "", "NULL", emptied, "nullable unique-key column"},
      {not_null, false, "", "NULL", emptied, "NOT NULL column of no key"},
      {primary, true, "", "NULL", kept, "NULL stays NULL"},
      {binary_primary, false, "", "0x", kept, "binary primary-key column"},
      // Fractions beyond milliseconds are cut, never rounded into the next day or year.
      {datetime, false, "9999-12-31 23:59:59.999999", "'9999-12-31 23:59:59.999'", cut,
       "last instant of the range"},
      {time, false, "23:59:59.999999", "'23:59:59.999'", cut, "last instant of a day"},
      {time, false, "12:00:00.250000", "'12:00:00.250'", kept, "only zeros cut"},
      {datetime, false, "2020-01-02 03:04:05.1", "'2020-01-02 03:04:05.1'", kept, "short fraction"},
      // U+0000 goes; each invalid UTF-8 sequence becomes one U+FFFD.
      {text, false, Bytes({0, 'a', 0}), "'a'", replaced, "zero characters"},
      {text, false, Bytes({0}), "''", replaced, "nothing but a zero character"},
      {text, false, Bytes({'x', 0xED, 0xA0, 0x80, 'y'}), "'x\xEF\xBF\xBDy'", replaced,
       "encoded surrogate"},
      {text, false, Bytes({0x80, 'a'}), "'\xEF\xBF\xBD" "a'", replaced, "stray continuation byte"},
      {text, false, Bytes({'a', 0xE2, 0x82}), "'a\xEF\xBF\xBD'", replaced, "cut short at the end"},
      {text, false, Bytes({0xC0, 0xAF}), "'\xEF\xBF\xBD'", replaced, "overlong form"},
      {text, false, Bytes({0xF4, 0x90, 0x80, 0x80}), "'\xEF\xBF\xBD'", replaced,
       "beyond U+10FFFF"},
      {text, false, Bytes({0xFF, '\'', 0xFE}), "'\xEF\xBF\xBD''\xEF\xBF\xBD'", replaced,
       "quote between invalid bytes"},
      {text, false, "\xF0\x9F\x98\x80 \xC3\xA9 \xE2\x82\xAC", "'\xF0\x9F\x98\x80 \xC3\xA9 \xE2\x82\xAC'", kept,
       "valid characters of every length"},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.why);
    std::string out;
    const ValueFate fate = FormatInsertValue(ClassicRule(c.field), c.null ? nullptr : c.value.data(),
                                             c.null ? 0 : c.value.size(), &out);
    EXPECT_EQ(out, c.literal);
    EXPECT_EQ(fate, c.fate);
  }
}

TEST(BuildCopySelectTest, EveryColumnByNameAndFloatsInFull) {
  // Both names contain a backtick, which must be doubled inside the quotes. Adding 0e0 makes the
  // server compute the FLOAT as a DOUBLE, which prints more digits than a FLOAT does; the DOUBLE
  // column needs no such help.
  const TablePlan plan = ClassicPlan(DescriptionOf(
      "t`1", {Field("id", MYSQL_TYPE_LONG, 11), Field("f`x", MYSQL_TYPE_FLOAT, 12),
              Field("d", MYSQL_TYPE_DOUBLE, 22)}));
  // No column here is long enough to be measured, so the limit of 100 leaves no trace in the
  // statement.
  EXPECT_EQ(BuildCopySelect(plan, 100), "SELECT `id`, `f``x` + 0e0, `d` FROM `t``1`");
}

TEST(BuildInsertStatementTest, OneRow) {
  // The table name needs changing for the destination: a!b becomes a_b in `access_name`, which the
  // INSERT uses.
  const TablePlan plan = ClassicPlan(DescriptionOf(
      "a!b", {Field("id", MYSQL_TYPE_LONG, 11), Field("flag", MYSQL_TYPE_BIT, 1),
              Varchar("name", 20), Field("t", MYSQL_TYPE_TIME, 10)}));
  // Rules, row, lengths and fates are parallel arrays in plan column order. A different order
  // would format values by another column's rule.
  std::vector<ValueRule> rules;
  for (const ColumnPlan& column : plan.columns) rules.push_back(column.value_rule);
  const char* row[] = {"1", nullptr, "x", "25:00:00"};
  const unsigned long lengths[] = {1, 0, 1, 8};
  // Unlike FormatInsertValue, which appends, the statement builder replaces the old content, so
  // one string can serve row after row.
  std::string statement = "left over";
  ValueFate fates[4];
  BuildInsertStatement(InsertStatementStart(plan.access_name), rules, row, lengths, &statement,
                       fates);
  // Two values change on the way: the NULL BIT(1) becomes '0', and 25:00:00 becomes NULL because
  // it is past the last time of a day.
  EXPECT_EQ(statement, "INSERT INTO `a_b` VALUES('1','0','x',NULL)");
  EXPECT_EQ(fates[3], ValueFate::kNulled);
  EXPECT_EQ(fates[0], ValueFate::kKept);
}

}  // namespace
}  // namespace rowvane::convert

namespace rowvane::convert {
namespace {

// Long columns are measured in bytes on the server: the SELECT keeps every column in place, gives
// NULL for a value that cannot fit and adds its length after the columns; a row holding one is
// refused naming the column. A binary value fits in its own bytes, a text in 2/3 of them at best.
TEST(CopySelectTest, MeasuresOnlyColumnsThatCanPassTheLimit) {
  // Whether a column is measured depends on its declared length, not on the limit passed later:
  // `small` can hold 65535 bytes, far above 100, and is still selected plainly. The 67108860 of
  // the last column is 16777215 characters at 4 bytes each.
  const TablePlan plan = ClassicPlan(DescriptionOf(
      "t", {
               Field("id", MYSQL_TYPE_LONG, 11),
               Field("pic", MYSQL_TYPE_BLOB, 4294967295UL),              // LONGBLOB
               Field("small", MYSQL_TYPE_BLOB, 65535),                   // BLOB
               Field("mid", MYSQL_TYPE_BLOB, 16777215),                  // MEDIUMBLOB: fits always
               Field("body", MYSQL_TYPE_BLOB, 4294967295UL, kUtf8mb4),  // LONGTEXT
               Field("we`ird", MYSQL_TYPE_BLOB, 67108860, kUtf8mb4),    // MEDIUMTEXT in utf8mb4
           }));
  // Positions in the plan's columns, in ascending order. The lengths at the end of each row follow
  // this order.
  const std::vector<size_t> oversizable = MeasuredColumns(plan);
  EXPECT_EQ(oversizable, (std::vector<size_t>{1, 4, 5}));
  // The limit of 100 applies directly to `pic`, while the texts get 100 * 3 / 2 = 150. A text of
  // 151 bytes needs more than 100 even at the best ratio, so the server can drop it without
  // sending it.
  EXPECT_EQ(BuildCopySelect(plan, 100),
            "SELECT `id`, IF(OCTET_LENGTH(`pic`) > 100, NULL, `pic`), `small`, `mid`, "
            "IF(OCTET_LENGTH(`body`) > 150, NULL, `body`), "
            "IF(OCTET_LENGTH(`we``ird`) > 150, NULL, `we``ird`), "
            "OCTET_LENGTH(`pic`), OCTET_LENGTH(`body`), OCTET_LENGTH(`we``ird`) FROM `t`");
  EXPECT_TRUE(
      MeasuredColumns(ClassicPlan(DescriptionOf("t", {Field("id", MYSQL_TYPE_LONG, 11)}))).empty());

  const struct {
    // Lengths are strings because a result row delivers numbers as text.
    const char* pic;
    const char* body;
    const char* reason;  // a part of the reason, empty: the row fits
  } rows[] = {
      {"100", "150", ""},
      {nullptr, nullptr, ""},  // NULL values have no length
      {"101", "5", "column pic is 101 bytes long"},
      {"3", "151", "column body is 151 bytes long"},  // a text may take 2/3 of its bytes
      {"18446744073709551615", "1", "column pic is 18446744073709551615 bytes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reason);
    // Slots 0 to 5 are the columns and 6 to 8 the lengths of columns 1, 4 and 5. The long columns
    // are NULL in every case, as the SELECT would leave an oversized value, so the verdict can
    // come only from the lengths.
    const char* row[] = {"1", nullptr, "x", "y", nullptr, nullptr, r.pic, r.body, "0"};
    // Takes the same limit as the SELECT. With a different one, a value the server had already
    // replaced by NULL could pass as a real NULL.
    const std::string reason = OversizedValueReason(plan, row, oversizable, 100);
    // The fitting case needs its own check, because searching for an empty string succeeds in any
    // text.
    if (*r.reason == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(r.reason), std::string::npos) << reason;
      // The size named in the message is fixed wording: it says 16 MB even though the limit passed
      // here is 100.
      EXPECT_NE(reason.find("16 MB"), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace rowvane::convert
