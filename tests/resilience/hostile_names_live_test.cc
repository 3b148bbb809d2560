// Hostile names and values end to end: table and column names with quotes, backticks,
// brackets, semicolons, comment dashes, SQL keywords, letters beyond ASCII and the longest
// lengths; values with quotes, backslashes, zero bytes, control characters and 4-byte UTF-8.
// Every statement must stay one statement on both sides, and the file, read back by mdb-reader
// and mdbtools, must hold the names and values the documented rules give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/resilience/resilience_support.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Bytes as an SQL hex literal, so the source side never has to quote them.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + "'";
}
std::string TextLiteral(const std::string& utf8) {
  return "CONVERT(" + Hex(utf8) + " USING utf8mb4)";
}
std::string LowerHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A column of a hostile table: its MySQL name and the name the rules give it in the file
// (long names keep their first 30 characters, double quotes go, backticks and "!", "[", "]",
// "." become "_", letters are upper cased in ASCII and Latin-1).
struct HostileColumn {
  std::string source;
  std::string access;
};

const std::string kLongColumn =  // 64 characters, the most MySQL allows
    "a_column_name_of_sixty_four_characters_which_is_the_mysql_limit_";

const std::vector<HostileColumn> kColumns = {
    {"id", "ID"},
    {"it's", "IT'S"},
    {"\"quoted\"", "QUOTED"},
    {"semi;colon --x", "SEMI;COLON --X"},
    {"[br]", "_BR_"},
    {"back`tick", "BACK_TICK"},
    {"SELECT", "SELECT"},
    {"a.b!c", "A_B_C"},
    {"gr\xC3\xB6\xC3\x9F" "e \xC3\xBC", "GR\xC3\x96\xC3\x9F" "E \xC3\x9C"},  // größe ü
    {kLongColumn, "A_COLUMN_NAME_OF_SIXTY_FOUR_CH"},
};

// Text values and what arrives: the server's bytes as they are, except that the empty text
// becomes NULL.
struct HostileValue {
  const char* what;
  std::optional<std::string> source;
  std::optional<std::string> arrives;
};

const std::vector<HostileValue> kValues = {
    {"single quotes", "O'Brien said ''hi'' '", "O'Brien said ''hi'' '"},
    {"backslash before a quote", "C:\\path\\ \\' \\\\'", "C:\\path\\ \\' \\\\'"},
    {"statement break-out", "'); DROP TABLE canary; --", "'); DROP TABLE canary; --"},
    {"brackets and backticks", "[x] `y` \"z\"", "[x] `y` \"z\""},
    {"control characters", std::string("tab\there\nline\r\x01\x1b\x1f\x7f"),
     std::string("tab\there\nline\r\x01\x1b\x1f\x7f")},
    {"4-byte UTF-8", "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xE4\xB8\xAD",
     "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xE4\xB8\xAD"},
    {"the word NULL", "NULL", "NULL"},
    {"empty text", "", std::nullopt},
    {"SQL NULL", std::nullopt, std::nullopt},
};

const std::string kBlob = std::string("\0'\\\"`;\xFF\x00--", 11);

class HostileNamesTest : public ResilienceTest {
 protected:
  HostileNamesTest() : ResilienceTest("rowvane-hostile-") {}
};

TEST_F(HostileNamesTest, NamesAndValuesArriveAsTheRulesSayAndNothingIsInjected) {
  const std::string db = QuoteIdentifier(scratch_->name());
  // Tables and the names they get in the file: backtick, "!", "[", "]" and "." become "_".
  const std::string values_table = "'; DROP TABLE canary; -- \"x\"";
  const std::string long_table =  // 64 characters, some beyond ASCII
      "t\xC3\xA4" "belle_" + std::string(50, 'x') + "_\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::map<std::string, std::string> tables = {
      {values_table, values_table},
      {"a`b[c]d!e.f", "a_b_c_d_e_f"},
      {"select", "select"},
      {long_table, long_table},
      {"nul_text", "nul_text"},
  };

  std::string sql = "USE " + db + ";CREATE TABLE canary (id INT PRIMARY KEY);"
                    "INSERT INTO canary VALUES (1);";
  // The table of hostile columns and values, with a unique key on a column whose name holds a
  // single quote (key clauses name columns in double quotes).
  sql += "CREATE TABLE " + QuoteIdentifier(values_table) + " (";
  for (size_t i = 0; i < kColumns.size(); ++i) {
    sql += (i ? ", " : "") + QuoteIdentifier(kColumns[i].source) +
           (i == 0 ? " INT PRIMARY KEY" : " VARCHAR(100)");
  }
  sql += ", payload BLOB, UNIQUE KEY (" + QuoteIdentifier("it's") + "));";
  for (size_t r = 0; r < kValues.size(); ++r) {
    const HostileValue& v = kValues[r];
    const std::string text = v.source ? TextLiteral(*v.source) : "NULL";
    sql += "INSERT INTO " + QuoteIdentifier(values_table) + " (id, `it's`, `semi;colon --x`, " +
           "`SELECT`, " + QuoteIdentifier(kLongColumn) + ", payload) VALUES (" +
           std::to_string(r + 1) + ", 'v" + std::to_string(r + 1) + "', " + text + ", " + text +
           ", " + text + ", " + Hex(kBlob) + ");";
  }
  sql += "CREATE TABLE " + QuoteIdentifier("a`b[c]d!e.f") + " (`x.y` INT PRIMARY KEY);"
         "INSERT INTO " + QuoteIdentifier("a`b[c]d!e.f") + " VALUES (7);"
         "CREATE TABLE `select` (`from` INT PRIMARY KEY, `where` VARCHAR(10));"
         "INSERT INTO `select` VALUES (1, 'and'), (2, 'or');"
         "CREATE TABLE " + QuoteIdentifier(long_table) + " (id INT PRIMARY KEY);"
         "INSERT INTO " + QuoteIdentifier(long_table) + " VALUES (1);"
         // A zero byte in a text: the file cannot hold U+0000 in a text, so that row is
         // reported as not copied; the row beside it arrives.
         "CREATE TABLE nul_text (id INT PRIMARY KEY, t VARCHAR(10));"
         "INSERT INTO nul_text VALUES (1, " + TextLiteral(std::string("a\0b", 3)) + "), (2, 'ok')";
  ASSERT_TRUE(connection_.Execute(sql));
  // The canary is converted too; listed by the server alongside the hostile tables.
  std::vector<std::string> expected_tables = {"canary"};
  for (const auto& [source, access] : tables) expected_tables.push_back(access);

  const std::string out = (dir_ / "hostile.mdb").string();
  const ConvertRun run = RunConvertOnTerminal(
      ROWVANE_CONVERT_PATH,
      {"-h", address_.host, "-P", std::to_string(address_.port), "-u", address_.user,
       "--password=" + address_.password, "--json", "-o", out, scratch_->name()});
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.signal, 0);
  // Nothing is lost: the text with a zero byte arrives without it, and the report says so.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  for (const nlohmann::json& t : summary.value("tables", nlohmann::json::array())) {
    SCOPED_TRACE(t["name"].get<std::string>());
    EXPECT_TRUE(t["created"].get<bool>()) << t.dump();
    EXPECT_TRUE(t["complete"].get<bool>()) << t.dump();
    if (t["name"] == "nul_text") {
      EXPECT_EQ(t["rows_inserted"], 2);
      EXPECT_EQ(t["value_changes"]["replaced"], (nlohmann::json{{"t", 1}}));
    }
  }

  // Nothing ran on the server but reads: every table is still there with its rows.
  const std::vector<LiveRow> left = connection_.Query(
      "SELECT table_name, table_rows FROM information_schema.tables WHERE table_schema = '" +
      scratch_->name() + "'");
  EXPECT_EQ(left.size(), tables.size() + 1);
  EXPECT_EQ(connection_.Query("SELECT COUNT(*) FROM canary").at(0).at(0), "1");

  // The file holds exactly these tables, and every reader agrees on them.
  EXPECT_THAT(CheckWithReaders(out, expected_tables), IsEmpty());
  const nlohmann::json dump = MdbReaderDump(out);
  ASSERT_FALSE(dump.contains("error")) << dump.dump().substr(0, 500);
  EXPECT_THAT(dump["tables"].get<std::vector<std::string>>(),
              UnorderedElementsAreArray(expected_tables));

  // Column names of the hostile table, in order, then the values row by row.
  const nlohmann::json& hostile = dump["data"][values_table];
  std::vector<std::string> column_names;
  for (const nlohmann::json& c : hostile["columns"]) column_names.push_back(c["name"]);
  std::vector<std::string> expected_columns;
  for (const HostileColumn& c : kColumns) expected_columns.push_back(c.access);
  expected_columns.push_back("PAYLOAD");
  EXPECT_EQ(column_names, expected_columns);

  ASSERT_EQ(hostile["rows"].size(), kValues.size());
  std::map<int, nlohmann::json> by_id;
  for (const nlohmann::json& row : hostile["rows"]) by_id[row[0].get<int>()] = row;
  const size_t semi = 3, select = 6, long_column = kColumns.size() - 1;
  for (size_t r = 0; r < kValues.size(); ++r) {
    const HostileValue& v = kValues[r];
    SCOPED_TRACE(v.what);
    const nlohmann::json& row = by_id[static_cast<int>(r + 1)];
    ASSERT_EQ(row.size(), kColumns.size() + 1);
    for (size_t c : {semi, select, long_column}) {
      if (v.arrives) {
        EXPECT_EQ(row[c], *v.arrives) << "column " << kColumns[c].access;
      } else {
        EXPECT_TRUE(row[c].is_null()) << "column " << kColumns[c].access << ": " << row[c];
      }
    }
    EXPECT_EQ(row[1], "v" + std::to_string(r + 1));
    EXPECT_TRUE(row[2].is_null());  // the columns no INSERT named are NULL
    EXPECT_EQ(row[kColumns.size()]["hex"], LowerHex(kBlob));
  }

  // mdb-export sees the same text values for the simplest case, through another decoder.
  const ExportResult exported = MdbExport(out, values_table);
  ASSERT_EQ(exported.command.exit_code, 0) << exported.command.err;
  ASSERT_GE(exported.rows.size(), 2u);
  EXPECT_EQ(exported.rows[0][semi], "SEMI;COLON --X");
  bool found_quotes = false;
  for (const std::vector<std::string>& row : exported.rows) {
    found_quotes = found_quotes || row.at(semi) == *kValues[0].arrives;
  }
  EXPECT_TRUE(found_quotes);

  // The other tables: their renamed columns and values.
  EXPECT_EQ(dump["data"]["a_b_c_d_e_f"]["columns"][0]["name"], "X_Y");
  EXPECT_EQ(dump["data"]["a_b_c_d_e_f"]["rows"][0][0], 7);
  EXPECT_EQ(dump["data"]["select"]["columns"][1]["name"], "WHERE");
  EXPECT_EQ(dump["data"]["select"]["rowCount"], 2);
  EXPECT_EQ(dump["data"]["nul_text"]["rows"],
            nlohmann::json::parse(R"([[1, "ab"], [2, "ok"]])"));
}

}  // namespace
}  // namespace rowvane::testing

namespace rowvane::testing {
namespace {

// A value far beyond what a Memo or OLE column holds (16 MB) is measured on the server and
// never crosses the network: the converter refuses its row with the reason, copies the rows
// around it, and its memory stays small. The converter runs with its data memory limited to
// 100 MB, so holding the value even once would end it.
TEST_F(HostileNamesTest, AValueOfHundredsOfMegabytesIsRefusedWithoutBeingRead) {
  constexpr int kHugeMb = 300;
  const std::vector<LiveRow> packet = connection_.Query("SELECT @@global.max_allowed_packet");
  ASSERT_EQ(packet.size(), 1u);
  ASSERT_TRUE(connection_.Execute("SET GLOBAL max_allowed_packet = 1073741824"));
  // The value is built by a session that starts after the change.
  LiveConnection filler;
  ASSERT_TRUE(filler.Open(address_, scratch_->name()));
  const bool filled = filler.Execute(
      "CREATE TABLE blobs (id INT PRIMARY KEY, note LONGTEXT, data LONGBLOB) ENGINE=MyISAM;"
      "INSERT INTO blobs VALUES (1, 'before', 'small'), (3, 'after', REPEAT('z', 1000));"
      "INSERT INTO blobs VALUES (2, 'huge', REPEAT('x', " + std::to_string(kHugeMb) +
      " * 1024 * 1024))");
  ASSERT_TRUE(connection_.Execute("SET GLOBAL max_allowed_packet = " + *packet[0][0]));
  ASSERT_TRUE(filled);

  const std::string out = (dir_ / "blobs.mdb").string();
  std::vector<std::string> args = {"-c", "ulimit -d 102400 && exec \"$0\" \"$@\"",
                                   ROWVANE_CONVERT_PATH, "-h", address_.host, "-P",
                                   std::to_string(address_.port), "-u", address_.user,
                                   "--password=" + address_.password, "--json", "-o", out,
                                   scratch_->name()};
  const ConvertRun run = RunConvertOnTerminal("/bin/sh", args);
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.exit_code, 1) << run.err;  // finished, with the one row left out
  const nlohmann::json summary = SummaryOf(run);
  ASSERT_EQ(summary["tables"].size(), 1u) << summary.dump(2);
  const nlohmann::json& blobs = summary["tables"][0];
  EXPECT_EQ(blobs["rows_read"], 3);
  EXPECT_EQ(blobs["rows_inserted"], 2);
  EXPECT_EQ(blobs["rows_rejected"], 1);
  ASSERT_EQ(blobs["insert_errors"].size(), 1u) << blobs.dump(2);
  const std::string reason = blobs["insert_errors"][0];
  EXPECT_THAT(reason, HasSubstr("data is " + std::to_string(kHugeMb * 1024 * 1024) + " bytes"));
  EXPECT_THAT(reason, HasSubstr("16 MB"));

  EXPECT_THAT(CheckWithReaders(out, {"blobs"}), IsEmpty());
  const ExportResult exported = MdbExport(out, "blobs");
  ASSERT_EQ(exported.rows.size(), 3u);
  EXPECT_EQ(exported.rows[1][0], "1");
  EXPECT_EQ(exported.rows[2][0], "3");
  EXPECT_EQ(exported.rows[2][1], "after");
}

}  // namespace
}  // namespace rowvane::testing
