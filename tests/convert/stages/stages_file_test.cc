// The stages from a live MariaDB server into a real destination file, read back by the
// independent readers (mdbtools and mdb-reader): every value compared with what the server
// holds, after the documented rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "convert/schema_mapping.h"
#include "convert/table_stages.h"
#include "target/target_database.h"
#include "tests/convert/stages/stage_fakes.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::convert {
namespace {

using nlohmann::json;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using testing::RecordingWindow;

// Fixture for tests that write a real file. SetUp makes an empty database under a fresh name, the
// test fills source tables with Run, ConvertAndClose copies them and closes the file, and Rows or
// the reader helpers then look at it through path_. The order matters: the readers open the file
// by path on their own, so they must come after the close.
class StagesFileTest : public rowvane::testing::LiveServerTest {
 protected:
  // Skips before the base class is set up when the readers are not installed, since no test here
  // can be judged without them.
  void SetUp() override {
    std::string why;
    if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    LiveServerTest::SetUp();
    // A skip or an ASSERT inside the base SetUp returns from that function only, so this one has
    // to check for both before it uses the server's address and scratch database.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(source_.Open(address_, scratch_->name()));
    // This replaces the whole sql_mode of the session, so strict mode and the bans on zero dates
    // go with it. Without it the server would refuse or change '0000-00-00' and '2021-02-30',
    // which the date test needs stored as written.
    ASSERT_TRUE(source_.Execute("SET SESSION sql_mode = 'ALLOW_INVALID_DATES'"));
    path_ =
        (std::filesystem::temp_directory_path() / (rowvane::testing::UniqueName() + "_stages.mdb"))
            .string();
    ASSERT_TRUE(target::CreateDatabaseFile(path_).ok());
    const Status opened = target_.Open(path_);
    ASSERT_TRUE(opened.ok()) << opened.ToString();
  }

  // Runs even when SetUp skipped or failed and after tests that already closed the file, so the
  // result of Close is dropped and path_ may still be empty.
  void TearDown() override {
    (void)target_.Close();
    if (!path_.empty()) std::remove(path_.c_str());
    LiveServerTest::TearDown();
  }

  // The ASSERT leaves only this helper: after a failed statement the test itself goes on, and the
  // SQL in the message tells which statement to look at first.
  void Run(const std::string& sql) { ASSERT_TRUE(source_.Execute(sql)) << sql; }

  // Converts the tables as the job does, closes the file and checks that every reader opens it
  // and agrees on the tables and their row counts.
  std::vector<TableReport> ConvertAndClose(const std::vector<std::string>& tables,
                                           const std::vector<std::string>& expected_names) {
    // The sink writes into target_, which SetUp opened; once this function has closed target_, a
    // test cannot convert a second time.
    TargetSink sink(target_);
    StageContext context{window_, source_.get(), sink, stop_, nullptr, nullptr};
    TableStages& stages = DefaultTableStages();
    // All tables are planned in one call, before any is created, so a name that one table has
    // taken is known when the next is named: `a.b` gets a_b and the table a_b then gets a_b_2.
    std::vector<std::optional<TablePlan>> plans =
        stages.PlanTables(context, MappingFor(SchemaMode::kClassic), tables);
    std::vector<TableReport> reports;
    // A table without a plan still adds a report, so reports[i] belongs to tables[i] and tests can
    // index by the order in which they asked.
    for (std::optional<TablePlan>& plan : plans) {
      TableReport report;
      if (plan.has_value()) {
        // The three stages share one report and run in this order whatever the earlier ones
        // returned; a refusal shows in the report and does not end the loop.
        stages.CreateTable(context, *plan, &report);
        stages.CopyTableRows(context, *plan, &report);
        stages.FinishTable(context, *plan, &report);
      }
      reports.push_back(report);
    }
    // Closed before any reader opens the path. EXPECT is used because the ASSERT macros return
    // without a value and cannot stand in a function that returns the reports.
    const Status closed = target_.Close();
    EXPECT_TRUE(closed.ok()) << closed.ToString();
    EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, expected_names), IsEmpty());
    return reports;
  }

  // Takes the name the table has in the file, not its source name: the rows of `a.b` are found
  // under "a_b".
  json Rows(const std::string& table) {
    const json dump = rowvane::testing::MdbReaderDump(path_, {table});
    // An error from the reader fails the test here, and the empty array lets the caller's
    // comparison go on without a lookup in the dump.
    if (dump.contains("error")) {
      ADD_FAILURE() << dump["error"];
      return json::array();
    }
    return dump["data"][table]["rows"];
  }

  // The tests insert through this connection and the stages read through it too, so session
  // settings such as sql_mode hold for both sides.
  rowvane::testing::LiveConnection source_;
  RecordingWindow window_;
  target::TargetDatabase target_;
  std::atomic<bool> stop_{false};
  std::string path_;
};

// Binary cells are expected as an object with a "hex" member, so bytes can't pass for a text of
// the same digits. The digits are compared as text and must be lower case: "00ff", not "00FF".
json Hex(const char* digits) { return json{{"hex", digits}}; }

TEST_F(StagesFileTest, EveryColumnKindArrivesAsTheServerHoldsIt) {
  Run("CREATE TABLE numbers (id INT NOT NULL PRIMARY KEY, ti TINYINT, si SMALLINT UNSIGNED, "
      "mi MEDIUMINT, bi BIGINT, bu BIGINT UNSIGNED, fl FLOAT, db DOUBLE, dc DECIMAL(20,5), "
      "ds DECIMAL(10,2), yr YEAR)");
  // Row 1 takes values at the edges of the types. 9007199254740993 is 2^53 + 1 and
  // 18446744073709551615 is 2^64 - 1; neither fits a double. Row 2 is NULL in each column that
  // allows it.
  Run("INSERT INTO numbers VALUES (1, -128, 65535, -8388608, 9007199254740993, "
      "18446744073709551615, 1.5, 0.1, 123456789012345.12345, -12345678.90, 2024), "
      "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  Run("CREATE TABLE dates (id INT PRIMARY KEY, d DATE, dt DATETIME, dt6 DATETIME(6), "
      "ts TIMESTAMP NULL DEFAULT NULL, tm TIME)");
  // Row 2 has zero dates and a time of a full day. Row 3 has a date without month and day, a 30
  // February, a year before 100 where Access dates begin, and a negative time, each of which must
  // become NULL without costing the row.
  Run("INSERT INTO dates VALUES "
      "(1, '2024-02-29', '2024-01-02 03:04:05', '2024-01-02 03:04:05.125', "
      "'2024-01-02 03:04:05', '23:59:59'), "
      "(2, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', "
      "'24:00:00'), "
      "(3, '2020-00-00', '2021-02-30 10:00:00', '0099-12-31 00:00:00', NULL, '-01:00:00')");
  Run("CREATE TABLE strings (id INT PRIMARY KEY, vc VARCHAR(254), vlong VARCHAR(300), "
      "ch CHAR(5), l1 VARCHAR(10) CHARACTER SET latin1, tx TEXT, en ENUM('x','yy'), "
      "st SET('p','q'), js JSON)");
  // Two layers of escapes: four backslashes here are two in the SQL and one in the stored value,
  // and \\n reaches the server as \n, which it stores as a line break. Row 2 mixes empty texts and
  // NULLs, which all arrive as NULL.
  Run("INSERT INTO strings VALUES (1, 'O''Brien \\\\ x', REPEAT('\xC3\xA9', 300), 'ab', "
      "'\xC3\xA0\xC3\xA9', 'line\\nbreak', 'yy', 'p,q', '{\"a\":1}'), "
      "(2, '', NULL, '', NULL, '', NULL, '', NULL)");
  Run("CREATE TABLE bin (id INT PRIMARY KEY, bl BLOB, vb VARBINARY(16), bn BINARY(4), "
      "vbl VARBINARY(300), b1 BIT(1), b8 BIT(8), g GEOMETRY)");
  // 0x610062 has a zero byte in the middle, so a copy that treated it as a C string would stop
  // after one byte. 0x41 is shorter than BINARY(4), and the server pads it with zero bytes to
  // 41000000.
  Run("INSERT INTO bin VALUES (1, 0x610062, 0x00FF, 0x41, 0x0102, b'1', b'10100101', "
      "ST_GeomFromText('POINT(1 2)')), (2, NULL, '', NULL, NULL, NULL, NULL, NULL)");

  const std::vector<TableReport> reports = ConvertAndClose({"numbers", "dates", "strings", "bin"},
                                                           {"numbers", "dates", "strings", "bin"});
  // Checked before the values, so a refused row shows with its own error and not only as a
  // difference between two long arrays.
  for (const TableReport& report : reports) {
    SCOPED_TRACE(report.table_name);
    EXPECT_TRUE(report.created) << report.create_error;
    EXPECT_EQ(report.rows_rejected, 0) << ::testing::PrintToString(report.first_insert_errors);
    EXPECT_THAT(report.indexes_declined, IsEmpty());
  }

  // The two big integers arrive as the nearest double: 9007199254740993 becomes 9007199254740992,
  // and 2^64 - 1 becomes 2^64. The latter is past the unsigned 64-bit range, so the JSON parser
  // reads it as a double too and the comparison is between equal types.
  EXPECT_EQ(Rows("numbers"),
            json::parse(R"([[1, -128, 65535, -8388608, 9007199254740992, 18446744073709551616,
                             1.5, 0.1, 123456789012345.12345, -12345678.9, 2024],
                            [2, null, null, null, null, null, null, null, null, null, null]])"));
  // Access counts days from 1899-12-30, so a time alone is shown on that day and a zero date
  // becomes its midnight. '24:00:00' lies outside one day and becomes NULL.
  EXPECT_EQ(Rows("dates"),
            json::parse(R"([[1, "2024-02-29T00:00:00.000Z", "2024-01-02T03:04:05.000Z",
                             "2024-01-02T03:04:05.125Z", "2024-01-02T03:04:05.000Z",
                             "1899-12-30T23:59:59.000Z"],
                            [2, "1899-12-30T00:00:00.000Z", "1899-12-30T00:00:00.000Z",
                             "1899-12-30T00:00:00.000Z", "1899-12-30T00:00:00.000Z", null],
                            [3, null, null, null, null, null]])"));
  // 300 characters of two bytes each, more than the 255 a Text holds, so an equal value shows that
  // the long column lost nothing at its end.
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "\xC3\xA9";
  // An initializer list whose elements are all pairs starting with a string becomes a JSON object.
  // Rows of nine values cannot be taken that way; the two-column tables with text keys in the next
  // test spell out json::array for this reason.
  EXPECT_EQ(
      Rows("strings"),
      (json{json{1, "O'Brien \\ x", e300, "ab", "\xC3\xA0\xC3\xA9", "line\nbreak", "yy", "p,q",
                 "{\"a\":1}"},
            json{2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}}));
  // The BIT columns come back as texts: a set BIT(1) is "-1" and b'10100101' is "165". A NULL in
  // BIT(1) becomes "0", while a NULL in BIT(8) stays NULL.
  EXPECT_EQ(Rows("bin"),
            (json{json{1, Hex("610062"), Hex("00ff"), Hex("41000000"), Hex("0102"), "-1", "165",
                       Hex("000000000101000000000000000000f03f0000000000000040")},
                  json{2, nullptr, nullptr, nullptr, nullptr, "0", nullptr, nullptr}}));

  // mdbtools agrees on the texts and dates.
  const rowvane::testing::ExportResult strings = rowvane::testing::MdbExport(path_, "strings");
  // The export has the header as its first row, so two table rows make three and data starts at
  // index 1.
  ASSERT_EQ(strings.rows.size(), 3u);
  EXPECT_EQ(strings.rows[1][1], "O'Brien \\ x");
  // \N is the export's mark for NULL: the empty VARCHAR of row 2 arrived as NULL.
  EXPECT_EQ(strings.rows[2][1], "\\N");
  const rowvane::testing::ExportResult dates = rowvane::testing::MdbExport(path_, "dates");
  ASSERT_EQ(dates.rows.size(), 4u);
  EXPECT_EQ(dates.rows[1][1], "2024-02-29 00:00:00");
  EXPECT_EQ(dates.rows[2][1], "1899-12-30 00:00:00");
}

// Values that used to arrive changed without a word, or cost their row: each arrives as the
// server holds it, or as close as the file allows, and the report counts what the rules changed.
TEST_F(StagesFileTest, ValuesArriveAsTheServerHoldsThem) {
  // A FLOAT sent as text has about six digits, so 1234567 would read 1234570. An INVISIBLE column
  // is missing from SELECT *, so its data arrives only if the copy asks for it by name.
  Run("CREATE TABLE vals (id INT PRIMARY KEY, f FLOAT, hidden INT INVISIBLE, dt DATETIME(6), "
      "tm TIME(6), t VARCHAR(20), u VARCHAR(20) CHARACTER SET utf8mb3, e VARCHAR(5))");
  // The column list is needed because an INSERT without one passes over the invisible column.
  // Rounded to milliseconds, the .999999 fractions of row 1 would reach midnight, and for the date
  // the year 10000.
  Run("INSERT INTO vals (id, f, hidden, dt, tm, t, u, e) VALUES "
      "(1, 1234567, 41, '9999-12-31 23:59:59.999999', '23:59:59.999999', CONCAT('a', CHAR(0), "
      "'b'), 'ok', ''), (2, 3.1415927, 42, '2024-01-02 03:04:05.123400', '12:00:00', 'x', "
      "'ok', 'e')");
  // Older servers stored encoded surrogates in utf8mb3 columns; the bytes come back as they are.
  Run("SET SESSION sql_mode = ''");
  Run("UPDATE vals SET u = CONCAT('p', CONVERT(0xEDA080 USING utf8mb3), 'q') WHERE id = 2");
  // The empty text is a primary key here, unlike column e of vals, and a primary key takes no
  // NULL.
  Run("CREATE TABLE keyed_text (code VARCHAR(10) NOT NULL PRIMARY KEY, v INT)");
  Run("INSERT INTO keyed_text VALUES ('', 1), ('x', 2)");
  // An empty key and a key of one zero byte are different values and must stay so in the file.
  Run("CREATE TABLE keyed_bytes (code VARBINARY(8) NOT NULL PRIMARY KEY, v INT)");
  Run("INSERT INTO keyed_bytes VALUES ('', 1), (0x00, 2)");

  const std::vector<TableReport> reports = ConvertAndClose(
      {"vals", "keyed_text", "keyed_bytes"}, {"vals", "keyed_text", "keyed_bytes"});
  // Fatal, because the checks below index the reports by position.
  ASSERT_EQ(reports.size(), 3u);
  for (const TableReport& report : reports) {
    SCOPED_TRACE(report.table_name);
    EXPECT_TRUE(report.Complete()) << ::testing::PrintToString(report.first_insert_errors);
    EXPECT_EQ(report.rows_inserted, 2);
  }
  // The FLOAT as the float it is; the hidden column with its data; fractions cut, not rounded
  // into the next day or past the last year; U+0000 gone; the invalid sequence as U+FFFD.
  EXPECT_EQ(Rows("vals"),
            (json{json{1, 1234567.0, 41, "9999-12-31T23:59:59.999Z", "1899-12-30T23:59:59.999Z",
                       "ab", "ok", nullptr},
                  json{2, static_cast<double>(3.1415927f), 42, "2024-01-02T03:04:05.123Z",
                       "1899-12-30T12:00:00.000Z", "x", "p\xEF\xBF\xBDq", "e"}}));
  // The counts go by source column name and count values. Both dt values lose digits, .999999 and
  // .123400, hence 2; only row 1 of tm has a fraction, hence 1.
  const TableReport::ValueChanges& changes = reports[0].value_changes;
  EXPECT_THAT(changes.cut, ElementsAre(Pair("dt", 2), Pair("tm", 1)));
  EXPECT_THAT(changes.replaced, ElementsAre(Pair("t", 1), Pair("u", 1)));
  EXPECT_THAT(changes.empty_to_null, ElementsAre(Pair("e", 1)));
  // An empty key stays an empty text: NULL would cost the row.
  // (mdbtools exports a zero-length text as it exports NULL, so only mdb-reader tells them apart.)
  EXPECT_EQ(Rows("keyed_text"), json::array({json::array({"", 1}), json::array({"x", 2})}));
  // Keeping the empty key is no change, so nothing may be reported for it, while the empty text in
  // column e above was counted.
  EXPECT_TRUE(reports[1].value_changes.empty());
  // So does an empty binary key.
  EXPECT_EQ(Rows("keyed_bytes"),
            json::array({json::array({Hex(""), 1}), json::array({Hex("00"), 2})}));
  EXPECT_TRUE(reports[2].value_changes.empty());
  // mdbtools agrees on the rest (it prints no dates beyond about the year 4700).
  const rowvane::testing::ExportResult vals = rowvane::testing::MdbExport(path_, "vals");
  ASSERT_EQ(vals.rows.size(), 3u);
  // The export prints whole seconds, so the .123 that the other reader shows does not appear here.
  EXPECT_EQ(vals.rows[2][3], "2024-01-02 03:04:05");
  EXPECT_EQ(vals.rows[1][5], "ab");
  EXPECT_EQ(vals.rows[2][6], "p\xEF\xBF\xBDq");
}

// A Text holds 255 UTF-16 code units; a VARCHAR whose values take more (characters beyond
// U+FFFF take two) becomes a Memo, measured on the server, so its rows arrive.
TEST_F(StagesFileTest, TextsLongerInUtf16UnitsThanATextHoldsBecomeMemo) {
  // Both columns are declared shorter than 255 characters, so only the values can tell them apart:
  // 150 characters of two units take 300 and go past the limit, 100 take 200 and fit.
  Run("CREATE TABLE emoji (id INT PRIMARY KEY, wide VARCHAR(200), narrow VARCHAR(100));"
      "INSERT INTO emoji VALUES (1, REPEAT('\xF0\x9F\x98\x80', 150), REPEAT('\xF0\x9F\x98\x80', 100))");
  const std::vector<TableReport> reports = ConvertAndClose({"emoji"}, {"emoji"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rows_inserted, 1) << ::testing::PrintToString(reports[0].first_insert_errors);
  // Exactly one entry: the narrow column must not be reported or widened along with its neighbour.
  EXPECT_THAT(reports[0].columns_made_long,
              ElementsAre(HasSubstr("`wide` as Memo: its longest value takes 300 UTF-16 code units")));
  const json dump = rowvane::testing::MdbReaderDump(path_, {"emoji"});
  EXPECT_EQ(dump["data"]["emoji"]["columns"][1]["type"], "memo");
  EXPECT_EQ(dump["data"]["emoji"]["columns"][2]["type"], "text");
}

TEST_F(StagesFileTest, KeysHoldAndValuesTheSourceKeepsApartStayApart) {
  // The key columns are listed in another order than the table's, (b, a) and (d, c), so a key
  // built in table order would show. The prefix key on body has no counterpart in the file.
  Run("CREATE TABLE keyed (a INT NOT NULL, b INT NOT NULL, c VARCHAR(10), d VARCHAR(10), "
      "e VARCHAR(10) COLLATE utf8mb4_bin, big BIGINT, body TEXT, n INT, "
      "PRIMARY KEY (b, a), UNIQUE KEY cd (d, c), UNIQUE KEY ue (e), UNIQUE KEY ubig (big), "
      "KEY kbody (body(10)), KEY plain_n (n, a))");
  // 'a' and 'A' differ in the source's collation; 2^53 and 2^53 + 1 are one double.
  Run("INSERT INTO keyed VALUES (1, 1, 'c1', 'd1', 'a', 9007199254740992, 'x', 5), "
      "(2, 1, 'c2', 'd1', 'A', 9007199254740993, 'y', 5)");
  const std::vector<TableReport> reports = ConvertAndClose({"keyed"}, {"keyed"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].created) << reports[0].create_error;
  // Had ue or ubig stayed unique, the second row would have been refused, since its 'A' and its
  // 2^53 + 1 equal the first row's values in the file.
  EXPECT_EQ(reports[0].rows_inserted, 2);
  EXPECT_THAT(reports[0].indexes_declined, IsEmpty());
  EXPECT_EQ(rowvane::testing::MdbCount(path_, "keyed"), 2);
  // mdbtools lists the keys the file holds (its MySQL form of the schema names them).
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "keyed", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD PRIMARY KEY (`B`, `A`);"));
  // The name of a unique index is not given by the source key here, so the pattern accepts any
  // name and checks only the columns and their order.
  EXPECT_THAT(schema, ContainsRegex("ADD UNIQUE INDEX `[^`]+` \\(`D`, `C`\\);"));
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `ue` (`E`);"));
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `ubig` (`BIG`);"));
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `plain_n` (`N`, `A`);"));
  // An index on body would end its column list with BODY`), so its absence shows that the prefix
  // key was left out and not turned into an index on the whole column.
  EXPECT_THAT(schema, Not(HasSubstr("BODY`)")));
}

// The source's collation keeps 'Straße' and 'Strasse' (and 'Æ' and 'AE') apart; Access takes each
// pair as equal. A unique key then becomes a plain index and every row arrives; a primary key
// cannot in a session without deferred unique checks (the job's session has them), so its row
// is refused, and the refusal names both keys rather than case or spaces.
TEST_F(StagesFileTest, KeysAccessTakesAsEqualCostNoRowsOfAUniqueKey) {
  Run("CREATE TABLE streets (id INT PRIMARY KEY, name VARCHAR(20) COLLATE utf8mb4_general_ci, "
      "code VARCHAR(5) COLLATE utf8mb4_general_ci, UNIQUE KEY uname (name), "
      "UNIQUE KEY ucode (code))");
  // The literal is split after \x9F because a hex escape has no fixed length and would take the
  // following e as one more digit. Rows 1 and 2 clash in both unique keys; row 3 clashes with
  // none.
  Run("INSERT INTO streets VALUES (1, 'Stra\xC3\x9F" "e', 'AE'), (2, 'Strasse', '\xC3\x86'), "
      "(3, 'Weg', 'B')");
  Run("CREATE TABLE named (name VARCHAR(20) COLLATE utf8mb4_general_ci PRIMARY KEY, v INT)");
  Run("INSERT INTO named VALUES ('Stra\xC3\x9F" "e', 1), ('Strasse', 2)");
  const std::vector<TableReport> reports =
      ConvertAndClose({"streets", "named"}, {"streets", "named"});
  ASSERT_EQ(reports.size(), 2u);

  const TableReport& streets = reports[0];
  EXPECT_EQ(streets.rows_inserted, 3);
  EXPECT_EQ(streets.rows_rejected, 0);
  // Each message names the later value first and the earlier one second, and the keys come in the
  // order of their definition.
  EXPECT_THAT(streets.keys_made_plain,
              ElementsAre("uname: Access takes 'Strasse' and 'Stra\xC3\x9F" "e' as equal, which the "
                          "source keeps apart; the key became a plain index so every row arrives",
                          "ucode: Access takes '\xC3\x86' and 'AE' as equal, which the source keeps "
                          "apart; the key became a plain index so every row arrives"));
  EXPECT_EQ(Rows("streets"),
            (json{json{1, "Stra\xC3\x9F" "e", "AE"}, json{2, "Strasse", "\xC3\x86"},
                  json{3, "Weg", "B"}}));
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "streets", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD PRIMARY KEY (`ID`);"));
  // The plain form matters: a unique index is printed as ADD UNIQUE INDEX, which does not contain
  // ADD INDEX, so this text appears only if the index allows duplicates.
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `UniqueKey1` (`NAME`);"));
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `UniqueKey2` (`CODE`);"));

  const TableReport& named = reports[1];
  // The first row holds the key and the second is refused. The table keeps its primary key, so
  // nothing is listed as made plain below.
  EXPECT_EQ(named.rows_inserted, 1);
  EXPECT_EQ(named.rows_rejected, 1);
  ASSERT_EQ(named.first_insert_errors.size(), 1u);
  EXPECT_THAT(named.first_insert_errors[0],
              HasSubstr("(index 'PrimaryKey'): 'Strasse' compares equal to 'Stra\xC3\x9F" "e'"));
  EXPECT_THAT(named.first_insert_errors[0], Not(HasSubstr("case")));
  EXPECT_THAT(named.keys_made_plain, IsEmpty());
}

TEST_F(StagesFileTest, NamesAndEmptyTables) {
  // Each column tries another rule: characters Access forbids, a backtick (doubled inside SQL
  // backticks), a double quote, a name over 30 characters, and letters beyond ASCII. The keys use
  // renamed columns, so they must follow the new names.
  Run("CREATE TABLE `odd!na me[1].x` (`sp ace` INT, `x!y` INT NOT NULL, `[br]` INT, "
      "`do.t` INT, `tick``` INT, `q\"uote` INT, "
      "`a_really_long_column_name_that_goes_past_thirty` INT, `pr\xC3\xA9nom` VARCHAR(10), "
      "`\xE6\x97\xA5\xE6\x9C\xAC` INT, PRIMARY KEY (`x!y`, `pr\xC3\xA9nom`), KEY `k.1` (`do.t`, "
      "`pr\xC3\xA9nom`))");
  Run("INSERT INTO `odd!na me[1].x` VALUES (1, 2, 3, 4, 5, 6, 7, '\xC3\xA9t\xC3\xA9', 8)");
  Run("CREATE TABLE empty_t (id INT PRIMARY KEY, v VARCHAR(10))");
  // No Access name begins with a blank or holds a control character.
  Run("CREATE TABLE ` lead` (` blank` INT, `ctl\x1Bx` INT); INSERT INTO ` lead` VALUES (1, 2)");
  // The third expected name shows that a leading blank becomes an underscore. In the first, each
  // of !, [, ] and . becomes one underscore, so "]." gives two.
  const std::vector<TableReport> reports =
      ConvertAndClose({"odd!na me[1].x", "empty_t", " lead"},
                      {"odd_na me_1__x", "empty_t", "_lead"});
  for (const TableReport& report : reports) {
    SCOPED_TRACE(report.table_name);
    EXPECT_TRUE(report.Complete()) << report.create_error;
  }
  const json dump = rowvane::testing::MdbReaderDump(path_, {"odd_na me_1__x"});
  ASSERT_FALSE(dump.contains("error")) << dump["error"];
  std::vector<std::string> names;
  for (const json& column : dump["data"]["odd_na me_1__x"]["columns"]) {
    names.push_back(column["name"].get<std::string>());
  }
  // Column names go to upper case, accented letters included, and are cut at 30 characters; the
  // double quote is dropped rather than replaced. Table names keep their case.
  EXPECT_THAT(names, ElementsAre("SP ACE", "X_Y", "_BR_", "DO_T", "TICK_", "QUOTE",
                                 "A_REALLY_LONG_COLUMN_NAME_THAT", "PR\xC3\x89NOM",
                                 "\xE6\x97\xA5\xE6\x9C\xAC"));
  EXPECT_EQ(dump["data"]["odd_na me_1__x"]["rows"],
            (json{json{1, 2, 3, 4, 5, 6, 7, "\xC3\xA9t\xC3\xA9", 8}}));
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "odd_na me_1__x", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD PRIMARY KEY (`X_Y`, `PR\xC3\x89NOM`);"));
  // The index name is cleaned like the others, k.1 to k_1, but is not put in upper case.
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `k_1` (`DO_T`, `PR\xC3\x89NOM`);"));
  EXPECT_EQ(rowvane::testing::MdbCount(path_, "empty_t"), 0);
  const json lead = rowvane::testing::MdbReaderDump(path_, {"_lead"});
  EXPECT_EQ(lead["data"]["_lead"]["rows"], (json{json{1, 2}}));
  EXPECT_EQ(lead["data"]["_lead"]["columns"][1]["name"], "CTL_X");
  // Both columns of the table count as renamed: the one with the leading blank and the one with
  // the control character.
  EXPECT_THAT(reports[2].columns_renamed, ::testing::SizeIs(2));
}

// Returns the names in the order the reader lists the columns; the table is given by its name in
// the file.
std::vector<std::string> ColumnNames(const json& dump, const std::string& table) {
  std::vector<std::string> names;
  for (const json& column : dump["data"][table]["columns"]) {
    names.push_back(column["name"].get<std::string>());
  }
  return names;
}

TEST_F(StagesFileTest, SourceTablesOfOneAccessNameEachGetATableOfTheirOwn) {
  Run("CREATE TABLE `a.b` (id INT PRIMARY KEY, v VARCHAR(10))");
  Run("INSERT INTO `a.b` VALUES (1, 'dot')");
  Run("CREATE TABLE a_b (id INT PRIMARY KEY, v VARCHAR(10))");
  Run("INSERT INTO a_b VALUES (1, 'under'), (2, 'score')");
  // The order decides who is renamed: the first table asked for keeps the name and the later one
  // gets the number.
  std::vector<std::string> tables = {"a.b", "a_b"};
  std::vector<std::string> expected = {"a_b", "a_b_2"};
  // Names that differ only in case are two tables on a server that keeps case.
  const std::vector<rowvane::testing::LiveRow> lower =
      source_.Query("SELECT @@lower_case_table_names");
  // Only the value 0 keeps names by case. With other settings the second CREATE TABLE would meet
  // an existing table, so the pair is left out and the test runs with two tables.
  if (!lower.empty() && lower[0][0] == std::optional<std::string>("0")) {
    Run("CREATE TABLE Name (n INT)");
    Run("INSERT INTO Name VALUES (10)");
    Run("CREATE TABLE name (n INT)");
    Run("INSERT INTO name VALUES (20), (30)");
    // Added in pairs, first the table that keeps its name and then the one that is numbered; the
    // even and odd check below relies on this.
    tables.insert(tables.end(), {"Name", "name"});
    expected.insert(expected.end(), {"Name", "name_2"});
  }
  const std::vector<TableReport> reports = ConvertAndClose(tables, expected);
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(tables[i]);
    EXPECT_TRUE(reports[i].Complete()) << reports[i].create_error;
    EXPECT_EQ(reports[i].access_name, expected[i]);
    // Only a clash counts as a rename: `a.b` became a_b, yet its entry is empty because no other
    // table held that name.
    EXPECT_EQ(reports[i].table_renamed.empty(), i % 2 == 0);
  }
  EXPECT_THAT(reports[1].table_renamed, HasSubstr("taken by table `a.b`"));
  EXPECT_EQ(Rows("a_b"), (json{json{1, "dot"}}));
  // Different rows in each table show that no row went to the table whose name was asked for
  // first.
  EXPECT_EQ(Rows("a_b_2"), (json{json{1, "under"}, json{2, "score"}}));
  if (reports.size() == 4) {
    EXPECT_EQ(Rows("Name"), (json{json{10}}));
    EXPECT_EQ(Rows("name_2"), (json{json{20}, json{30}}));
  }
}

TEST_F(StagesFileTest, CollidingColumnNamesAreNumberedAndKeysFollowThem) {
  // Both pairs meet in one name. `a.b` and a_b give A_B, and the two long names are the same up to
  // their 30th character. Each key is on one column of a pair, so a key tied to the wrong one
  // would show.
  Run("CREATE TABLE contact (`a.b` INT NOT NULL, a_b INT NOT NULL, "
      "customer_preferred_contact_time_start INT, customer_preferred_contact_time_end INT, "
      "PRIMARY KEY (a_b), UNIQUE KEY ue (customer_preferred_contact_time_end), KEY kd (`a.b`))");
  // The first column repeats the value 1 and the second does not. A primary key wrongly put on A_B
  // would refuse the second row.
  Run("INSERT INTO contact VALUES (1, 2, 3, 4), (1, 5, 6, 7)");
  const std::vector<TableReport> reports = ConvertAndClose({"contact"}, {"contact"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Complete()) << reports[0].create_error;
  // Only the later column of each pair is listed. The number is added after the cut, so the long
  // name ends up at 32 characters.
  EXPECT_THAT(reports[0].columns_renamed,
              ElementsAre(HasSubstr("`a_b` as `A_B_2`"),
                          HasSubstr("`customer_preferred_contact_time_end` as "
                                    "`CUSTOMER_PREFERRED_CONTACT_TIM_2`")));
  const json dump = rowvane::testing::MdbReaderDump(path_, {"contact"});
  ASSERT_FALSE(dump.contains("error")) << dump["error"];
  EXPECT_THAT(ColumnNames(dump, "contact"),
              ElementsAre("A_B", "A_B_2", "CUSTOMER_PREFERRED_CONTACT_TIM",
                          "CUSTOMER_PREFERRED_CONTACT_TIM_2"));
  EXPECT_EQ(dump["data"]["contact"]["rows"], (json{json{1, 2, 3, 4}, json{1, 5, 6, 7}}));
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "contact", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD PRIMARY KEY (`A_B_2`);"));
  EXPECT_THAT(schema,
              ContainsRegex("ADD UNIQUE INDEX `[^`]+` \\(`CUSTOMER_PREFERRED_CONTACT_TIM_2`\\);"));
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `kd` (`A_B`);"));
}

TEST_F(StagesFileTest, KeysPastTheIndexLimitAreLeftOutAndTheTableArrives) {
  // A primary key and 39 unique keys make 40, where a table takes 32 indexes. The first 32 fit,
  // the primary key and u1 to u31, and the last 8 are left out.
  std::string create = "CREATE TABLE many_keys (id INT PRIMARY KEY";
  std::string first = "(1";
  std::string second = "(2";
  json rows = {json::array({1}), json::array({2})};
  for (int i = 1; i <= 39; ++i) {
    const std::string n = std::to_string(i);
    create += ", c" + n + " INT, UNIQUE KEY u" + n + " (c" + n + ")";
    first += ", " + n;
    // The second row has 100 + i where the first has i, so no unique key is broken and a lost row
    // could only come from the limit.
    second += ", " + std::to_string(100 + i);
    rows[0].push_back(i);
    rows[1].push_back(100 + i);
  }
  Run(create + ")");
  Run("INSERT INTO many_keys VALUES " + first + "), " + second + ")");
  const std::vector<TableReport> reports = ConvertAndClose({"many_keys"}, {"many_keys"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].created) << reports[0].create_error;
  EXPECT_EQ(reports[0].rows_inserted, 2);
  ASSERT_EQ(reports[0].keys_left_out.size(), 8u);
  EXPECT_THAT(reports[0].keys_left_out[0], HasSubstr("u32: "));
  EXPECT_THAT(reports[0].keys_left_out[0], HasSubstr("more than 32 indexes"));
  // A key that is left out takes nothing else with it: the columns c32 to c39 still arrive with
  // their values.
  EXPECT_EQ(Rows("many_keys"), rows);
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "many_keys", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD PRIMARY KEY (`ID`);"));
  // Each search starts one character past the last find; starting at the find itself would never
  // end.
  size_t unique_indexes = 0;
  for (size_t at = schema.find("ADD UNIQUE INDEX"); at != std::string::npos;
       at = schema.find("ADD UNIQUE INDEX", at + 1)) {
    ++unique_indexes;
  }
  EXPECT_EQ(unique_indexes, 31u);
  EXPECT_THAT(schema, HasSubstr("(`C31`);"));
  // The column list in brackets followed by a semicolon is the form of an index, so the plain
  // column C32 in the schema does not match.
  EXPECT_THAT(schema, Not(HasSubstr("(`C32`);")));
}

TEST_F(StagesFileTest, RowsWiderThanTheRowLimitArriveThroughMemoColumns) {
  // 30 columns of 250 Cyrillic characters: 15070 bytes a row, where a row holds 4060.
  std::string create = "CREATE TABLE wide_text (";
  for (int i = 0; i < 30; ++i) {
    create += std::string(i > 0 ? ", " : "") + "c" + std::to_string(i) + " VARCHAR(250)";
  }
  Run(create + ") CHARACTER SET utf8mb4");
  const char* const kLetters[] = {"\xD0\x94", "\xD0\x96", "\xD0\xAF"};  // Д Ж Я
  json rows = json::array();
  for (const char* letter : kLetters) {
    std::string insert = "INSERT INTO wide_text VALUES (";
    json row = json::array();
    for (int i = 0; i < 30; ++i) {
      std::string value;
      // 248 letters and a two-digit column number fill the declared 250 characters. The number
      // makes the values of a row differ, so two columns changing places would be noticed.
      for (int k = 0; k < 248; ++k) value += letter;
      value += (i < 10 ? "0" : "") + std::to_string(i);
      insert += std::string(i > 0 ? ", '" : "'") + value + "'";
      row.push_back(value);
    }
    Run(insert + ")");
    rows.push_back(row);
  }
  const std::vector<TableReport> reports = ConvertAndClose({"wide_text"}, {"wide_text"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Complete()) << reports[0].create_error;
  EXPECT_EQ(reports[0].rows_inserted, 3);
  // Seven columns stay Text and take 7 x 500 = 3500 bytes. An eighth would make 4000 and leave 60
  // of the 4060 for 22 Memo columns and the row's own data. The first columns keep their type, so
  // the change begins at c7.
  EXPECT_EQ(reports[0].columns_made_long.size(), 23u);
  EXPECT_THAT(reports[0].columns_made_long.front(), HasSubstr("`c7` as Memo"));
  EXPECT_EQ(Rows("wide_text"), rows);
}

}  // namespace
}  // namespace rowvane::convert
