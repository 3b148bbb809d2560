// Statements through the SQL session: rejected statements change nothing, keys are enforced and
// every index stays consistent, limits are reported, and files made elsewhere can be extended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "target/access_rules.h"
#include "target/engine.h"
#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using rowvane::testing::CheckIndexes;
using rowvane::testing::CheckWithReaders;
using rowvane::testing::MdbReaderDump;
using testing::ReadWholeFile;
using testing::ScratchDir;

const std::string kReference = std::string(ROWVANE_REFERENCE_DIR) + "/adox_jet4.mdb";

class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("s.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path_).ok());
    ASSERT_TRUE(db_.Open(path_).ok());
  }
  void Exec(const std::string& sql) {
    Status s = db_.Execute(sql);
    ASSERT_TRUE(s.ok()) << sql.substr(0, 160) << " -> " << s.ToString();
  }
  bool Readers() {
    std::string why;
    return rowvane::testing::ReadersAvailable(&why);
  }

  ScratchDir dir_;
  std::string path_;
  TargetDatabase db_;
};

TEST_F(Statements, RejectedStatementsChangeNothingAndTheSessionGoesOn) {
  Exec("CREATE TABLE `t` (`id` LONG NOT NULL, `name` TEXT(5), `price` CURRENCY, `memo` MEMO, "
       "CONSTRAINT `pk` PRIMARY KEY (`id`), UNIQUE (`name`))");
  Exec("INSERT INTO `t` VALUES (1, 'one', '1.5', 'm')");
  std::vector<uint8_t> before = ReadWholeFile(path_);

  std::string wide = "CREATE TABLE `wide` (";
  for (int i = 0; i < 256; ++i) wide += (i ? ", `c" : "`c") + std::to_string(i) + "` LONG";
  wide += ")";
  std::string long_name(65, 'n');
  struct Case {
    std::string sql;
    StatusCode code;
    std::string words;  // a part of the message
  };
  const Case cases[] = {
      {"INSERT INTO `t` VALUES (1, 'two', 0, NULL)", StatusCode::kConstraint, "'pk'"},
      {"INSERT INTO `t` VALUES (2, 'ONE', 0, NULL)", StatusCode::kConstraint, "unique"},
      {"INSERT INTO `t` VALUES (NULL, 'x', 0, NULL)", StatusCode::kConstraint, "NULL"},
      {"INSERT INTO `t` VALUES (3, 'toolong', 0, NULL)", StatusCode::kLimitExceeded, "5"},
      {"INSERT INTO `t` VALUES (3, 'x', 'abc', NULL)", StatusCode::kTypeMismatch, ""},
      {"INSERT INTO `t` VALUES (3, 'x')", StatusCode::kInvalidArgument, "values"},
      {"INSERT INTO `t` (`id`, `nope`) VALUES (3, 'x')", StatusCode::kNotFound, "nope"},
      {"INSERT INTO `missing` VALUES (1)", StatusCode::kNotFound, "missing"},
      {"CREATE TABLE `T` (`a` LONG)", StatusCode::kAlreadyExists, "already exists"},
      {"CREATE TABLE `d` (`a` LONG, `A` TEXT)", StatusCode::kAlreadyExists, "twice"},
      {wide, StatusCode::kLimitExceeded, "255"},
      {"CREATE TABLE `" + long_name + "` (`a` LONG)", StatusCode::kLimitExceeded, "64"},
      {"CREATE TABLE `x` (`" + long_name + "` LONG)", StatusCode::kLimitExceeded, "64"},
      {"CREATE TABLE `x` (`a` TEXT(300))", StatusCode::kLimitExceeded, ""},
      {"CREATE TABLE `x` (`a` LONG, PRIMARY KEY (`b`))", StatusCode::kNotFound, "b"},
      {"CREATE TABLE `x` (`a` OLEOBJECT, PRIMARY KEY (`a`))", StatusCode::kUnsupported, ""},
      {"CREATE INDEX `pk` ON `t` (`price`)", StatusCode::kAlreadyExists, "pk"},
      {"CREATE INDEX `i` ON `t` (`nope`)", StatusCode::kNotFound, "nope"},
      {"CREATE TABLE", StatusCode::kSyntaxError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 120));
    Status s = db_.Execute(c.sql);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_NE(s.ToString().find(c.words), std::string::npos) << s.ToString();
    EXPECT_EQ(ReadWholeFile(path_), before) << "a rejected statement changed the file";
    // Parsed ahead, as a bulk load parses on its reading thread, it fails the same way.
    EXPECT_EQ(db_.ExecuteDeferred(ParsedStatement(c.sql)).ToString(), s.ToString());
    EXPECT_EQ(ReadWholeFile(path_), before) << "a rejected statement changed the file";
  }
  // A row too large for a page, and one that fits when its long values leave the row.
  std::string big(255, 'x');
  Exec("CREATE TABLE `rows` (`a` TEXT(255), `b` TEXT(255), `c` TEXT(255), `d` TEXT(255), `e` TEXT(255), "
       "`f` TEXT(255), `g` TEXT(255), `h` TEXT(255), `i` TEXT(255), `m1` MEMO, `m2` MEMO)");
  std::vector<uint8_t> with_rows_table = ReadWholeFile(path_);
  std::string unicode_cell = "'";
  for (int i = 0; i < 250; ++i) unicode_cell += "ж";
  unicode_cell += "'";
  std::string huge_row = "INSERT INTO `rows` (`a`,`b`,`c`,`d`,`e`,`f`,`g`,`h`,`i`) VALUES (";
  for (int i = 0; i < 9; ++i) huge_row += (i ? ", " : "") + unicode_cell;
  huge_row += ")";
  Status s = db_.Execute(huge_row);
  EXPECT_EQ(s.code(), StatusCode::kLimitExceeded) << s.ToString();
  EXPECT_NE(s.message().find("4060"), std::string::npos) << s.message();
  EXPECT_EQ(ReadWholeFile(path_), with_rows_table);
  std::string memo64(60, 'q');
  std::string fits = "INSERT INTO `rows` VALUES ('" + big + "', '" + big + "', '" + big + "', '" + big + "', '" + big +
                     "', '" + big + "', '" + big + "', '" + big + "', '" + big + "', '" + memo64 + "', '" + memo64 +
                     "')";
  Exec(fits);  // compressed text: 9 x 257 bytes, and the memos fit inline

  // The session is still usable and the file consistent.
  Exec("INSERT INTO `t` VALUES (2, 'two', '2.25', NULL)");
  ASSERT_TRUE(db_.ExecuteDeferred(ParsedStatement("INSERT INTO `t` VALUES (3, 'three', 3, 'x')")).ok());
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(path_, {"t", "rows"}).empty());
    auto dump = MdbReaderDump(path_, {"t", "rows"});
    EXPECT_EQ(dump["data"]["t"]["rows"].size(), 3u);
    EXPECT_EQ(dump["data"]["rows"]["rows"][0][0], big);
    EXPECT_EQ(dump["data"]["rows"]["rows"][0][10], memo64);
  }
}

// Names that differ only in a case Access or another engine ignores are one name: tables,
// columns, indexes and relationships whose names fold alike (Greek with final sigma and tonos,
// Cyrillic, German sharp s) are refused as taken, change nothing, and the session goes on: a
// relationship whose name is taken is no write failure. The public comparison says the same.
TEST_F(Statements, NamesTakenUnderAnyCaseAreRefusedAndTheSessionGoesOn) {
  Exec("CREATE TABLE [ΣΊΣΥΦΟΣ] ([id] LONG PRIMARY KEY, [Straße] TEXT(10), [Я_б] LONG)");
  Exec("CREATE TABLE [kid] ([id] LONG PRIMARY KEY, [up] LONG, [up2] LONG)");
  Exec("CREATE TABLE [Я_б] ([id] LONG)");
  Exec("CREATE INDEX [Ίχνος] ON [kid] ([up2])");
  Exec("ALTER TABLE [kid] ADD CONSTRAINT [Σχέση] FOREIGN KEY ([up]) REFERENCES [ΣΊΣΥΦΟΣ] ([id])");
  Exec("INSERT INTO [σίσυφος] ([ID], [STRASSE], [я_Б]) VALUES (1, 'x', 2)");
  const std::vector<uint8_t> before = ReadWholeFile(path_);
  const struct {
    std::string sql;
    std::string taken;  // the name the refused statement gives
    std::string holder;  // the name already there
  } cases[] = {
      {"CREATE TABLE [σίσυφος] ([a] LONG)", "σίσυφος", "ΣΊΣΥΦΟΣ"},
      {"CREATE TABLE [я_б] ([a] LONG)", "я_б", "Я_б"},
      {"CREATE TABLE [x] ([ΣΊΣΥΦΟΣ] LONG, [σίσυφος] LONG)", "σίσυφος", "ΣΊΣΥΦΟΣ"},
      {"CREATE TABLE [x] ([Straße] LONG, [STRASSE] LONG)", "STRASSE", "Straße"},
      {"CREATE TABLE [x] ([a] LONG, CONSTRAINT [Ключ] UNIQUE ([a]), CONSTRAINT [КЛЮЧ] PRIMARY KEY ([a]))",
       "КЛЮЧ", "Ключ"},
      {"CREATE INDEX [ΊΧΝΟΣ] ON [kid] ([up])", "ΊΧΝΟΣ", "Ίχνος"},
      {"ALTER TABLE [kid] ADD CONSTRAINT [σχέση] FOREIGN KEY ([up2]) REFERENCES [σίσυφος] ([id])",
       "σχέση", "Σχέση"},
      {"ALTER TABLE [kid] ADD CONSTRAINT [ίχνος] FOREIGN KEY ([up2]) REFERENCES [σίσυφος] ([id])",
       "ίχνος", "Ίχνος"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_TRUE(SameAccessName(c.taken, c.holder));
    Status s = db_.Execute(c.sql);
    EXPECT_EQ(s.code(), StatusCode::kAlreadyExists) << s.ToString();
    EXPECT_EQ(ReadWholeFile(path_), before) << "a refused statement changed the file";
  }
  EXPECT_FALSE(SameAccessName("Σχέση", "Σχέσεις"));
  EXPECT_FALSE(SameAccessName("Straße", "Strasse1"));
  // The session takes more statements, relationships included.
  Exec("ALTER TABLE [kid] ADD CONSTRAINT [Σχέση2] FOREIGN KEY ([up2]) REFERENCES [σίσυφος] ([id])");
  Exec("INSERT INTO [kid] VALUES (1, 1, 1)");
  ASSERT_TRUE(db_.Close().ok());
  if (Readers()) {
    for (const std::string& problem : CheckWithReaders(path_, {"ΣΊΣΥΦΟΣ", "kid", "Я_б"})) {
      ADD_FAILURE() << problem;
    }
  }
}

TEST_F(Statements, KeysAreEnforcedAndEveryIndexMatchesItsRows) {
  Exec("CREATE TABLE `people` (`id` LONG, `email` TEXT(100), `city` TEXT(50), `born` DATETIME, "
       "PRIMARY KEY (`id`), UNIQUE (`email`))");
  int rejected = 0;
  for (int i = 0; i < 3000; ++i) {
    int id = (i * 7919) % 2500;  // repeats after 2500: duplicates are rejected
    std::string sql = "INSERT INTO `people` VALUES (" + std::to_string(id) + ", 'user" + std::to_string(id) +
                      "@example.com', 'City " + std::to_string(i % 37) + "', '19" + std::to_string(50 + i % 50) +
                      "-01-01')";
    Status s = db_.Execute(sql);
    if (!s.ok()) {
      ASSERT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
      ++rejected;
    }
  }
  EXPECT_EQ(rejected, 500);
  Exec("CREATE INDEX `by_city` ON `people` (`city`, `born` DESC)");
  Exec("INSERT INTO `people` VALUES (5000, NULL, NULL, NULL)");
  Exec("INSERT INTO `people` VALUES (5001, NULL, 'Ålesund', NULL)");  // NULLs never collide
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  EXPECT_GE(report.indexes, 3u + 3u);

  // A second session appends and the indexes still hold every row.
  TargetDatabase again;
  ASSERT_TRUE(again.Open(path_).ok());
  EXPECT_EQ(again.Execute("INSERT INTO `people` VALUES (7, 'x@y', NULL, NULL)").code(), StatusCode::kConstraint);
  ASSERT_TRUE(again.Execute("INSERT INTO `people` VALUES (6000, 'new@example.com', 'Oslo', '2001-02-03')").ok());
  ASSERT_TRUE(again.Close().ok());
  report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(path_, {"people"}).empty());
    EXPECT_EQ(rowvane::testing::MdbCount(path_, "people"), 2503);
    auto schema = rowvane::testing::RunCommand({"mdb-schema", "--indexes", path_, "postgres"});
    EXPECT_NE(schema.out.find("PRIMARY KEY (\"id\")"), std::string::npos) << schema.out;
    EXPECT_NE(schema.out.find("\"city\", \"born\" DESC"), std::string::npos) << schema.out;
  }
}

// Texts the source keeps apart may compare equal here. The refusal says which stored key the new
// one equals; a unique index can then be made plain mid-load and the row goes in, while a
// primary key stays unique.
TEST_F(Statements, RefusedDuplicateNamesItsTwinAndAUniqueIndexCanBeMadePlain) {
  Exec("CREATE TABLE `streets` (`id` LONG, `name` TEXT(50), `n` LONG, PRIMARY KEY (`name`, `n`), "
       "UNIQUE (`name`))");
  Exec("INSERT INTO `streets` VALUES (1, 'Stra\xC3\x9F" "e', 1)");
  for (int i = 2; i < 40; ++i) {  // keys out of order: lookups go through the hash table
    Exec("INSERT INTO `streets` VALUES (" + std::to_string(i) + ", 'w" + std::to_string(100 - i) +
         "', 1)");
  }
  Status refused = db_.ExecuteDeferred("INSERT INTO `streets` VALUES (40, 'Strasse', 2)");
  ASSERT_EQ(refused.code(), StatusCode::kConstraint);
  EXPECT_EQ(refused.message(),
            "the key already exists in a unique index (index 'UniqueKey1'): 'Strasse' compares "
            "equal to 'Stra\xC3\x9F" "e', which the table already holds");
  std::optional<DuplicateKey> duplicate = db_.last_duplicate();
  ASSERT_TRUE(duplicate.has_value());
  EXPECT_EQ(duplicate->table, "streets");
  EXPECT_EQ(duplicate->index, "UniqueKey1");
  EXPECT_FALSE(duplicate->primary);
  EXPECT_EQ(duplicate->refused_key, "'Strasse'");
  EXPECT_EQ(duplicate->stored_key, "'Stra\xC3\x9F" "e'");

  EXPECT_EQ(db_.MakeIndexPlain("streets", "PrimaryKey").code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(db_.MakeIndexPlain("streets", "nope").code(), StatusCode::kNotFound);
  ASSERT_TRUE(db_.MakeIndexPlain("streets", "uniquekey1").ok());
  ASSERT_TRUE(db_.ExecuteDeferred("INSERT INTO `streets` VALUES (40, 'Strasse', 2)").ok());
  EXPECT_FALSE(db_.last_duplicate().has_value());

  // The primary key still refuses, and names both keys.
  refused = db_.Execute("INSERT INTO `streets` VALUES (41, 'STRASSE', 2)");
  ASSERT_EQ(refused.code(), StatusCode::kConstraint);
  EXPECT_NE(refused.message().find("('STRASSE', 2) compares equal to ('Strasse', 2)"),
            std::string::npos)
      << refused.message();
  ASSERT_TRUE(db_.last_duplicate().has_value());
  EXPECT_TRUE(db_.last_duplicate()->primary);
  // A refusal for another reason leaves no duplicate behind.
  EXPECT_FALSE(db_.Execute("INSERT INTO `streets` VALUES ('x', 'y', 3)").ok());
  EXPECT_FALSE(db_.last_duplicate().has_value());

  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(path_, {"streets"}).empty());
    EXPECT_EQ(rowvane::testing::MdbCount(path_, "streets"), 40);
    auto schema = rowvane::testing::RunCommand({"mdb-schema", "-T", "streets", path_, "mysql"});
    EXPECT_NE(schema.out.find("ADD INDEX `UniqueKey1` (`name`);"), std::string::npos) << schema.out;
  }
}

// Under deferred unique checks a repeated primary key costs no row in a small table either: the
// refused row names the primary key, which can then be made a plain index, as a large table's is
// when the repeat is found writing the index. Without deferred checks the primary key stays.
TEST_F(Statements, UnderDeferredChecksARepeatedPrimaryKeyCanBecomePlain) {
  Exec("CREATE TABLE `exact` (`code` TEXT(10) PRIMARY KEY)");
  db_.SetUniqueChecksDeferred(true);
  Exec("CREATE TABLE `small` (`code` TEXT(10) PRIMARY KEY, `n` LONG)");
  Exec("INSERT INTO `small` VALUES ('A', 1)");
  Exec("INSERT INTO `exact` VALUES ('A')");
  ASSERT_EQ(db_.Execute("INSERT INTO `small` VALUES ('a', 2)").code(), StatusCode::kConstraint);
  ASSERT_TRUE(db_.last_duplicate().has_value());
  EXPECT_TRUE(db_.last_duplicate()->primary);
  EXPECT_EQ(db_.last_duplicate()->index, "PrimaryKey");
  ASSERT_TRUE(db_.MakeIndexPlain("small", db_.last_duplicate()->index).ok());
  Exec("INSERT INTO `small` VALUES ('a', 2)");
  Exec("INSERT INTO `small` VALUES ('A', 3)");
  EXPECT_EQ(db_.MakeIndexPlain("exact", "PrimaryKey").code(), StatusCode::kInvalidArgument);
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    for (const std::string& problem : CheckWithReaders(path_, {"exact", "small"})) ADD_FAILURE() << problem;
    EXPECT_EQ(rowvane::testing::MdbCount(path_, "small"), 3);
    auto schema = rowvane::testing::RunCommand({"mdb-schema", "-T", "small", path_, "mysql"});
    EXPECT_EQ(schema.out.find("PRIMARY KEY"), std::string::npos) << schema.out;
    EXPECT_NE(schema.out.find("ADD INDEX `PrimaryKey` (`code`);"), std::string::npos) << schema.out;
  }
}

// A Text column grows in place while rows and a unique index on it are there: texts up to the new
// size arrive, the keys stay in order, and every reader sees the new size. It never shrinks,
// passes 255 or applies to another type.
TEST_F(Statements, ATextColumnGrowsUnderItsRowsAndIndex) {
  Exec("CREATE TABLE `g` (`t` TEXT(3), `n` LONG, UNIQUE (`t`))");
  for (const char* text : {"abc", "b", "ab"}) Exec("INSERT INTO `g` (`t`) VALUES ('" + std::string(text) + "')");
  const Status refused = db_.Execute("INSERT INTO `g` (`t`) VALUES ('abcde')");
  ASSERT_EQ(refused.code(), StatusCode::kLimitExceeded);
  EXPECT_EQ(refused.context().column, "t");
  EXPECT_EQ(db_.SetTextSize("g", "t", 2).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(db_.SetTextSize("g", "t", 256).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(db_.SetTextSize("g", "n", 10).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(db_.SetTextSize("g", "x", 10).code(), StatusCode::kNotFound);
  ASSERT_TRUE(db_.SetTextSize("g", "t", 5).ok());
  Exec("INSERT INTO `g` (`t`) VALUES ('abcde')");
  Exec("INSERT INTO `g` (`t`) VALUES ('a')");
  EXPECT_EQ(db_.Execute("INSERT INTO `g` (`t`) VALUES ('ABC')").code(), StatusCode::kConstraint);
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    for (const std::string& problem : CheckWithReaders(path_, {"g"})) ADD_FAILURE() << problem;
    auto schema = rowvane::testing::RunCommand({"mdb-schema", path_, "access"});
    EXPECT_NE(schema.out.find("[t]\t\t\tText (5)"), std::string::npos) << schema.out;
  }
}

// A Text column becomes a Memo under its rows, in a table of this session (whose pages are filled
// again) and in one opened from a file (whose old pages are emptied): every row is written again
// in its order, other long values and the indexes come along, and texts a Text cannot hold go in
// afterwards. A column in an index changes once the index is dropped; an index a relationship
// uses cannot be.
TEST_F(Statements, ATextColumnBecomesAMemoUnderItsRows) {
  Exec("CREATE TABLE `m` (`id` COUNTER PRIMARY KEY, `t` TEXT(200), `k` TEXT(10), `o` MEMO, "
       "`u` TEXT(20), CONSTRAINT `uk` UNIQUE (`k`), CONSTRAINT `uu` UNIQUE (`u`))");
  const auto text_of = [](int i) { return "text " + std::to_string(i) + std::string(i % 150, 'x'); };
  const std::string long_memo(3000, 'M');
  constexpr int kRows = 3000;
  for (int i = 0; i < kRows; ++i) {
    Exec("INSERT INTO `m` (`t`, `k`, `o`, `u`) VALUES ('" + text_of(i) + "', 'k" +
         std::to_string(i) + "', '" + (i % 100 == 0 ? long_memo : "short") + "', 'u" +
         std::to_string(i) + "')");
  }
  EXPECT_EQ(db_.ChangeTextToMemo("m", "k").code(), StatusCode::kInvalidArgument);   // indexed
  EXPECT_EQ(db_.ChangeTextToMemo("m", "id").code(), StatusCode::kInvalidArgument);  // a number
  EXPECT_EQ(db_.ChangeTextToMemo("m", "nope").code(), StatusCode::kNotFound);
  const std::string beyond_text(300, 'L');
  ASSERT_EQ(db_.Execute("INSERT INTO `m` (`t`, `k`) VALUES ('" + beyond_text + "', 'long')").code(),
            StatusCode::kLimitExceeded);
  ASSERT_TRUE(db_.ChangeTextToMemo("m", "t").ok());
  Exec("INSERT INTO `m` (`t`, `k`) VALUES ('" + beyond_text + "', 'long')");
  EXPECT_EQ(db_.Execute("INSERT INTO `m` (`k`) VALUES ('K5')").code(), StatusCode::kConstraint);
  ASSERT_TRUE(db_.Close().ok());

  TargetDatabase again;
  ASSERT_TRUE(again.Open(path_).ok());
  ASSERT_TRUE(again.Execute("CREATE TABLE `r` (`mk` TEXT(10))").ok());
  ASSERT_TRUE(again.Execute("INSERT INTO `r` VALUES ('k3')").ok());
  ASSERT_TRUE(again.Execute("ALTER TABLE `r` ADD CONSTRAINT `fk` FOREIGN KEY (`mk`) REFERENCES `m` (`k`)").ok());
  EXPECT_EQ(again.DropIndex("m", "uk").code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(again.DropIndex("m", "nope").code(), StatusCode::kNotFound);
  ASSERT_TRUE(again.DropIndex("m", "uu").ok());
  ASSERT_TRUE(again.ChangeTextToMemo("m", "u").ok());
  ASSERT_TRUE(again.Execute("INSERT INTO `m` (`u`, `k`) VALUES ('" + beyond_text + "', 'last')").ok());
  ASSERT_TRUE(again.Execute("INSERT INTO `m` (`u`, `k`) VALUES ('u7', 'again')").ok());
  EXPECT_EQ(again.Execute("INSERT INTO `m` (`k`) VALUES ('k7')").code(), StatusCode::kConstraint);
  EXPECT_EQ(again.Execute("INSERT INTO `r` VALUES ('k99999')").code(), StatusCode::kConstraint);
  ASSERT_TRUE(again.Close().ok());

  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (!Readers()) return;
  for (const std::string& problem : CheckWithReaders(path_, {"m", "r"})) ADD_FAILURE() << problem;
  auto dump = MdbReaderDump(path_, {"m"});
  const auto& rows = dump["data"]["m"]["rows"];
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows + 3));
  for (int i = 0; i < kRows; ++i) {
    ASSERT_EQ(rows[i][0], i + 1);
    ASSERT_EQ(rows[i][1], text_of(i)) << i;
    ASSERT_EQ(rows[i][2], "k" + std::to_string(i));
    ASSERT_EQ(rows[i][3], i % 100 == 0 ? long_memo : "short") << i;
    ASSERT_EQ(rows[i][4], "u" + std::to_string(i));
  }
  EXPECT_EQ(rows[kRows][1], beyond_text);
  EXPECT_EQ(rows[kRows + 1][4], beyond_text);
  auto schema = rowvane::testing::RunCommand({"mdb-schema", path_, "access"});
  EXPECT_NE(schema.out.find("[t]\t\t\tMemo/Hyperlink"), std::string::npos) << schema.out;
  EXPECT_NE(schema.out.find("[u]\t\t\tMemo/Hyperlink"), std::string::npos) << schema.out;
  EXPECT_EQ(schema.out.find("[uu]"), std::string::npos) << schema.out;
}

// A load that meets NULL where the table refuses it (values the file cannot hold that arrive as
// NULL) can relax the table instead of losing the row: a primary key made plain takes NULL in a
// column not required of itself, and SetRequired(false) drops a column's NOT NULL. Both hold after
// reopening, as does what stays: a primary key's column refuses NULL whatever its property says,
// and a column holding NULL cannot become required.
TEST_F(Statements, APlainPrimaryKeyAndAColumnNoLongerRequiredTakeNull) {
  db_.SetUniqueChecksDeferred(true);
  Exec("CREATE TABLE `d` (`day` DATETIME NOT NULL, `n` LONG, PRIMARY KEY (`day`, `n`))");
  Exec("CREATE TABLE `p` (`k` LONG NOT NULL PRIMARY KEY)");
  Exec("INSERT INTO `d` VALUES ('2024-01-02', 1)");
  Exec("INSERT INTO `d` VALUES ('2024-01-01', 2)");
  const std::string null_day = "INSERT INTO `d` VALUES (NULL, 3)";
  Status refused = db_.ExecuteDeferred(null_day);
  ASSERT_EQ(refused.code(), StatusCode::kConstraint);
  EXPECT_EQ(refused.context().column, "day");
  ASSERT_TRUE(db_.MakeIndexPlain("d", "PrimaryKey").ok());
  EXPECT_EQ(db_.ExecuteDeferred(null_day).code(), StatusCode::kConstraint);  // NOT NULL of itself
  EXPECT_EQ(db_.SetRequired("d", "nope", false).code(), StatusCode::kNotFound);
  ASSERT_TRUE(db_.SetRequired("d", "day", false).ok());
  ASSERT_TRUE(db_.ExecuteDeferred(null_day).ok());
  Exec("INSERT INTO `d` (`n`) VALUES (NULL)");
  EXPECT_EQ(db_.SetRequired("d", "day", true).code(), StatusCode::kConstraint);
  ASSERT_TRUE(db_.SetRequired("p", "k", false).ok());
  EXPECT_EQ(db_.Execute("INSERT INTO `p` VALUES (NULL)").code(), StatusCode::kConstraint);
  ASSERT_TRUE(db_.Close().ok());

  TargetDatabase again;
  ASSERT_TRUE(again.Open(path_).ok());
  EXPECT_TRUE(again.Execute("INSERT INTO `d` VALUES (NULL, 5)").ok());
  EXPECT_EQ(again.Execute("INSERT INTO `p` VALUES (NULL)").code(), StatusCode::kConstraint);
  ASSERT_TRUE(again.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    for (const std::string& problem : CheckWithReaders(path_, {"d", "p"})) ADD_FAILURE() << problem;
    EXPECT_EQ(rowvane::testing::MdbCount(path_, "d"), 5);
    auto schema = rowvane::testing::RunCommand({"mdb-schema", "-T", "d", path_, "mysql"});
    EXPECT_EQ(schema.out.find("PRIMARY KEY"), std::string::npos) << schema.out;
    EXPECT_EQ(schema.out.find("NOT NULL"), std::string::npos) << schema.out;
    EXPECT_NE(schema.out.find("ADD INDEX `PrimaryKey` (`day`, `n`);"), std::string::npos) << schema.out;
  }
}

TEST_F(Statements, FirstIndexOfATableWithoutKeysCoversItsRows) {
  Exec("CREATE TABLE `plain` (`word` TEXT(20), `n` LONG)");
  Exec("INSERT INTO `plain` VALUES ('Мир', 1)");
  Exec("INSERT INTO `plain` VALUES ('中文', 2)");
  Exec("CREATE UNIQUE INDEX `by word` ON `plain` (`word`)");
  Exec("INSERT INTO `plain` VALUES ('かな', 3)");
  EXPECT_EQ(db_.Execute("INSERT INTO `plain` VALUES ('мир', 4)").code(), StatusCode::kConstraint);
  Exec("CREATE INDEX `by n` ON `plain` (`n` DESC)");
  Exec("INSERT INTO `plain` VALUES ('x', 5)");
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(path_, {"plain"}).empty());
    EXPECT_EQ(rowvane::testing::MdbCount(path_, "plain"), 4);
  }
}

TEST_F(Statements, NotNullIsKeptAsTheRequiredPropertyAcrossSessions) {
  Exec("CREATE TABLE `nn` (`id` LONG NOT NULL, `note` TEXT(10), `amount` DOUBLE NOT NULL)");
  Exec("INSERT INTO `nn` VALUES (1, NULL, 2.5)");
  EXPECT_EQ(db_.Execute("INSERT INTO `nn` (`id`, `note`) VALUES (2, 'x')").code(), StatusCode::kConstraint);
  ASSERT_TRUE(db_.Close().ok());
  TargetDatabase again;
  ASSERT_TRUE(again.Open(path_).ok());
  Status s = again.Execute("INSERT INTO `nn` VALUES (3, 'y', NULL)");
  EXPECT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
  EXPECT_NE(s.message().find("amount"), std::string::npos) << s.message();
  ASSERT_TRUE(again.Execute("INSERT INTO `nn` VALUES (4, NULL, 0)").ok());
  ASSERT_TRUE(again.Close().ok());
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(path_, {"nn"}).empty());
    auto schema = rowvane::testing::RunCommand({"mdb-schema", "--not-null", "-T", "nn", path_});
    EXPECT_NE(schema.out.find("[id]\t\t\tLong Integer NOT NULL"), std::string::npos) << schema.out;
    EXPECT_NE(schema.out.find("[amount]\t\t\tDouble NOT NULL"), std::string::npos) << schema.out;
    EXPECT_EQ(schema.out.find("Text (10) NOT NULL"), std::string::npos) << schema.out;
  }
}

// Enough tables that the catalog's index pages split as their entries arrive one by one.
TEST_F(Statements, ManyTablesKeepTheCatalogIndexesExact) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string name = (i % 2 ? "Table " : "tbl_") + std::to_string(i) + (i % 3 ? "" : " Ünïcödé");
    names.push_back(name);
    Exec("CREATE TABLE `" + name + "` (`id` LONG, `v` TEXT(10))");
    Exec("INSERT INTO `" + name + "` VALUES (" + std::to_string(i) + ", 'v')");
  }
  ASSERT_TRUE(db_.Close().ok());
  auto report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(path_, names).empty());
  }
}

TEST_F(Statements, WideTableUsesAMultiPageDefinition) {
  std::string create = "CREATE TABLE `wide` (";
  std::string insert = "INSERT INTO `wide` VALUES (";
  for (int i = 0; i < 255; ++i) {
    std::string type = i % 3 == 0 ? "LONG" : (i % 3 == 1 ? "TEXT(10)" : "DOUBLE");
    create += (i ? ", `column_with_a_long_name_" : "`column_with_a_long_name_") + std::to_string(i) + "` " + type;
    std::string value = i % 3 == 1 ? "'v" + std::to_string(i) + "'" : std::to_string(i);
    insert += (i ? ", " : "") + value;
  }
  Exec(create + ")");
  for (int r = 0; r < 20; ++r) Exec(insert + ")");
  ASSERT_TRUE(db_.Close().ok());
  if (!Readers()) GTEST_SKIP() << "readers not installed";
  EXPECT_TRUE(CheckWithReaders(path_, {"wide"}).empty());
  auto dump = MdbReaderDump(path_, {"wide"});
  ASSERT_EQ(dump["data"]["wide"]["columns"].size(), 255u);
  auto rows = dump["data"]["wide"]["rows"];
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[19][253], "v253");
  EXPECT_EQ(rows[19][0], 0);
  EXPECT_EQ(rows[19][2], 2.0);
  auto exported = rowvane::testing::MdbExport(path_, "wide");
  ASSERT_EQ(exported.rows.size(), 21u);
  EXPECT_EQ(exported.rows[20][252], "252");
}

TEST_F(Statements, FilesMadeByJetAndOurEarlierSessionsCanBeExtended) {
  ASSERT_TRUE(db_.Close().ok());
  if (access(kReference.c_str(), R_OK) != 0) GTEST_SKIP() << "reference database not found";
  std::string copy = dir_.File("jet.mdb");
  std::filesystem::copy_file(kReference, copy);
  for (int session = 0; session < 2; ++session) {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(copy).ok());
    std::string table = "added" + std::to_string(session);
    ASSERT_TRUE(db.Execute("CREATE TABLE `" + table + "` (`id` LONG PRIMARY KEY, `s` TEXT)").ok());
    ASSERT_TRUE(db.Execute("INSERT INTO `" + table + "` VALUES (1, 'é')").ok());
    ASSERT_TRUE(db.Execute("INSERT INTO `added0` VALUES (" + std::to_string(10 + session) + ", 'x')").ok());
    ASSERT_TRUE(db.Close().ok());
  }
  auto report = CheckIndexes(copy);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(CheckWithReaders(copy, {"added0", "added1"}).empty());
    EXPECT_EQ(rowvane::testing::MdbCount(copy, "added0"), 3);
  }
}

TEST(Open, RefusesFilesThatAreNotJet4AndFilesInUse) {
  ScratchDir dir;
  std::string text = dir.File("text.mdb");
  testing::WriteWholeFile(text, std::vector<uint8_t>(8192, 'a'));
  TargetDatabase db;
  Status s = db.Open(text);
  EXPECT_EQ(s.message().rfind("Unrecognized database format", 0), 0u) << s.message();
  std::string odd = dir.File("odd.mdb");
  testing::WriteWholeFile(odd, std::vector<uint8_t>(100, 0));
  s = db.Open(odd);
  EXPECT_EQ(s.message().rfind("Unrecognized database format", 0), 0u) << s.message();
  EXPECT_NE(db.Open(dir.File("absent.mdb")).message().find("Could not find file"), std::string::npos);

  std::string good = dir.File("good.mdb");
  ASSERT_TRUE(CreateDatabaseFile(good).ok());

  // A Jet 3 header, and an encrypted Jet 4 file: refused, and left exactly as they were.
  std::vector<uint8_t> bytes = ReadWholeFile(good);
  std::vector<uint8_t> jet3 = bytes;
  jet3[0x14] = 0;
  testing::WriteWholeFile(text, jet3);
  s = db.Open(text);
  EXPECT_EQ(s.message().rfind("Unrecognized database format", 0), 0u) << s.message();
  std::vector<uint8_t> encrypted = bytes;
  encrypted[0x3E] ^= 0x5A;  // the database key, inside the masked region
  testing::WriteWholeFile(text, encrypted);
  s = db.Open(text);
  EXPECT_EQ(s.code(), StatusCode::kUnsupported) << s.ToString();
  EXPECT_NE(s.message().find("encrypted"), std::string::npos) << s.message();
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ReadWholeFile(text), encrypted);

  ASSERT_TRUE(db.Open(good).ok());
  TargetDatabase other;
  s = other.Open(good);
  EXPECT_EQ(s.code(), StatusCode::kBusy) << s.ToString();
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(other.Execute("INSERT INTO `x` VALUES (1)").code(), StatusCode::kInvalidArgument);
  ASSERT_TRUE(db.Close().ok());
  EXPECT_TRUE(other.Open(good).ok());
}

}  // namespace
}  // namespace rowvane::target
