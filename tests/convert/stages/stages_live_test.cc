// The stages against a live MariaDB server, with a recording statement sink: the statements
// each kind of column, key and name produces from what the server really reports and sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "convert/classic_mapping.h"
#include "convert/table_stages.h"
#include "tests/convert/stages/stage_fakes.h"
#include "tests/support/live_server.h"

namespace rowvane::convert {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::RecordingSink;
using testing::RecordingWindow;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// What one conversion left behind. Without a plan the clause, the report and the statements keep
// their empty state, and plan must not be dereferenced.
struct Converted {
  std::optional<TablePlan> plan;
  bool described = false;
  std::string key_clause;  // the key clauses of its CREATE TABLE statement
  TableReport report;
  std::vector<std::string> statements;
};

// Fixture without a destination file: the sink records each statement as text and answers as the
// test tells it to, so tests check exact SQL and can make a chosen statement fail. The last stage,
// FinishTable, is not run.
class StagesLiveTest : public rowvane::testing::LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(source_.Open(address_, scratch_->name()));
    // Zero and partial dates are what older applications leave behind; let the tables hold them.
    ASSERT_TRUE(source_.Execute("SET SESSION sql_mode = 'ALLOW_INVALID_DATES'"));
  }

  void Run(const std::string& sql) { ASSERT_TRUE(source_.Execute(sql)) << sql; }

  // The stages of one table, as the job calls them, with the classic schema.
  Converted Convert(const std::string& table) {
    // The sink, the window and the stop flag are members, so a test can set answers or a stop
    // before this call and look at the captions after it.
    StageContext context{window_, source_.get(), sink_, stop_, nullptr, nullptr};
    TableStages& stages = DefaultTableStages();
    Converted out;
    out.plan = std::move(stages.PlanTables(context, MappingFor(SchemaMode::kClassic), {table})[0]);
    out.described = out.plan.has_value();
    if (out.described) {
      // Built from the plan and not taken from the recorded statement, so a test can compare the
      // clause alone.
      out.key_clause = BuildKeyClause(*out.plan).text;
      // Called without looking at the report in between: the copy stage itself has to notice that
      // the table was not created.
      stages.CreateTable(context, *out.plan, &out.report);
      stages.CopyTableRows(context, *out.plan, &out.report);
    }
    // Moved out so that the next call in the same test starts with no statements; the clear is
    // there because a moved-from vector has no promised content. The captions of window_ are not
    // cleared and add up over calls.
    out.statements = std::move(sink_.statements);
    sink_.statements.clear();
    return out;
  }

  rowvane::testing::LiveConnection source_;
  RecordingWindow window_;
  RecordingSink sink_;
  std::atomic<bool> stop_{false};
};

TEST_F(StagesLiveTest, NumberColumns) {
  Run("CREATE TABLE numbers (id INT NOT NULL PRIMARY KEY, ti TINYINT, si SMALLINT UNSIGNED, "
      "mi MEDIUMINT, bi BIGINT, bu BIGINT UNSIGNED, fl FLOAT, db DOUBLE, dc DECIMAL(20,5), "
      "ds DECIMAL(10,2), yr YEAR)");
  Run("INSERT INTO numbers VALUES (1, -128, 65535, -8388608, 9007199254740993, "
      "18446744073709551615, 1.5, 0.1, 123456789012345.12345, -12345678.90, 2024), "
      "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  const Converted c = Convert("numbers");
  // The statements are compared to the letter. Columns are in upper case between backticks, while
  // the key clause has the source's lower case between double quotes; the last column's type is
  // spelled Number, the others NUMBER. Values go out as quoted text with all their digits, except
  // the YEAR.
  EXPECT_THAT(c.statements,
              ElementsAre("CREATE TABLE `numbers`(`ID` NUMBER, `TI` NUMBER, `SI` NUMBER, "
                          "`MI` NUMBER, `BI` NUMBER, `BU` NUMBER, `FL` NUMBER, `DB` NUMBER, "
                          "`DC` NUMBER, `DS` NUMBER, `YR` Number, PRIMARY KEY(\"id\"));",
                          "INSERT INTO `numbers` VALUES('1','-128','65535','-8388608',"
                          "'9007199254740993','18446744073709551615','1.5','0.1',"
                          "'123456789012345.12345','-12345678.90',2024)",
                          "INSERT INTO `numbers` VALUES('2',NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
                          "NULL,NULL,NULL)"));
  // The digits are complete in the statement, but a double cannot hold them: 2^53 + 1, 2^64 - 1
  // and a decimal of 20 digits. The shorter decimal, -12345678.90, is not counted.
  EXPECT_THAT(c.report.values_rounded,
              UnorderedElementsAre(Pair("bi", 1), Pair("bu", 1), Pair("dc", 1)));
  EXPECT_EQ(c.report.rows_read, 2);
  EXPECT_EQ(c.report.rows_inserted, 2);
  // The caption follows each row, so two rows give two captions.
  EXPECT_THAT(window_.captions, ElementsAre("Converting Table: [numbers] 1 rows converted...",
                                            "Converting Table: [numbers] 2 rows converted..."));
}

TEST_F(StagesLiveTest, DateAndTimeColumns) {
  Run("CREATE TABLE dates (id INT PRIMARY KEY, d DATE, dt DATETIME, dt6 DATETIME(6), "
      "ts TIMESTAMP NULL DEFAULT NULL, tm TIME, tm3 TIME(3))");
  // Each row holds one kind of case: row 1 ordinary values, row 2 zero dates and times outside a
  // day, row 3 incomplete, impossible or too early dates and a time of 100 hours.
  Run("INSERT INTO dates VALUES "
      "(1, '2024-02-29', '2024-01-02 03:04:05', '2024-01-02 03:04:05.123456', "
      "'2024-01-02 03:04:05', '23:59:59', '12:00:00.250'), "
      "(2, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', "
      "'24:00:00', '-01:00:00'), "
      "(3, '2020-00-00', '2021-02-30 10:00:00', '0099-12-31 00:00:00', NULL, '100:00:00', "
      "'00:00:00')");
  const Converted c = Convert("dates");
  // A zero date goes out as the time '00:00:00', not as NULL. A real midnight in TIME(3) keeps its
  // digits as '00:00:00.000'.
  EXPECT_THAT(c.statements,
              ElementsAre("CREATE TABLE `dates`(`ID` NUMBER, `D` DATETIME, `DT` DATETIME, "
                          "`DT6` DATETIME, `TS` DATETIME, `TM` DATETIME, `TM3` DateTime, "
                          "PRIMARY KEY(\"id\"));",
                          "INSERT INTO `dates` VALUES('1','2024-02-29','2024-01-02 03:04:05',"
                          "'2024-01-02 03:04:05.123','2024-01-02 03:04:05','23:59:59',"
                          "'12:00:00.250')",
                          "INSERT INTO `dates` VALUES('2','00:00:00','00:00:00','00:00:00',"
                          "'00:00:00',NULL,NULL)",
                          "INSERT INTO `dates` VALUES('3',NULL,NULL,NULL,NULL,NULL,"
                          "'00:00:00.000')"));
  // tm counts 2, for '24:00:00' and '100:00:00'. ts is absent because its NULL was already NULL on
  // the server.
  EXPECT_THAT(c.report.values_nulled,
              UnorderedElementsAre(Pair("d", 1), Pair("dt", 1), Pair("dt6", 1), Pair("tm", 2),
                                   Pair("tm3", 1)));
  EXPECT_THAT(c.report.value_changes.zero_date_to_time,
              UnorderedElementsAre(Pair("d", 1), Pair("dt", 1), Pair("dt6", 1), Pair("ts", 1)));
  // Only the six-digit fraction loses anything, .123456 to .123; the three digits of TIME(3) fit.
  EXPECT_THAT(c.report.value_changes.cut, ElementsAre(Pair("dt6", 1)));
}

TEST_F(StagesLiveTest, TextColumns) {
  // The declared lengths 254 and 255 lie on either side of the line: the first becomes TEXT and
  // the second MEMO, although its longest value is one character.
  Run("CREATE TABLE strings (id INT PRIMARY KEY, vc VARCHAR(254), vlong VARCHAR(255), "
      "ch CHAR(5), l1 VARCHAR(10) CHARACTER SET latin1, tx TEXT, en ENUM('x','yy'), "
      "st SET('p','q'), js JSON)");
  Run("INSERT INTO strings VALUES (1, 'O''Brien \\\\ x', '\xC3\xA9', 'ab', '\xC3\xA0\xC3\xA9', "
      "'line\\nbreak', 'yy', 'p,q', '{\"a\":1}'), (2, '', NULL, '', NULL, '', NULL, '', NULL)");
  const Converted c = Convert("strings");
  // A quote inside a value is doubled, while the backslash and the line break go out as they are,
  // with no escape. Empty texts and NULLs both become NULL.
  EXPECT_THAT(c.statements,
              ElementsAre("CREATE TABLE `strings`(`ID` NUMBER, `VC` TEXT, `VLONG` MEMO, "
                          "`CH` TEXT, `L1` TEXT, `TX` MEMO, `EN` TEXT, `ST` TEXT, `JS` Memo, "
                          "PRIMARY KEY(\"id\"));",
                          "INSERT INTO `strings` VALUES('1','O''Brien \\ x','\xC3\xA9','ab',"
                          "'\xC3\xA0\xC3\xA9','line\nbreak','yy','p,q','{\"a\":1}')",
                          "INSERT INTO `strings` VALUES('2',NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
                          "NULL)"));
}

TEST_F(StagesLiveTest, BinaryBitAndGeometryColumns) {
  Run("CREATE TABLE bin (id INT PRIMARY KEY, bl BLOB, vb VARBINARY(16), bn BINARY(4), "
      "vbl VARBINARY(300), b1 BIT(1), b8 BIT(8), g GEOMETRY)");
  // Rows 2 and 3 set NULL and zero bits against each other: in BIT(1) both give '0', while in
  // BIT(8) b'0' gives '0' and NULL stays NULL.
  Run("INSERT INTO bin VALUES (1, 0x610062, 0x00FF, 0x41, 0x0102, b'1', b'10100101', "
      "ST_GeomFromText('POINT(1 2)')), (2, NULL, '', NULL, NULL, b'0', NULL, NULL), "
      "(3, '', NULL, NULL, NULL, NULL, b'0', NULL)");
  const Converted c = Convert("bin");
  EXPECT_THAT(c.statements,
              ElementsAre("CREATE TABLE `bin`(`ID` NUMBER, `BL` OLEOBJECT, `VB` BINARY, "
                          "`BN` BINARY, `VBL` OLEOBJECT, `B1` MEMO, `B8` MEMO, `G` OLEObject, "
                          "PRIMARY KEY(\"id\"));",
                          "INSERT INTO `bin` VALUES('1',0x610062,0x00FF,0x41000000,0x0102,'-1',"
                          "'165',0x000000000101000000000000000000F03F0000000000000040)",
                          "INSERT INTO `bin` VALUES('2',NULL,NULL,NULL,NULL,'0',NULL,NULL)",
                          "INSERT INTO `bin` VALUES('3',NULL,NULL,NULL,NULL,'0','0',NULL)"));
}

TEST_F(StagesLiveTest, KeysFromTheServersKeyDefinitions) {
  // One key of each kind: an ordered primary key, a unique key that fits, two that the destination
  // would judge differently, two on a TEXT column, and a plain one.
  Run("CREATE TABLE keyed (a INT NOT NULL, b INT NOT NULL, c VARCHAR(10), d VARCHAR(10), "
      "e VARCHAR(10) COLLATE utf8mb4_bin, big BIGINT, body TEXT, n INT, "
      "PRIMARY KEY (b, a), UNIQUE KEY cd (d, c), UNIQUE KEY ue (e), UNIQUE KEY ubig (big), "
      "KEY kbody (body(10)), UNIQUE KEY ubody (body), KEY plain_n (n, a))");
  const Converted c = Convert("keyed");
  EXPECT_TRUE(c.described);
  // Only the keys that can be enforced go into CREATE TABLE, with their columns in key order. The
  // two blanks before UNIQUE are part of the expected text.
  EXPECT_EQ(c.key_clause, ", PRIMARY KEY(\"b\",\"a\"),  UNIQUE (\"d\",\"c\")");
  EXPECT_THAT(c.plan->after_rows_statements,
              UnorderedElementsAre("CREATE INDEX [ue] ON [keyed] ([E]);",
                                   "CREATE INDEX [ubig] ON [keyed] ([BIG]);",
                                   "CREATE INDEX [plain_n] ON [keyed] ([N], [A]);"));
  // Each message has to give its reason: the collation for ue, where 'a' and 'A' differ, and the
  // type for ubig, where two integers can share one double.
  EXPECT_THAT(c.report.keys_made_plain,
              UnorderedElementsAre(AllOf(StartsWith("ue: "), HasSubstr("utf8mb4_bin")),
                                   AllOf(StartsWith("ubig: "), HasSubstr("BIGINT"))));
  EXPECT_THAT(c.report.keys_left_out,
              UnorderedElementsAre(StartsWith("kbody: "), StartsWith("ubody: ")));
  // The plain indexes run after the rows (here: none), on the created names.
  ASSERT_THAT(c.statements, SizeIs(4));
  // Four statements are the table and three plain indexes; the two keys on body add none.
  EXPECT_THAT(c.statements[0], HasSubstr("PRIMARY KEY(\"b\",\"a\"),  UNIQUE (\"d\",\"c\"));"));
}

TEST_F(StagesLiveTest, SeparateUniqueKeysAndABigintPrimaryKey) {
  Run("CREATE TABLE two_unique (x INT UNIQUE, y INT UNIQUE)");
  Run("CREATE TABLE big_pk (id BIGINT PRIMARY KEY, v INT)");
  // Two keys of one column each must stay two clauses. Joined as (x, y) they would let a repeated
  // x through.
  EXPECT_EQ(Convert("two_unique").key_clause, ", UNIQUE (\"x\"),  UNIQUE (\"y\")");
  const Converted big = Convert("big_pk");
  // A BIGINT key cannot be promised unique as a double, so the table gets no primary key, only a
  // plain index under the server's name for it.
  EXPECT_EQ(big.key_clause, "");
  EXPECT_THAT(big.plan->after_rows_statements,
              ElementsAre("CREATE INDEX [PRIMARY] ON [big_pk] ([ID]);"));
}

TEST_F(StagesLiveTest, NamesAccessCannotHold) {
  Run("CREATE TABLE `odd!na\"me[1].x` (`sp ace` INT, `x!y` INT NOT NULL, `[br]` INT, "
      "`do.t` INT, `tick``` INT, `q\"uote` INT, "
      "`a_really_long_column_name_that_goes_past_thirty` INT, `pr\xC3\xA9nom` VARCHAR(10), "
      "`\xE6\x97\xA5\xE6\x9C\xAC` INT, PRIMARY KEY (`x!y`), KEY `k.1` (`do.t`, `pr\xC3\xA9nom`))");
  Run("INSERT INTO `odd!na\"me[1].x` VALUES (1, 2, 3, 4, 5, 6, 7, 'x', 8)");
  const Converted c = Convert("odd!na\"me[1].x");
  // The double quote stays in the table name but is dropped from the column. The key clause has
  // the cleaned name x_y in the source's case.
  EXPECT_THAT(c.statements,
              ElementsAre("CREATE TABLE `odd_na\"me_1__x`(`SP ACE` NUMBER, `X_Y` NUMBER, "
                          "`_BR_` NUMBER, `DO_T` NUMBER, `TICK_` NUMBER, `QUOTE` NUMBER, "
                          "`A_REALLY_LONG_COLUMN_NAME_THAT` NUMBER, `PR\xC3\x89NOM` TEXT, "
                          "`\xE6\x97\xA5\xE6\x9C\xAC` Number, PRIMARY KEY(\"x_y\"));",
                          "INSERT INTO `odd_na\"me_1__x` VALUES('1','2','3','4','5','6','7','x',"
                          "'8')",
                          "CREATE INDEX [k_1] ON [odd_na\"me_1__x] ([DO_T], [PR\xC3\x89NOM]);"));
  // The caption shows the source name, brackets and dots included, with only the double quote
  // dropped.
  EXPECT_THAT(window_.captions,
              ElementsAre("Converting Table: [odd!name[1].x] 1 rows converted..."));
}

TEST_F(StagesLiveTest, EmptyTable) {
  Run("CREATE TABLE empty_t (id INT)");
  const Converted c = Convert("empty_t");
  EXPECT_THAT(c.statements, ElementsAre("CREATE TABLE `empty_t`(`ID` Number);"));
  EXPECT_THAT(window_.captions, IsEmpty());  // the job shows "0 rows converted..." itself
  // The timer is started even though no row comes, so the start does not depend on the first row.
  EXPECT_EQ(window_.timer_starts, 1);
  EXPECT_TRUE(c.report.Complete());
}

TEST_F(StagesLiveTest, TableWhoseFieldListCannotBeRead) {
  // Dropping the base table leaves the view in place but its columns unreadable, which differs
  // from the second case, a name that does not exist at all.
  Run("CREATE TABLE base (x INT); CREATE VIEW broken AS SELECT x FROM base; DROP TABLE base");
  for (const std::string name : {"broken", "no_such_table"}) {
    SCOPED_TRACE(name);
    const Converted c = Convert(name);
    EXPECT_FALSE(c.described);  // the job tells the user and skips it
    EXPECT_THAT(c.statements, IsEmpty());
  }
  // The connection is still usable for the next table.
  Run("CREATE TABLE after_broken (x INT)");
  EXPECT_TRUE(Convert("after_broken").described);
}

// Adds a table of 5000 rows, enough to stop midway or fail in one batch. Its plain key shows
// whether the work after the rows was still done.
class StagesStopTest : public StagesLiveTest {
 protected:
  void SetUp() override {
    StagesLiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Run("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(20), n INT, KEY kn (n))");
    // seq_1_to_5000 is a virtual table of the MariaDB sequence engine, so each row follows from
    // its number: row 10 has 'value 10' and 10 % 7 = 3.
    Run("INSERT INTO big SELECT seq, CONCAT('value ', seq), seq % 7 FROM seq_1_to_5000");
  }
};

TEST_F(StagesStopTest, StopSetBeforeTheCopyInsertsNothing) {
  stop_ = true;
  const Converted c = Convert("big");
  ASSERT_THAT(c.statements, SizeIs(1));  // the table is still created
  EXPECT_THAT(c.statements[0], StartsWith("CREATE TABLE `big`"));
  EXPECT_TRUE(c.report.stopped);
  EXPECT_EQ(c.report.rows_inserted, 0);
  EXPECT_THAT(window_.captions, IsEmpty());
}

TEST_F(StagesStopTest, StopDuringTheCopyEndsAfterTheCurrentRow) {
  // The sink records a statement before it asks for the answer, so a size of 11 means CREATE TABLE
  // and ten rows: the stop is set while row 10 is being inserted.
  sink_.answer = [this](std::string_view sql) {
    if (sql.starts_with("INSERT") && sink_.statements.size() == 11) stop_ = true;
    return Status::Ok();
  };
  const Converted c = Convert("big");
  ASSERT_THAT(c.statements, SizeIs(11));  // CREATE TABLE and 10 rows; no index after a stop
  EXPECT_EQ(c.statements.back(), "INSERT INTO `big` VALUES('10','value 10','3')");
  EXPECT_TRUE(c.report.stopped);
  // Row 10 was accepted in the same call that set the stop, so it counts as inserted.
  EXPECT_EQ(c.report.rows_inserted, 10);
  EXPECT_EQ(window_.captions.back(), "Converting Table: [big] 10 rows converted...");
  // The rest of the stream was drained: the connection answers the next query.
  const std::vector<rowvane::testing::LiveRow> rows = source_.Query("SELECT COUNT(*) FROM big");
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0][0], "5000");
}

TEST_F(StagesStopTest, RejectedRowsAreCountedAndTheCopyGoesOn) {
  sink_.answer = [](std::string_view sql) {
    // Matches the ids that end in 0, one in ten, thus 500 of 5000. The last column n cannot match
    // when it is 0, because a bracket and not a comma follows it.
    if (sql.starts_with("INSERT") && sql.find("0',") != std::string_view::npos) {
      return Status(StatusCode::kConstraint, "duplicate key");
    }
    return Status::Ok();
  };
  const Converted c = Convert("big");
  EXPECT_EQ(c.report.rows_read, 5000);
  EXPECT_EQ(c.report.rows_rejected, 500);
  EXPECT_EQ(c.report.rows_inserted, 4500);
  // Only the first five messages are kept although 500 rows fail. The number is the row's place in
  // the stream.
  EXPECT_THAT(c.report.first_insert_errors,
              ElementsAre("row 10: duplicate key", "row 20: duplicate key", "row 30: duplicate key",
                          "row 40: duplicate key", "row 50: duplicate key"));
  // The caption counts the rows read, so it reaches 5000 although 500 were refused.
  EXPECT_EQ(window_.captions.back(), "Converting Table: [big] 5000 rows converted...");
  EXPECT_EQ(c.statements.back(), "CREATE INDEX [kn] ON [big] ([N]);");
}

// Rows are written in batches; a batch whose writing fails counts as rejected, not inserted.
TEST_F(StagesStopTest, RowsWhoseWritingFailsAreRejected) {
  // Only the second flush fails; the later ones succeed, so the copy has to go on after a lost
  // batch.
  sink_.flush_answer = [this] {
    return sink_.flushes == 2 ? Status(StatusCode::kIoError, "disk full") : Status::Ok();
  };
  const Converted c = Convert("big");
  EXPECT_GE(sink_.flushes, 3);
  EXPECT_EQ(c.report.rows_read, 5000);
  // The test does not fix the batch size. It asks that some rows but not all are rejected and that
  // the two counts add up to the rows read.
  EXPECT_GT(c.report.rows_rejected, 0);
  EXPECT_LT(c.report.rows_rejected, 5000);
  EXPECT_EQ(c.report.rows_inserted + c.report.rows_rejected, 5000);
  // One failed batch gives one message, however many rows it held.
  EXPECT_THAT(c.report.first_insert_errors, ElementsAre(HasSubstr("disk full")));
  EXPECT_EQ(c.statements.back(), "CREATE INDEX [kn] ON [big] ([N]);");
}

TEST_F(StagesLiveTest, RefusedKeysDoNotCostTheTable) {
  Run("CREATE TABLE refused (id INT PRIMARY KEY, v INT)");
  // Refuses a statement only for its key clause, so the second try, the same table without keys,
  // is accepted.
  sink_.answer = [](std::string_view sql) {
    if (sql.find("PRIMARY KEY") != std::string_view::npos) {
      return Status(StatusCode::kUnsupported, "no such key");
    }
    return Status::Ok();
  };
  const Converted c = Convert("refused");
  ASSERT_THAT(c.statements, SizeIs(2));
  EXPECT_EQ(c.statements[1], "CREATE TABLE `refused`(`ID` NUMBER, `V` Number);");
  EXPECT_TRUE(c.report.created);
  // The sink's own reason has to reach the report, since the table was created and nothing else
  // tells that its key is gone.
  EXPECT_THAT(c.report.keys_left_out, ElementsAre(HasSubstr("no such key")));
}

// A table the destination refused gets no INSERT (none could land in another table); its rows
// are counted on the server, so the report says how many stayed behind.
TEST_F(StagesLiveTest, RefusedTableGetsNoInsertAndItsRowsAreCounted) {
  Run("CREATE TABLE refused (id INT, v INT); INSERT INTO refused VALUES (1, 2), (3, 4)");
  // An INSERT would be answered too, with another error, but the sink would record it, so the
  // single expected statement proves that none was tried.
  sink_.answer = [](std::string_view sql) {
    if (sql.starts_with("CREATE TABLE")) return Status(StatusCode::kLimitExceeded, "too wide");
    return Status(StatusCode::kNotFound, "no table refused");
  };
  const Converted c = Convert("refused");
  EXPECT_TRUE(c.described);
  EXPECT_FALSE(c.report.created);
  EXPECT_EQ(c.report.create_error, "too wide");
  EXPECT_THAT(c.statements, ElementsAre(StartsWith("CREATE TABLE `refused`")));
  // Two rows count as read although none was sent; together with zero inserted this gives the
  // number left behind.
  EXPECT_EQ(c.report.rows_read, 2);
  EXPECT_EQ(c.report.rows_inserted, 0);
}

}  // namespace
}  // namespace rowvane::convert
