// The binary protocol reader against a live server: a table of every column type with its
// extreme, zero, NULL and long values read both ways, every value compared with the text
// protocol's; long values fetched in pieces between short ones; a read stopped early; and the
// statements it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "source/binary_rows.h"
#include "tests/support/live_server.h"

namespace rowvane::source {
namespace {

using rowvane::testing::LiveRow;
using rowvane::testing::QuoteIdentifier;
using Kind = SourceValue::Kind;

// Checks the binary row reader by running the same select through it and through the text
// protocol, then comparing the two value by value. ReadAndCompare drives this: it holds all the
// text rows first, steps the reader beside them, and lets Difference turn each pair into a message
// that is empty when they agree. Dates and times are rebuilt as server text by DateTimeText and
// Fraction, while numbers are parsed from the text instead. The later tests cover how a reader
// leaves the shared connection after an early stop or a refused statement, each time by running
// another statement on it.
std::string Fraction(uint32_t microsecond, unsigned int decimals) {
  if (decimals == 0) return "";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", microsecond);
  // The digits are cut, not rounded: 500000 microseconds with 3 decimals gives ".500", and 1
  // microsecond with 6 decimals gives ".000001" thanks to the zero padding.
  return "." + std::string(digits, decimals);
}

// The text the server's text protocol writes for a date or time of `kind`.
std::string DateTimeText(Kind kind, const SourceDateTime& t, unsigned int decimals) {
  char text[64];
  if (kind == Kind::kDate) {
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", t.year, t.month, t.day);
  } else if (kind == Kind::kDateTime) {
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
  } else {
    // The sign is a flag of its own because the hour cannot carry it: '-00:00:01' has hour 0. Two
    // digits is only the minimum width, so 838 hours print in full.
    std::snprintf(text, sizeof text, "%s%02u:%02u:%02u", t.negative ? "-" : "", t.hour, t.minute,
                  t.second);
  }
  return text + Fraction(t.microsecond, decimals);
}

// Why the value read in binary differs from the text protocol's `text`; empty when they agree.
std::string Difference(const SourceValue& value, const MYSQL_FIELD& field,
                       const std::optional<std::string>& text) {
  // Past this test both sides hold a value, so the text can be dereferenced.
  if (value.kind == Kind::kNull || !text) {
    return value.kind == Kind::kNull && !text ? "" : "NULL on one side only";
  }
  const std::string& t = *text;
  switch (value.kind) {
    case Kind::kSigned:
      return std::strtoll(t.c_str(), nullptr, 10) == value.signed_value
                 ? ""
                 : "signed " + std::to_string(value.signed_value) + " vs " + t;
    case Kind::kUnsigned:
      return std::strtoull(t.c_str(), nullptr, 10) == value.unsigned_value
                 ? ""
                 : "unsigned " + std::to_string(value.unsigned_value) + " vs " + t;
    case Kind::kFloat:
      // The text side reads FLOAT columns as DOUBLE, which carries all of the float.
      return std::strtod(t.c_str(), nullptr) == static_cast<double>(value.float_value)
                 ? ""
                 : "float " + std::to_string(value.float_value) + " vs " + t;
    case Kind::kDouble:
      return std::strtod(t.c_str(), nullptr) == value.double_value ? "" : "double vs " + t;
    case Kind::kDate:
    case Kind::kDateTime:
    case Kind::kTime: {
      const std::string mine = DateTimeText(value.kind, value.date_time, field.decimals);
      return mine == t ? "" : mine + " vs " + t;
    }
    case Kind::kBit: {
      uint64_t bits = 0;
      // The text protocol sends BIT as raw bytes, highest first, so the bytes 01 02 fold to
      // 0x0102, which is 258. The reader has to give both the same bytes and the same number.
      for (char byte : t) bits = (bits << 8) | static_cast<unsigned char>(byte);
      return value.bytes == t && value.unsigned_value == bits ? "" : "bits differ";
    }
    case Kind::kDecimal:
    case Kind::kText:
    case Kind::kBytes:
      // Only the sizes go into the message, as these values can be megabytes long.
      return value.bytes == t ? ""
                              : "bytes differ (" + std::to_string(value.bytes.size()) + " vs " +
                                    std::to_string(t.size()) + ")";
    case Kind::kNull:
      break;
  }
  return "";
}

class BinaryRowsTest : public rowvane::testing::LiveServerTest {
 protected:
  std::string Table(const std::string& name) {
    return QuoteIdentifier(scratch_->name()) + "." + QuoteIdentifier(name);
  }

  // Reads `select` with the reader to its end, comparing every value with the text protocol's
  // rows of `text_select` (the same rows, FLOAT columns cast to DOUBLE); returns the rows read.
  size_t ReadAndCompare(const std::string& select, const std::string& text_select,
                        const std::vector<Kind>& kinds) {
    // The text rows are read in full before the reader starts, since both use one connection and
    // it cannot take another statement while a result is still being read.
    const std::vector<LiveRow> text_rows = connection_.Query(text_select);
    BinaryRowReader reader;
    const Status started = reader.Start(connection_.get(), select);
    EXPECT_TRUE(started.ok()) << started.ToString();
    // The method returns a value, so ASSERT macros cannot be used in it; returning 0 also fails
    // the caller's check of the row count.
    if (!started.ok()) return 0;
    EXPECT_EQ(reader.fields().size(), kinds.size());
    size_t row = 0;
    while (reader.Next()) {
      // This stops before text_rows is indexed past its end. The count check after the loop would
      // pass here, because row equals the size, so the failure has to be recorded now.
      if (row >= text_rows.size()) {
        ADD_FAILURE() << "more rows than the text protocol read";
        break;
      }
      const std::span<const SourceValue> values = reader.values();
      // Bounding by both sizes keeps the loop inside kinds when the column counts differ; the
      // expectation above has already reported that.
      for (size_t i = 0; i < values.size() && i < kinds.size(); ++i) {
        const MYSQL_FIELD& field = reader.fields()[i];
        SCOPED_TRACE("row " + std::to_string(row) + ", column " +
                     std::string(field.name, field.name_length));
        // A NULL has the kind kNull in any column, so the column's own kind can be checked only on
        // other values.
        if (values[i].kind != Kind::kNull) {
          EXPECT_EQ(static_cast<int>(values[i].kind), static_cast<int>(kinds[i]));
        }
        const std::string difference = Difference(values[i], field, text_rows[row][i]);
        EXPECT_EQ(difference, "");
      }
      ++row;
    }
    // A false from Next does not say why the rows ended, so the status is checked for a read that
    // broke off.
    EXPECT_TRUE(reader.status().ok()) << reader.status().ToString();
    EXPECT_EQ(row, text_rows.size());
    return row;
  }
};

TEST_F(BinaryRowsTest, EveryTypeReadsAsTheTextProtocolReadsIt) {
  const std::string t = Table("every_type");
  // The empty sql_mode lets in values that a strict mode would refuse: zero dates, the day 0 in
  // '2024-02-00', and the repeated vc text of row 3, at least 400 characters that the server cuts
  // to 300. Row 1 is all NULL but its id, row 2 holds the low extremes, row 3 the high ones and
  // row 4 mostly zeros. The lbl value goes from 3,000,000 bytes in row 3 to none in row 4, 1 byte
  // in row 5 and 2,000,000 in row 6, so a buffer that keeps an old length or content would show.
  ASSERT_TRUE(connection_.Execute(
      "SET SESSION sql_mode = '';"
      "CREATE TABLE " + t + " (id INT PRIMARY KEY,"
      " ti TINYINT, tiu TINYINT UNSIGNED, si SMALLINT, siu SMALLINT UNSIGNED,"
      " mi MEDIUMINT, miu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, bi BIGINT,"
      " biu BIGINT UNSIGNED, wide DECIMAL(65,30), money DECIMAL(10,2), f FLOAT, d DOUBLE,"
      " dt DATE, dtm DATETIME(6), ts TIMESTAMP(3) NULL, tm TIME(6), tm0 TIME, y YEAR,"
      " b1 BIT(1), b64 BIT(64), e ENUM('a','b','ç'), st SET('x','y','z'), c CHAR(10),"
      " vc VARCHAR(300), tx TEXT, ltx LONGTEXT, bn BINARY(4), vb VARBINARY(300), bl BLOB,"
      " lbl LONGBLOB, js JSON, g GEOMETRY) CHARACTER SET utf8mb4;"
      "INSERT INTO " + t + " (id) VALUES (1);"
      "INSERT INTO " + t + " VALUES (2, -128, 0, -32768, 0, -8388608, 0, -2147483648, 0,"
      " -9223372036854775808, 0, -99999999999999999999999999999999999.999999999999999999999999999999,"
      " -99999999.99, -3.40282e38, -1.7976931348623157e308, '1000-01-01',"
      " '1000-01-01 00:00:00.000000', '1970-01-01 00:00:01.000', '-838:59:59.000000', '-00:00:01',"
      " 1901, b'0', b'0', 'a', '', '', '', '', '', x'00000000', '', '', '', '[]', POINT(0, 0));"
      "INSERT INTO " + t + " VALUES (3, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647,"
      " 4294967295, 9223372036854775807, 18446744073709551615,"
      " 99999999999999999999999999999999999.999999999999999999999999999999, 99999999.99,"
      " 3.40282e38, 1.7976931348623157e308, '9999-12-31', '9999-12-31 23:59:59.999999',"
      " '2038-01-19 03:14:07.999', '838:59:59.999999', '838:59:59', 2155, b'1',"
      " b'1111111111111111111111111111111111111111111111111111111111111111', 'ç', 'x,y,z',"
      " 'abcdefghij', REPEAT('жё😀 a''b\\\\', 50), CONCAT('nul:', CHAR(0), ':end'),"
      " REPEAT('Zeile 😀 ', 20000), x'00FF00FF', CONCAT(x'00', REPEAT(x'FF00', 149), x'00'),"
      " REPEAT(x'00AB', 30000), REPEAT(x'5A00', 1500000), '{\"a\": [1, 2.5, \"ü\"]}',"
      " ST_GeomFromText('LINESTRING(0 0, 1 1, 2.5 -3)'));"
      "INSERT INTO " + t + " VALUES (4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0.1,"
      " '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', '-00:00:00.5', '25:30:00',"
      " 0, NULL, NULL, 'b', 'y', 'x', 'x', 'x', 'x', x'01', x'', x'', x'', 'null', NULL);"
      "INSERT INTO " + t + " (id, dt, dtm, f, d, wide, money, tm, ltx, lbl) VALUES (5,"
      " '2024-02-00', '2024-02-29 10:11:12.000001', 1/3, SQRT(2), -0.000000000000000000000000000001,"
      " -0.01, '00:00:00.000001', 'short after long', x'01');"
      "INSERT INTO " + t + " (id, ltx, lbl) VALUES (6, REPEAT('again ', 300000), REPEAT(x'11', 2000000))"));
  // The two selects differ only at {f}. As plain text a FLOAT has about six digits, so 1/3 would
  // come back as 0.333333 and not equal the stored float; the cast to DOUBLE keeps all of it.
  const std::string columns =
      "id, ti, tiu, si, siu, mi, miu, i, iu, bi, biu, wide, money, {f}, d, dt, dtm, ts, tm, tm0, "
      "y, b1, b64, e, st, c, vc, tx, ltx, bn, vb, bl, lbl, js, g";
  std::string binary_columns = columns;
  binary_columns.replace(binary_columns.find("{f}"), 3, "f");
  std::string text_columns = columns;
  text_columns.replace(text_columns.find("{f}"), 3, "CAST(f AS DOUBLE)");
  // One kind for each column, in the order of the list above: YEAR reads as unsigned, ENUM, SET
  // and JSON as text, GEOMETRY as bytes. A new column needs a place here, in that list and in each
  // INSERT that names no columns.
  const std::vector<Kind> kinds = {
      Kind::kSigned,   Kind::kSigned,   Kind::kUnsigned, Kind::kSigned,   Kind::kUnsigned,
      Kind::kSigned,   Kind::kUnsigned, Kind::kSigned,   Kind::kUnsigned, Kind::kSigned,
      Kind::kUnsigned, Kind::kDecimal,  Kind::kDecimal,  Kind::kFloat,    Kind::kDouble,
      Kind::kDate,     Kind::kDateTime, Kind::kDateTime, Kind::kTime,     Kind::kTime,
      Kind::kUnsigned, Kind::kBit,      Kind::kBit,      Kind::kText,     Kind::kText,
      Kind::kText,     Kind::kText,     Kind::kText,     Kind::kText,     Kind::kBytes,
      Kind::kBytes,    Kind::kBytes,    Kind::kBytes,    Kind::kText,     Kind::kBytes,
  };
  // Rows are paired by position, so both selects must return them in the same order.
  const std::string order = " FROM " + t + " ORDER BY id";
  EXPECT_EQ(ReadAndCompare("SELECT " + binary_columns + order, "SELECT " + text_columns + order,
                           kinds),
            6u);

  // A few values by their parts, where the text alone could hide a mistake in both readers.
  BinaryRowReader reader;
  ASSERT_TRUE(reader.Start(connection_.get(), "SELECT tm, f, biu, b64 FROM " + t +
                                                  " WHERE id IN (3, 4) ORDER BY id")
                  .ok());
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.values()[0].date_time.hour, 838u);
  EXPECT_EQ(reader.values()[0].date_time.microsecond, 999999u);
  // The largest BIGINT UNSIGNED and 64 one bits are the same number, reached through two different
  // column types.
  EXPECT_EQ(reader.values()[2].unsigned_value, UINT64_MAX);
  EXPECT_EQ(reader.values()[3].unsigned_value, UINT64_MAX);
  ASSERT_TRUE(reader.Next());
  // Row 4 holds '-00:00:00.5', where hour, minute and second are all 0 and only the flag shows the
  // sign.
  EXPECT_TRUE(reader.values()[0].date_time.negative);
  EXPECT_EQ(reader.values()[0].date_time.microsecond, 500000u);
  EXPECT_EQ(reader.values()[1].float_value, 0.1f);
  EXPECT_FALSE(reader.Next());
}

TEST_F(BinaryRowsTest, StopsEarlyAndLeavesTheConnectionReady) {
  const std::string t = Table("many");
  // The USE is needed because seq_1_to_20000, a table MariaDB generates on the fly, is named
  // without a database.
  ASSERT_TRUE(connection_.Execute("USE " + QuoteIdentifier(scratch_->name()) + ";"
                                  "CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(20));"
                                  "INSERT INTO " + t +
                                  " SELECT seq, CONCAT('v', seq) FROM seq_1_to_20000"));
  {
    BinaryRowReader reader;
    ASSERT_TRUE(reader.Start(connection_.get(), "SELECT id, v FROM " + t + " ORDER BY id").ok());
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.values()[0].signed_value, 1);
    EXPECT_EQ(reader.values()[1].bytes, "v1");
    // Close comes with 19,999 rows unread. If they were left on the connection, the COUNT below
    // would fail as out of step.
    reader.Close();
    EXPECT_FALSE(reader.Next());
  }
  const std::vector<LiveRow> count = connection_.Query("SELECT COUNT(*) FROM " + t);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(count[0][0], "20000");
  // Dropped without Close: the destructor reads the rest just the same.
  {
    BinaryRowReader reader;
    ASSERT_TRUE(reader.Start(connection_.get(), "SELECT id, v FROM " + t).ok());
    ASSERT_TRUE(reader.Next());
  }
  EXPECT_EQ(connection_.Query("SELECT 1").size(), 1u);
}

TEST_F(BinaryRowsTest, RefusalsSayWhetherTheTextProtocolCanServe) {
  // One reader serves all four statements, so each Start also shows that the refusal before it
  // left nothing behind.
  BinaryRowReader reader;
  // The server cannot prepare this one: the rows must be read by the text protocol.
  Status refused = reader.Start(connection_.get(), "PREPARE inner_one FROM 'SELECT 1'");
  EXPECT_EQ(refused.code(), StatusCode::kUnsupported) << refused.ToString();
  EXPECT_EQ(reader.error_code(), 1295u);
  refused = reader.Start(connection_.get(), "SELEC 1");
  // A syntax error gets a different code from the statement above, as the text protocol would fail
  // on it too.
  EXPECT_EQ(refused.code(), StatusCode::kIoError);
  EXPECT_NE(refused.message().find("syntax"), std::string::npos) << refused.message();
  // DO runs without returning any columns, so there are no rows to read.
  EXPECT_EQ(reader.Start(connection_.get(), "DO 1").code(), StatusCode::kInvalidArgument);
  EXPECT_FALSE(reader.Next());
  // The connection is still in step.
  ASSERT_TRUE(reader.Start(connection_.get(), "SELECT 'still here'").ok());
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.values()[0].bytes, "still here");
}

}  // namespace
}  // namespace rowvane::source
