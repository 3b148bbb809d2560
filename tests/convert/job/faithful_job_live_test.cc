// The faithful schema end to end: a job converts tables of a live MariaDB server, and the file
// is read back by mdbtools, mdb-reader and jetcheck (read-only and through a modified copy):
// exact types, required fields, defaults, descriptions, AutoNumber, and relationships of every
// kind, with what the file cannot hold reported; and how a job whose reading thread fails ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/conversion_job.h"
#include "convert/row_read_ahead.h"
#include "target/target_database.h"
#include "tests/convert/job/fake_job_window.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::convert {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using testing::FakeJobWindow;
using testing::ShownMessage;

class FaithfulJobLiveTest : public rowvane::testing::LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    dir_ = fs::temp_directory_path() / ("rowvane-faithful-" + rowvane::testing::UniqueName());
    fs::create_directories(dir_);
    ASSERT_TRUE(connection_.Execute("USE " + rowvane::testing::QuoteIdentifier(scratch_->name())));
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    LiveServerTest::TearDown();
  }

  // Converts `tables` of the scratch database, every one checked, into `name` in `dir_`.
  JobOutcome Convert(const std::vector<std::string>& tables, const std::string& name,
                     SchemaMode mode = SchemaMode::kFaithful) {
    path_ = (dir_ / name).string();
    std::vector<int> checked;
    for (size_t i = 0; i < tables.size(); ++i) checked.push_back(static_cast<int>(i));
    FakeJobWindow window(static_cast<int>(tables.size()), checked, path_);
    JobSource source;
    source.connection = connection_.get();
    source.table_name = [&tables](int i) { return tables.at(static_cast<size_t>(i)); };
    source.schema = mode;
    ConversionJob job;
    JobOutcome outcome = job.Run(window, source);
    messages_ = window.messages;
    return outcome;
  }

  // The columns of `table` as mdb-reader sees them, by name.
  std::map<std::string, json> ReaderColumns(const std::string& table) {
    const json dump = rowvane::testing::MdbReaderDump(path_, {table});
    EXPECT_FALSE(dump.contains("error")) << dump.dump();
    std::map<std::string, json> columns;
    for (const json& column : dump["data"][table]["columns"]) {
      columns[column["name"].get<std::string>()] = column;
    }
    return columns;
  }

  std::string Details() const {
    return messages_.empty() ? "" : messages_.back().text + "\n" + messages_.back().details;
  }

  fs::path dir_;
  std::string path_;
  std::vector<ShownMessage> messages_;
};

TEST_F(FaithfulJobLiveTest, EverySourceTypeArrivesAsItsAccessTypeWithItsValues) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE every_type (id INT AUTO_INCREMENT PRIMARY KEY, tu TINYINT UNSIGNED,"
      " ti TINYINT, si SMALLINT, su SMALLINT UNSIGNED, mi MEDIUMINT, iu INT UNSIGNED,"
      " bi BIGINT, bu BIGINT UNSIGNED, dec28 DECIMAL(28,10), dec40 DECIMAL(40,5), f FLOAT,"
      " db DOUBLE, b1 BIT(1), b12 BIT(12), d DATE, dtm DATETIME(6), tm TIME, y YEAR,"
      " c CHAR(10), vc VARCHAR(255), e ENUM('small','medium'), st SET('a','b','c'),"
      " vlong VARCHAR(300), tx TEXT, js JSON, bn BINARY(4), vb VARBINARY(255), bl BLOB,"
      " g POINT);"
      "INSERT INTO every_type VALUES (NULL, 255, -128, -32768, 65535, -8388608, 4294967295,"
      " -9223372036854775808, 18446744073709551615, 123456789012345678.0123456789,"
      " 12345678901234567890123456789012345.12345, 3.1415927, 2.718281828459045, b'1',"
      " b'101010101010', '2024-02-29', '9999-12-31 23:59:59.999999', '23:59:59', 2155,"
      " 'abc', 'O''Brien \xC3\xA9', 'medium', 'a,c', REPEAT('x', 300), 'long text',"
      " '{\"k\": 1}', 0x00FF1020, 0x00, 0xDEADBEEF, POINT(1, 2)),"
      " (NULL, 0, 127, 32767, 0, 8388607, 0, 9223372036854775807, 0, -0.0000000001, 0,"
      " -1234567, -1e-300, b'0', b'0', '0100-01-01', '1000-01-01 00:00:00', '00:00:00', 1901,"
      " '', '', 'small', '', '', '', '[]', 0x00000000, '', '', POINT(0, 0))"));
  const JobOutcome outcome = Convert({"every_type"}, "types.mdb");
  ASSERT_EQ(outcome.tables.size(), 1u);
  const TableReport& report = outcome.tables[0];
  EXPECT_TRUE(report.created) << report.create_error;
  EXPECT_EQ(report.rows_inserted, 2) << Details();
  EXPECT_EQ(report.rows_rejected, 0) << Details();
  // Only the DECIMAL of more than 28 digits becomes a Double, so only it may round.
  EXPECT_EQ(report.values_rounded.size(), 1u) << Details();
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"every_type"}), IsEmpty());

  struct Expected {
    const char* column;
    const char* type;  // as mdb-reader names it
    int size_or_precision;  // text and binary: size in bytes; numeric: precision; else 0
    int scale;
  };
  const Expected expected[] = {
      {"id", "long", 0, 0},        {"tu", "byte", 0, 0},        {"ti", "integer", 0, 0},
      {"si", "integer", 0, 0},     {"su", "long", 0, 0},        {"mi", "long", 0, 0},
      {"iu", "numeric", 10, 0},    {"bi", "numeric", 20, 0},    {"bu", "numeric", 20, 0},
      {"dec28", "numeric", 28, 10}, {"dec40", "double", 0, 0},  {"f", "float", 0, 0},
      {"db", "double", 0, 0},      {"b1", "boolean", 0, 0},     {"b12", "numeric", 20, 0},
      {"d", "datetime", 0, 0},     {"dtm", "datetime", 0, 0},   {"tm", "datetime", 0, 0},
      {"y", "integer", 0, 0},      {"c", "text", 20, 0},        {"vc", "text", 510, 0},
      {"e", "text", 12, 0},        {"st", "text", 10, 0},       {"vlong", "memo", 0, 0},
      {"tx", "memo", 0, 0},        {"js", "memo", 0, 0},        {"bn", "binary", 4, 0},
      {"vb", "binary", 255, 0},    {"bl", "ole", 0, 0},         {"g", "ole", 0, 0},
  };
  std::map<std::string, json> columns = ReaderColumns("every_type");
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.column);
    ASSERT_TRUE(columns.contains(e.column));
    const json& column = columns[e.column];
    EXPECT_EQ(column["type"], e.type);
    if (std::string(e.type) == "text" || std::string(e.type) == "binary") {
      EXPECT_EQ(column["size"], e.size_or_precision);
    }
    if (std::string(e.type) == "numeric") {
      EXPECT_EQ(column["precision"], e.size_or_precision);
      EXPECT_EQ(column["scale"], e.scale);
    }
  }
  EXPECT_TRUE(columns["id"]["autoLong"].get<bool>());

  // Values by mdb-reader, exactly: integers beyond a Double, the DECIMAL's 28 digits, the FLOAT
  // as a float, the BIT's value, empty strings kept, bytes kept.
  const json dump = rowvane::testing::MdbReaderDump(path_, {"every_type"});
  const json& names = dump["data"]["every_type"]["columns"];
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < names.size(); ++i) at[names[i]["name"].get<std::string>()] = i;
  const json& rows = dump["data"]["every_type"]["rows"];
  ASSERT_EQ(rows.size(), 2u);
  const json& first = rows[0][at["id"]] == 1 ? rows[0] : rows[1];
  const json& second = rows[0][at["id"]] == 1 ? rows[1] : rows[0];
  EXPECT_EQ(first[at["bi"]], "-9223372036854775808");
  EXPECT_EQ(first[at["bu"]], "18446744073709551615");
  EXPECT_EQ(first[at["dec28"]], "123456789012345678.0123456789");
  EXPECT_EQ(second[at["bi"]], "9223372036854775807");
  EXPECT_EQ(first[at["iu"]], "4294967295");
  EXPECT_EQ(first[at["b12"]], "2730");
  EXPECT_EQ(first[at["b1"]], true);
  EXPECT_EQ(second[at["b1"]], false);
  EXPECT_FLOAT_EQ(first[at["f"]].get<float>(), 3.1415927f);
  EXPECT_EQ(second[at["f"]].get<double>(), -1234567.0);
  EXPECT_EQ(first[at["vc"]], "O'Brien \xC3\xA9");
  EXPECT_EQ(second[at["vc"]], "");
  EXPECT_EQ(second[at["c"]], "");
  EXPECT_EQ(first[at["st"]], "a,c");
  EXPECT_EQ(first[at["bn"]]["hex"], "00ff1020");
  EXPECT_EQ(first[at["dtm"]], "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(first[at["y"]], 2155);
}

TEST_F(FaithfulJobLiveTest, RequiredDefaultsDescriptionsAndAutoNumberAreKept) {
  ASSERT_TRUE(connection_.Execute(
      "SET SESSION sql_mode = '';"
      "CREATE TABLE people (id INT AUTO_INCREMENT PRIMARY KEY COMMENT 'the person',"
      " name VARCHAR(40) NOT NULL DEFAULT 'nobody', nick VARCHAR(20) NOT NULL,"
      " joined DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, born DATE NOT NULL,"
      " score INT DEFAULT 7) COMMENT 'who is who';"
      "INSERT INTO people (id, name, nick, born) VALUES (1, 'Ann', '', '1980-01-01'),"
      " (5, 'Bob', 'b', '0000-00-00');"
      "INSERT INTO people (id, name, nick, born) VALUES (41, 'gone', 'g', '2000-01-01');"
      "DELETE FROM people WHERE id = 41"));
  const JobOutcome outcome = Convert({"people"}, "people.accdb");
  ASSERT_EQ(outcome.tables.size(), 1u);
  const TableReport& report = outcome.tables[0];
  EXPECT_EQ(report.rows_inserted, 2) << Details();
  // The zero date arrives as NULL, so its column cannot stay required; both are said.
  EXPECT_THAT(report.schema_notes, Contains(AllOf(HasSubstr("born"), HasSubstr("NOT NULL"))));
  EXPECT_EQ(report.values_nulled.at("born"), 1);
  EXPECT_THAT(Details(), HasSubstr("Schema: faithful"));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"people"}), IsEmpty());

  const rowvane::testing::CommandResult check = rowvane::testing::JetCheck(path_, false);
  EXPECT_THAT(check.out, HasSubstr("id LONG AUTO"));
  for (const char* property :
       {"Required=true", "DefaultValue=\"nobody\"", "DefaultValue=Now()", "DefaultValue=7",
        "Description=the person", "Description=who is who", "AllowZeroLength=true"}) {
    EXPECT_THAT(check.out, HasSubstr(property)) << check.out;
  }
  const rowvane::testing::CommandResult schema = rowvane::testing::MdbSchema(path_, "people");
  EXPECT_THAT(schema.out, HasSubstr("NOT NULL"));

  // The next row without an id continues after the source's next value (42), not after the
  // largest id that arrived; the empty nick stayed an empty text.
  {
    target::TargetDatabase file;
    ASSERT_TRUE(file.Open(path_).ok());
    const Status inserted =
        file.Execute("INSERT INTO people (name, nick, born) VALUES ('New', 'n', '2001-01-01')");
    ASSERT_TRUE(inserted.ok()) << inserted.message();
    ASSERT_TRUE(file.Close().ok());
  }
  const json dump = rowvane::testing::MdbReaderDump(path_, {"people"});
  std::map<std::string, json> by_name;
  for (const json& row : dump["data"]["people"]["rows"]) by_name[row[1].get<std::string>()] = row;
  EXPECT_EQ(by_name["New"][0], 42);
  EXPECT_EQ(by_name["Ann"][2], "");
  EXPECT_TRUE(by_name["Bob"][4].is_null());
}

TEST_F(FaithfulJobLiveTest, ForeignKeysOfEveryKindBecomeRelationships) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE parent (id BIGINT AUTO_INCREMENT PRIMARY KEY, code CHAR(3) NOT NULL UNIQUE);"
      "CREATE TABLE pair (a INT, b VARCHAR(5), PRIMARY KEY (a, b));"
      "CREATE TABLE outside (id INT PRIMARY KEY);"
      "CREATE TABLE child (id INT PRIMARY KEY, parent_id BIGINT NOT NULL, code CHAR(3),"
      " pa INT, pb VARCHAR(5), other INT,"
      " CONSTRAINT fk_cascade FOREIGN KEY (parent_id) REFERENCES parent (id) ON DELETE CASCADE"
      " ON UPDATE CASCADE,"
      " CONSTRAINT fk_null FOREIGN KEY (code) REFERENCES parent (code) ON DELETE SET NULL"
      " ON UPDATE CASCADE,"
      " CONSTRAINT fk_pair FOREIGN KEY (pa, pb) REFERENCES pair (a, b) ON UPDATE CASCADE,"
      " CONSTRAINT fk_outside FOREIGN KEY (other) REFERENCES outside (id));"
      "CREATE TABLE employees (id INT PRIMARY KEY, boss INT NULL,"
      " CONSTRAINT fk_boss FOREIGN KEY (boss) REFERENCES employees (id)"
      " ON UPDATE SET NULL ON DELETE CASCADE);"
      "INSERT INTO parent VALUES (1, 'AAA'), (2, 'BBB');"
      "INSERT INTO pair VALUES (1, 'x'), (2, 'y');"
      "INSERT INTO outside VALUES (9);"
      "INSERT INTO child VALUES (10, 1, 'AAA', 1, 'x', 9), (11, 2, NULL, NULL, NULL, NULL);"
      "INSERT INTO employees VALUES (1, NULL), (2, 1), (3, 2)"));
  // The child comes before its parents in the list: relationships wait for every table.
  const JobOutcome outcome = Convert({"child", "employees", "pair", "parent"}, "related.mdb");
  ASSERT_EQ(outcome.tables.size(), 4u);
  const TableReport& child = outcome.tables[0];
  EXPECT_EQ(child.rows_inserted, 2) << Details();
  EXPECT_EQ(child.relationships_created.size(), 3u) << Details();
  // `outside` was not converted: that foreign key is reported, never silently dropped.
  ASSERT_EQ(child.relationships_left_out.size(), 1u);
  EXPECT_THAT(child.relationships_left_out[0], AllOf(HasSubstr("fk_outside"), HasSubstr("outside")));
  EXPECT_FALSE(outcome.success);
  // The file has no ON UPDATE SET NULL: that rule is said not kept, the relationship stays with
  // its other rule.
  EXPECT_EQ(outcome.tables[1].relationships_created.size(), 1u) << Details();
  EXPECT_THAT(outcome.tables[1].schema_notes,
              Contains(HasSubstr("`fk_boss`: ON UPDATE SET NULL is not kept")));

  // The BIGINT referencing a BIGINT AutoNumber took its type (it would be a Decimal alone).
  EXPECT_EQ(ReaderColumns("child")["parent_id"]["type"], "long");
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"child", "employees", "pair", "parent"}),
              IsEmpty());
  // Jackcess reads each relationship with its rules.
  const rowvane::testing::CommandResult check = rowvane::testing::JetCheck(path_, false);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  for (const char* line :
       {"fk_cascade: parent[id] -> child[parent_id] (enforced) cascade-updates cascade-deletes",
        "fk_null: parent[code] -> child[code] (enforced) cascade-updates null-on-delete",
        "fk_pair: pair[a, b] -> child[pa, pb] (enforced) cascade-updates",
        "fk_boss: employees[id] -> employees[boss] (enforced) cascade-deletes"}) {
    EXPECT_THAT(check.out, HasSubstr(line)) << check.out;
  }
  // mdbtools writes them as a server's foreign keys (one per column, under names of its own).
  const rowvane::testing::CommandResult schema =
      rowvane::testing::RunCommand({"mdb-schema", "--relations", path_, "mysql"});
  for (const char* reference :
       {"FOREIGN KEY (`parent_id`) REFERENCES `parent`(`id`) ON UPDATE CASCADE ON DELETE CASCADE",
        "FOREIGN KEY (`code`) REFERENCES `parent`(`code`)",
        "FOREIGN KEY (`pb`) REFERENCES `pair`(`b`)",
        "FOREIGN KEY (`boss`) REFERENCES `employees`(`id`)"}) {
    EXPECT_THAT(schema.out, HasSubstr(reference)) << schema.out;
  }
}

TEST_F(FaithfulJobLiveTest, ATableThatCannotBeCreatedLosesItsRowsOnlyWithAWord) {
  std::string wide = "CREATE TABLE wide (id INT PRIMARY KEY";
  for (int i = 0; i < 259; ++i) wide += ", c" + std::to_string(i) + " TINYINT";
  ASSERT_TRUE(connection_.Execute(wide + "); INSERT INTO wide (id) VALUES (1), (2);"
                                         "CREATE TABLE fine (id INT PRIMARY KEY);"
                                         "INSERT INTO fine VALUES (7)"));
  const JobOutcome outcome = Convert({"wide", "fine"}, "wide.mdb");
  ASSERT_EQ(outcome.tables.size(), 2u);
  const TableReport& wide_report = outcome.tables[0];
  EXPECT_FALSE(wide_report.created);
  EXPECT_EQ(wide_report.rows_inserted, 0);
  EXPECT_THAT(Details(), HasSubstr("wide: not created: it has 260 columns"));
  EXPECT_THAT(Details(), HasSubstr("2 rows were not copied"));
  EXPECT_EQ(outcome.tables[1].rows_inserted, 1);
  EXPECT_FALSE(outcome.success);
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"fine"}), IsEmpty());
}

// Names Access takes as one only under a case folding beyond the Western letters (Greek final
// sigma, Cyrillic) stay apart: tables, columns and relationships each get a name of their own,
// and every row and relationship arrives.
TEST_F(FaithfulJobLiveTest, NamesAccessTakesAsOneStayApart) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE `ΣΊΣΥΦΟΣ` (id INT PRIMARY KEY, `Я.б` INT, `я_б` INT,"
      " KEY `Я.б` (`Я.б`), KEY `я_б` (`я_б`));"
      "CREATE TABLE `σίσυφος` (id INT PRIMARY KEY, a INT,"
      " CONSTRAINT `Σχέση` FOREIGN KEY (a) REFERENCES `ΣΊΣΥΦΟΣ` (id));"
      "CREATE TABLE third (id INT PRIMARY KEY, b INT,"
      " CONSTRAINT `σχέση` FOREIGN KEY (b) REFERENCES `ΣΊΣΥΦΟΣ` (id));"
      "INSERT INTO `ΣΊΣΥΦΟΣ` VALUES (1, 10, 20), (2, 30, 40);"
      "INSERT INTO `σίσυφος` VALUES (1, 1), (2, 2); INSERT INTO third VALUES (1, 2)"));
  const JobOutcome outcome = Convert({"ΣΊΣΥΦΟΣ", "σίσυφος", "third"}, "names.mdb");
  ASSERT_EQ(outcome.tables.size(), 3u);
  for (const TableReport& report : outcome.tables) {
    EXPECT_TRUE(report.created) << report.table_name << ": " << report.create_error;
    EXPECT_EQ(report.rows_rejected, 0) << Details();
    EXPECT_THAT(report.relationships_left_out, IsEmpty()) << Details();
  }
  EXPECT_EQ(outcome.tables[1].access_name, "σίσυφος_2");
  EXPECT_EQ(outcome.tables[2].relationships_created.size(), 1u);
  EXPECT_THAT(outcome.tables[2].relationships_created[0], HasSubstr("σχέση: "));
  EXPECT_THAT(outcome.tables[2].columns_renamed,
              Contains(HasSubstr("the relationship is named `σχέση_2`")));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"ΣΊΣΥΦΟΣ", "σίσυφος_2", "third"}),
              IsEmpty());
  std::map<std::string, json> columns = ReaderColumns("ΣΊΣΥΦΟΣ");
  EXPECT_EQ(columns.count("я_б"), 1u);
  EXPECT_EQ(columns.count("Я_б_2"), 1u);
  // The two indexes of those names stay apart too, each over its own column, named as the
  // columns are, and said.
  EXPECT_THAT(outcome.tables[0].indexes_declined, IsEmpty());
  EXPECT_THAT(outcome.tables[0].columns_renamed,
              Contains(HasSubstr("`Я.б`: the index is named `Я_б_2`")));
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "ΣΊΣΥΦΟΣ", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `я_б` (`я_б`)")) << schema;
  EXPECT_THAT(schema, HasSubstr("ADD INDEX `Я_б_2` (`Я_б_2`)")) << schema;
}

// A Text(n) holds n UTF-16 code units, and a character beyond U+FFFF takes two: a VARCHAR whose
// values need more gets the room they take, or a Memo past 255, and every row arrives. The copy
// measures the values as they come and the column grows with them (`m`: first late in the table,
// then later again), or becomes a Memo under the rows already copied (`p`: first grown, then
// past 255 late, its note saying the longest of all), leaving out its keys as the plan would
// have (`p`'s unique key, dropped under the rows; `q`'s plain one, never made).
TEST_F(FaithfulJobLiveTest, TextsOfCharactersBeyondTheBasicPlaneFitTheirColumns) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE emoji (id INT PRIMARY KEY, s VARCHAR(3), l VARCHAR(200), k VARCHAR(4),"
      " m VARCHAR(4), p VARCHAR(200), q VARCHAR(200), UNIQUE KEY uk (k), KEY kq (q),"
      " UNIQUE KEY up (p));"
      "INSERT INTO emoji VALUES (1, '😀😀😀', REPEAT('😀', 150), '😀😀', 'a', 'p', 'q'),"
      " (2, 'abc', 'x', 'ab', 'b', NULL, REPEAT('😀', 130)),"
      " (3, NULL, NULL, NULL, NULL, NULL, NULL);"
      "INSERT INTO emoji SELECT seq, 'q', 'r', NULL, 'abcd', CONCAT('p', seq), 'q'"
      " FROM seq_4_to_6000;"
      "UPDATE emoji SET m = '😀😀😀' WHERE id = 2500;"
      "UPDATE emoji SET m = '😀😀😀😀' WHERE id IN (5800, 5900);"
      "UPDATE emoji SET m = '😀😀x' WHERE id = 5950;"
      "UPDATE emoji SET p = REPEAT('😀', 110) WHERE id = 1000;"
      "UPDATE emoji SET p = REPEAT('😀', 140) WHERE id = 4000;"
      "UPDATE emoji SET p = REPEAT('😀', 150) WHERE id = 5000"));
  const JobOutcome outcome = Convert({"emoji"}, "emoji.mdb");
  ASSERT_EQ(outcome.tables.size(), 1u);
  const TableReport& report = outcome.tables[0];
  EXPECT_EQ(report.rows_inserted, 6000) << Details();
  EXPECT_THAT(report.schema_notes, Contains(HasSubstr("Text(6) instead of Text(3)")));
  EXPECT_THAT(report.schema_notes,
              Contains("`m`: Text(8) instead of Text(4): its longest value takes 8 UTF-16 code "
                       "units (a character beyond U+FFFF takes two)"));
  EXPECT_THAT(report.schema_notes, Not(Contains(HasSubstr("`p`"))));
  EXPECT_THAT(report.columns_made_long, Contains(HasSubstr("`l` as Memo")));
  EXPECT_THAT(report.columns_made_long,
              Contains("`p` as Memo: its longest value takes 300 UTF-16 code units, a Text "
                       "holds 255"));
  EXPECT_THAT(report.columns_made_long, Contains(HasSubstr("`q` as Memo")));
  EXPECT_THAT(report.keys_left_out,
              ::testing::UnorderedElementsAre("kq: its column `q` becomes Memo, which cannot be indexed",
                                   "up: its column `p` becomes Memo, which cannot be indexed"));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"emoji"}), IsEmpty());
  std::map<std::string, json> columns = ReaderColumns("emoji");
  EXPECT_EQ(columns["s"]["size"], 12);  // bytes: 6 units
  EXPECT_EQ(columns["l"]["type"], "memo");
  EXPECT_EQ(columns["k"]["size"], 8);
  EXPECT_EQ(columns["m"]["size"], 16);
  EXPECT_EQ(columns["p"]["type"], "memo");
  EXPECT_EQ(columns["q"]["type"], "memo");
  const json dump = rowvane::testing::MdbReaderDump(path_, {"emoji"});
  const json& rows = dump["data"]["emoji"]["rows"];
  EXPECT_EQ(rows[0][1], "😀😀😀");
  EXPECT_EQ(rows[5899][4], "😀😀😀😀");
  std::string emoji150;
  for (int i = 0; i < 150; ++i) emoji150 += "😀";
  EXPECT_EQ(rows[4999][5], emoji150);
  EXPECT_EQ(rows[5998][5], "p5999");  // in order after the rewrite
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "emoji", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("(`k`)")) << schema;
  EXPECT_THAT(schema, Not(HasSubstr("(`p`)"))) << schema;
  EXPECT_THAT(schema, Not(HasSubstr("(`q`)"))) << schema;

  // The same where the rows come as text (a ZEROFILL column's digits say more than its value).
  ASSERT_TRUE(connection_.Execute("ALTER TABLE emoji ADD z INT ZEROFILL"));
  const JobOutcome as_text = Convert({"emoji"}, "emoji_text.mdb");
  ASSERT_EQ(as_text.tables.size(), 1u);
  EXPECT_EQ(as_text.tables[0].rows_inserted, 6000) << Details();
  EXPECT_EQ(as_text.tables[0].schema_notes, report.schema_notes);
  EXPECT_EQ(as_text.tables[0].columns_made_long, report.columns_made_long);
  EXPECT_EQ(as_text.tables[0].keys_left_out, report.keys_left_out);
  EXPECT_EQ(ReaderColumns("emoji")["m"]["size"], 16);
  EXPECT_EQ(ReaderColumns("emoji")["p"]["type"], "memo");

  // The classic schema does the same, its unique key named as the engine names it.
  const JobOutcome classic = Convert({"emoji"}, "emoji_classic.mdb", SchemaMode::kClassic);
  ASSERT_EQ(classic.tables.size(), 1u);
  EXPECT_EQ(classic.tables[0].rows_inserted, 6000) << Details();
  EXPECT_THAT(classic.tables[0].columns_made_long,
              Contains("`p` as Memo: its longest value takes 300 UTF-16 code units, a Text "
                       "holds 255"));
  EXPECT_THAT(classic.tables[0].keys_left_out,
              Contains("up: its column `p` becomes Memo, which cannot be indexed"));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"emoji"}), IsEmpty());
}

// A related text that passes what a Text holds late in its table becomes a Memo in the copy on
// both sides: the keys over it are left out, and so is the relationship, with the words the
// plan would have had; every row arrives.
TEST_F(FaithfulJobLiveTest, ARelatedTextThatBecomesAMemoInTheCopyLeavesItsRelationshipOut) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE codes (code VARCHAR(200) PRIMARY KEY, n INT);"
      "CREATE TABLE uses (id INT PRIMARY KEY, code VARCHAR(200),"
      " CONSTRAINT fk_code FOREIGN KEY (code) REFERENCES codes (code));"
      "INSERT INTO codes SELECT CONCAT('c', seq), seq FROM seq_1_to_3000;"
      "INSERT INTO codes VALUES (REPEAT('😀', 140), 0);"
      "INSERT INTO uses SELECT seq, CONCAT('c', seq % 3000 + 1) FROM seq_1_to_4000;"
      "INSERT INTO uses VALUES (4001, REPEAT('😀', 140))"));
  const JobOutcome outcome = Convert({"codes", "uses"}, "related_memo.mdb");
  ASSERT_EQ(outcome.tables.size(), 2u);
  const TableReport& codes = outcome.tables[0];
  const TableReport& uses = outcome.tables[1];
  EXPECT_EQ(codes.rows_inserted, 3001) << Details();
  EXPECT_EQ(uses.rows_inserted, 4001) << Details();
  const std::string memo =
      "`code` as Memo: its longest value takes 280 UTF-16 code units, a Text holds 255";
  EXPECT_THAT(codes.columns_made_long, ElementsAre(memo));
  EXPECT_THAT(uses.columns_made_long, ElementsAre(memo));
  EXPECT_THAT(codes.keys_left_out,
              ElementsAre("PRIMARY: its column `code` becomes Memo, which cannot be indexed"));
  EXPECT_THAT(uses.keys_left_out,
              ElementsAre("fk_code: its column `code` becomes Memo, which cannot be indexed"));
  EXPECT_THAT(uses.relationships_left_out,
              ElementsAre("fk_code: its column `code` becomes Memo, which a relationship cannot "
                          "use"));
  EXPECT_THAT(uses.relationships_created, IsEmpty());
  EXPECT_THAT(uses.indexes_declined, IsEmpty());
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"codes", "uses"}), IsEmpty());
  EXPECT_EQ(ReaderColumns("uses")["code"]["type"], "memo");
}

// A foreign-key column declared wider than the column it refers to takes that column's type
// without the source being asked, and the copy measures its values: where they fit (`kept`) the
// relationship is made; where a late one does not (`orphaned`, loaded with the checks off) the
// column takes back its own type and the relationship is left out, said as the plan would have,
// its index made plain instead.
TEST_F(FaithfulJobLiveTest, AWiderForeignKeyColumnIsMeasuredInTheCopy) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE codes (code VARCHAR(5) PRIMARY KEY);"
      "CREATE TABLE kept (id INT PRIMARY KEY, c VARCHAR(10),"
      " CONSTRAINT fk_kept FOREIGN KEY (c) REFERENCES codes (code));"
      "CREATE TABLE orphaned (id INT PRIMARY KEY, c VARCHAR(10),"
      " CONSTRAINT fk_orphaned FOREIGN KEY (c) REFERENCES codes (code));"
      "INSERT INTO codes SELECT CONCAT('c', seq) FROM seq_1_to_999;"
      "INSERT INTO kept SELECT seq, CONCAT('c', seq % 999 + 1) FROM seq_1_to_3000;"
      "INSERT INTO orphaned SELECT seq, CONCAT('c', seq % 999 + 1) FROM seq_1_to_3000;"
      "SET SESSION foreign_key_checks = 0;"
      "INSERT INTO orphaned VALUES (3001, 'abcdefgh');"
      "SET SESSION foreign_key_checks = 1"));
  const JobOutcome outcome = Convert({"codes", "kept", "orphaned"}, "wider.mdb");
  ASSERT_EQ(outcome.tables.size(), 3u);
  const TableReport& kept = outcome.tables[1];
  const TableReport& orphaned = outcome.tables[2];
  EXPECT_EQ(kept.rows_inserted, 3000) << Details();
  EXPECT_EQ(orphaned.rows_inserted, 3001) << Details();
  EXPECT_THAT(kept.schema_notes, IsEmpty());
  EXPECT_THAT(kept.relationships_created, ::testing::SizeIs(1));
  EXPECT_THAT(orphaned.schema_notes,
              ElementsAre("`c`: it keeps its own type (TEXT(10)), not that of `code` it refers "
                          "to (TEXT(5)): its longest value takes 8 UTF-16 code units"));
  EXPECT_THAT(orphaned.relationships_created, IsEmpty());
  EXPECT_THAT(orphaned.relationships_left_out,
              ElementsAre("fk_orphaned: its column `c` and the column `code` it refers to no "
                          "longer have the same type"));
  EXPECT_THAT(orphaned.indexes_declined, IsEmpty());
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"codes", "kept", "orphaned"}), IsEmpty());
  EXPECT_EQ(ReaderColumns("kept")["c"]["size"], 10);      // bytes: 5 units
  EXPECT_EQ(ReaderColumns("orphaned")["c"]["size"], 20);  // 10 units
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "orphaned", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("(`c`)")) << schema;
}

// Rows that would pass what a row holds (30 VARCHAR(250) of Cyrillic, 20 CHAR(255), 250
// DECIMAL(28,2)): the widest texts become Memo and decimals Double until the largest row fits,
// said in the report, and every full row arrives.
TEST_F(FaithfulJobLiveTest, RowsTooWideForAnAccessRowAreReshapedAndArrive) {
  std::string cyrillic = "CREATE TABLE cyrillic (id INT PRIMARY KEY";
  std::string chars = "CREATE TABLE chars (id INT PRIMARY KEY";
  std::string decimals = "CREATE TABLE decimals (id INT PRIMARY KEY";
  for (int i = 0; i < 30; ++i) cyrillic += ", c" + std::to_string(i) + " VARCHAR(250)";
  for (int i = 0; i < 20; ++i) chars += ", c" + std::to_string(i) + " CHAR(255)";
  for (int i = 0; i < 250; ++i) decimals += ", d" + std::to_string(i) + " DECIMAL(28,2)";
  ASSERT_TRUE(connection_.Execute(cyrillic + "); " + chars + "); " + decimals + ")"));
  std::string fill = "INSERT INTO cyrillic VALUES (1";
  for (int i = 0; i < 30; ++i) fill += ", REPEAT('Ж', 250)";
  fill += "); INSERT INTO chars VALUES (1";
  for (int i = 0; i < 20; ++i) fill += ", REPEAT('w', 255)";
  fill += "); INSERT INTO decimals VALUES (1";
  for (int i = 0; i < 250; ++i) fill += ", 12345678901234567890123456.78";
  ASSERT_TRUE(connection_.Execute(fill + ")"));
  const JobOutcome outcome = Convert({"cyrillic", "chars", "decimals"}, "wide_rows.mdb");
  ASSERT_EQ(outcome.tables.size(), 3u);
  for (const TableReport& report : outcome.tables) {
    SCOPED_TRACE(report.table_name);
    EXPECT_TRUE(report.created) << report.create_error;
    EXPECT_EQ(report.rows_inserted, 1) << Details();
    EXPECT_THAT(report.columns_made_long, Not(IsEmpty()));
  }
  EXPECT_THAT(outcome.tables[2].columns_made_long,
              Contains(HasSubstr("as Double: its rows could reach")));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"cyrillic", "chars", "decimals"}),
              IsEmpty());
  const json dump = rowvane::testing::MdbReaderDump(path_, {"cyrillic"});
  std::string full;
  for (int i = 0; i < 250; ++i) full += "Ж";
  EXPECT_EQ(dump["data"]["cyrillic"]["rows"][0][30], full);
}

// A primary key and 40 unique keys: the primary key and the first 31 unique keys are kept, the
// rest reported, and the rows arrive.
TEST_F(FaithfulJobLiveTest, KeysPastTheIndexLimitAreReportedAndThePrimaryKeyStays) {
  std::string sql = "CREATE TABLE keys40 (id INT PRIMARY KEY";
  for (int i = 1; i <= 40; ++i) sql += ", u" + std::to_string(i) + " INT UNIQUE";
  ASSERT_TRUE(connection_.Execute(sql + "); INSERT INTO keys40 (id, u1, u40) VALUES (1, 1, 1),"
                                        " (2, 2, 2)"));
  const JobOutcome outcome = Convert({"keys40"}, "keys40.mdb");
  ASSERT_EQ(outcome.tables.size(), 1u);
  const TableReport& report = outcome.tables[0];
  EXPECT_TRUE(report.created) << report.create_error;
  EXPECT_EQ(report.rows_inserted, 2) << Details();
  EXPECT_EQ(report.keys_left_out.size(), 9u) << Details();
  EXPECT_THAT(report.keys_left_out, Contains(HasSubstr("u40: the table would have more than 32")));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"keys40"}), IsEmpty());
  const std::string schema =
      rowvane::testing::RunCommand({"mdb-schema", "-T", "keys40", path_, "mysql"}).out;
  EXPECT_THAT(schema, HasSubstr("ADD PRIMARY KEY (`id`)"));
  EXPECT_THAT(schema, HasSubstr("(`u31`)"));
}

// Defaults and AUTO_INCREMENT the file cannot take as they are no longer cost the table: a time
// of day default is left out, an AUTO_INCREMENT past a Long or on a DOUBLE is not an AutoNumber,
// a FLOAT default is the float's exact value, U+0000 goes from a text default; each is said, and
// NULL BIT(1) values arriving as No are counted.
TEST_F(FaithfulJobLiveTest, DefaultsAndAutoIncrementTheFileCannotTakeCostNoTable) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE odd_defaults (id INT AUTO_INCREMENT PRIMARY KEY, tm TIME DEFAULT (CURTIME()),"
      " f FLOAT DEFAULT 16777217, n VARCHAR(5) DEFAULT 'a\\0b', flag BIT(1))"
      " AUTO_INCREMENT = 3000000000;"
      "INSERT INTO odd_defaults (id, flag) VALUES (1, b'1'), (2, NULL);"
      "CREATE TABLE floating (v DOUBLE AUTO_INCREMENT, KEY (v)); INSERT INTO floating VALUES (1.5)"));
  const JobOutcome outcome = Convert({"odd_defaults", "floating"}, "defaults.mdb");
  ASSERT_EQ(outcome.tables.size(), 2u);
  for (const TableReport& report : outcome.tables) {
    EXPECT_TRUE(report.created) << report.table_name << ": " << report.create_error;
    EXPECT_EQ(report.rows_rejected, 0) << Details();
  }
  const TableReport& odd = outcome.tables[0];
  EXPECT_THAT(odd.schema_notes, Contains(AllOf(HasSubstr("`id`"), HasSubstr("AUTO_INCREMENT"))));
  EXPECT_THAT(odd.schema_notes, Contains(AllOf(HasSubstr("`tm`"), HasSubstr("curtime()"))));
  EXPECT_THAT(odd.schema_notes, Contains(AllOf(HasSubstr("`n`"), HasSubstr("U+0000"))));
  EXPECT_EQ(odd.value_changes.bit_null_to_zero.at("flag"), 1);
  EXPECT_THAT(outcome.tables[1].schema_notes,
              Contains(HasSubstr("AUTO_INCREMENT is not carried over")));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"odd_defaults", "floating"}), IsEmpty());
  std::map<std::string, json> columns = ReaderColumns("odd_defaults");
  EXPECT_EQ(columns["id"]["type"], "long");
  EXPECT_FALSE(columns["id"]["autoLong"].get<bool>());
  const rowvane::testing::CommandResult check = rowvane::testing::JetCheck(path_, false);
  EXPECT_THAT(check.out, HasSubstr("DefaultValue=16777216")) << check.out;
  EXPECT_THAT(check.out, HasSubstr("DefaultValue=\"ab\"")) << check.out;
}

// A foreign-key column keeps its own type where its values, measured on the source, do not fit
// the referenced column's: a text InnoDB matched by padding, an orphan loaded with the checks
// off. Such a relationship is left out with a word and every row arrives; a BIGINT AutoNumber
// candidate holding a value beyond a Long stays an exact Decimal, and its relationship holds.
TEST_F(FaithfulJobLiveTest, ForeignKeyColumnsKeepTheirTypeWhereTheirValuesDoNotFit) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE codes (code VARCHAR(5) PRIMARY KEY);"
      "CREATE TABLE uses (id INT PRIMARY KEY, code VARCHAR(10),"
      " CONSTRAINT fk_code FOREIGN KEY (code) REFERENCES codes (code));"
      "INSERT INTO codes VALUES ('AB'); INSERT INTO uses VALUES (1, 'AB        '), (2, 'AB');"
      "CREATE TABLE u_parent (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY);"
      "CREATE TABLE u_child (id INT PRIMARY KEY, p INT UNSIGNED,"
      " CONSTRAINT fk_u FOREIGN KEY (p) REFERENCES u_parent (id));"
      "INSERT INTO u_parent VALUES (1), (2);"
      "SET foreign_key_checks = 0; INSERT INTO u_child VALUES (1, 1), (2, 4000000000);"
      "SET foreign_key_checks = 1;"
      "CREATE TABLE big_parent (id BIGINT AUTO_INCREMENT PRIMARY KEY);"
      "CREATE TABLE big_child (id INT PRIMARY KEY, p BIGINT,"
      " CONSTRAINT fk_big FOREIGN KEY (p) REFERENCES big_parent (id));"
      "INSERT INTO big_parent VALUES (-5000000000), (1);"
      "INSERT INTO big_child VALUES (1, -5000000000), (2, 1)"));
  const std::vector<std::string> tables = {"codes",    "uses",       "u_parent",
                                           "u_child",  "big_parent", "big_child"};
  const JobOutcome outcome = Convert(tables, "foreign.mdb");
  ASSERT_EQ(outcome.tables.size(), 6u);
  for (const TableReport& report : outcome.tables) {
    SCOPED_TRACE(report.table_name);
    EXPECT_TRUE(report.created) << report.create_error;
    EXPECT_EQ(report.rows_rejected, 0) << Details();
    EXPECT_EQ(report.rows_inserted, report.rows_read);
  }
  EXPECT_THAT(outcome.tables[1].schema_notes,
              Contains(AllOf(HasSubstr("`code`: it keeps its own type (TEXT(10))"),
                             HasSubstr("10 UTF-16 code units"))));
  EXPECT_THAT(outcome.tables[1].relationships_left_out, Contains(HasSubstr("fk_code")));
  EXPECT_THAT(outcome.tables[3].relationships_left_out, Contains(HasSubstr("fk_u")));
  EXPECT_EQ(outcome.tables[5].relationships_created.size(), 1u) << Details();
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, tables), IsEmpty());
  EXPECT_EQ(ReaderColumns("big_parent")["id"]["type"], "numeric");
  EXPECT_THAT(outcome.tables[4].schema_notes,
              Contains(AllOf(HasSubstr("`id`"), HasSubstr("AUTO_INCREMENT is not carried over"))));
  const json dump = rowvane::testing::MdbReaderDump(path_, {"uses", "u_child"});
  EXPECT_EQ(dump["data"]["uses"]["rows"][0][1], "AB        ");
  EXPECT_EQ(dump["data"]["u_child"]["rows"][1][1], "4000000000");
}

// A primary key the file cannot hold as the source does becomes a plain index, said, and every
// row arrives, in either schema: over a zero date or a TIME of 24 hours or more (which arrive as
// NULL), or over texts the source keeps apart and Access takes as equal (the report names the
// source's key and both values, never the file's index). Such a date in a NOT NULL column makes
// the faithful column take NULL, said. Neither is looked for before the copy: the first such value
// does it, however far into the table, and the rows before it stay.
TEST_F(FaithfulJobLiveTest, APrimaryKeyTheFileCannotHoldBecomesAPlainIndexAndRowsArrive) {
  ASSERT_TRUE(connection_.Execute(
      "SET SESSION sql_mode = 'ALLOW_INVALID_DATES';"
      "CREATE TABLE pk_dates (d DATE PRIMARY KEY, v INT);"
      "INSERT INTO pk_dates VALUES ('0000-00-00', 1), ('2024-01-01', 2);"
      "CREATE TABLE pk_times (t TIME PRIMARY KEY, v INT);"
      "INSERT INTO pk_times VALUES ('25:00:00', 1), ('01:00:00', 2);"
      "CREATE TABLE pk_names (name VARCHAR(20) COLLATE utf8mb4_general_ci PRIMARY KEY, v INT);"
      "INSERT INTO pk_names VALUES ('Stra\xC3\x9F" "e', 1), ('Strasse', 2);"
      "CREATE TABLE late (id INT PRIMARY KEY, born DATE NOT NULL, seen DATETIME NOT NULL);"
      "INSERT INTO late SELECT seq, '2000-01-01' + INTERVAL seq DAY, '2001-02-03 04:05:06'"
      " FROM seq_1_to_3000;"
      "UPDATE late SET born = '2010-00-00' WHERE id = 2500"));
  const std::vector<std::string> tables = {"pk_dates", "pk_times", "pk_names", "late"};
  for (SchemaMode mode : {SchemaMode::kFaithful, SchemaMode::kClassic}) {
    SCOPED_TRACE(SchemaModeName(mode));
    const JobOutcome outcome =
        Convert(tables, std::string(SchemaModeName(mode)) + "_pk.mdb", mode);
    ASSERT_EQ(outcome.tables.size(), 4u);
    for (const TableReport& report : outcome.tables) {
      EXPECT_EQ(report.rows_inserted, report.table_name == "late" ? 3000 : 2)
          << report.table_name << "\n" << Details();
      EXPECT_EQ(report.rows_rejected, 0) << report.table_name;
    }
    // The classic schema writes a zero date as the time 00:00:00: its key stays.
    const std::vector<std::string> dates_key_plain =
        mode == SchemaMode::kClassic
            ? std::vector<std::string>{}
            : std::vector<std::string>{
                  "PRIMARY: its column `d`: it holds dates a Date/Time cannot hold (zero or "
                  "partial dates, or years before 100), which arrive as NULL, and a primary key "
                  "holds no NULL"};
    EXPECT_EQ(outcome.tables[0].keys_made_plain, dates_key_plain);
    EXPECT_THAT(outcome.tables[3].values_nulled, ElementsAre(Pair("born", 1)));
    if (mode == SchemaMode::kFaithful) {
      EXPECT_THAT(outcome.tables[3].schema_notes,
                  ElementsAre("`born`: NOT NULL is not carried over: it holds dates a Date/Time "
                              "cannot hold (zero or partial dates, or years before 100), which "
                              "arrive as NULL"));
      const std::string schema = rowvane::testing::MdbSchema(path_, "").out;
      const auto line_of = [&](const std::string& column) {
        const size_t at = schema.find(column);
        return at == std::string::npos ? "" : schema.substr(at, schema.find('\n', at) - at);
      };
      EXPECT_THAT(line_of("[born]"), AllOf(Not(IsEmpty()), Not(HasSubstr("NOT NULL")))) << schema;
      EXPECT_THAT(line_of("[seen]"), HasSubstr("NOT NULL")) << schema;
    }
    EXPECT_THAT(outcome.tables[1].keys_made_plain, Contains(HasSubstr("PRIMARY: its column `t`")));
    EXPECT_THAT(outcome.tables[2].keys_made_plain,
                ElementsAre(HasSubstr("PRIMARY: Access takes 'Strasse' and 'Stra\xC3\x9F" "e' as "
                                      "equal")));
    EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, tables), IsEmpty());
  }
}

// An unexpected failure on the thread that reads the rows ends the job as a failure, never the
// process: the tables before stay in a file that is closed and whole, no later table is
// created, and the report says so.
TEST_F(FaithfulJobLiveTest, AFailureOnTheReadingThreadEndsTheJobWithTheFileClosed) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE a (id INT PRIMARY KEY); INSERT INTO a VALUES (1);"
      "CREATE TABLE b (id INT PRIMARY KEY); INSERT INTO b VALUES (1), (2), (3);"
      "CREATE TABLE c (id INT PRIMARY KEY); INSERT INTO c VALUES (1)"));
  int reads = 0;
  SetReadHookForTesting([&reads] {
    if (++reads == 2) throw std::runtime_error("injected");
  });
  const JobOutcome outcome = Convert({"a", "b", "c"}, "broken.mdb", SchemaMode::kClassic);
  SetReadHookForTesting(nullptr);

  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.failure, "b: reading the rows failed: injected");
  ASSERT_EQ(outcome.tables.size(), 2u);
  EXPECT_EQ(outcome.tables[0].rows_inserted, 1);
  EXPECT_THAT(Details(), AllOf(HasSubstr("The conversion failed: b: reading the rows failed"),
                               HasSubstr("The file was closed")));
  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"a", "b"}), IsEmpty());
  target::TargetDatabase reopened;  // closed and released
  ASSERT_TRUE(reopened.Open(path_).ok());
  EXPECT_FALSE(reopened.Execute("INSERT INTO `C` VALUES (1)").ok());  // never created
}

TEST_F(FaithfulJobLiveTest, ClassicModeIsUnchangedBesideIt) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL,"
      " price DECIMAL(8,2));"
      "INSERT INTO t VALUES (1, 'a', 1.50), (2, '', NULL)"));
  const JobOutcome outcome = Convert({"t"}, "classic.mdb", SchemaMode::kClassic);
  ASSERT_EQ(outcome.tables.size(), 1u);
  EXPECT_EQ(outcome.tables[0].rows_inserted, 2);
  EXPECT_THAT(Details(), ::testing::Not(HasSubstr("Schema:")));
  std::map<std::string, json> columns = ReaderColumns("t");
  EXPECT_EQ(columns["ID"]["type"], "double");
  EXPECT_EQ(columns["NAME"]["type"], "text");
  EXPECT_EQ(columns["NAME"]["size"], 510);
  EXPECT_FALSE(columns["ID"]["autoLong"].get<bool>());
}

}  // namespace
}  // namespace rowvane::convert
