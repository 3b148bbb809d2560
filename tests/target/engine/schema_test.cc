// The whole Access schema through the engine: every column type with its range, AutoNumber,
// Required, defaults, descriptions and Allow Zero Length, checked in the written structures and
// through the independent readers (jetcheck continues the AutoNumber through Jackcess).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "target/encoding.h"
#include "target/engine.h"
#include "target/jet4_format.h"
#include "target/page_file.h"
#include "target/table_def.h"
#include "target/target_database.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

namespace f = format;
using testing::ScratchDir;

// The session db_ is open from SetUp on, so a test has to close it before Definition, a second
// session or the readers look at the file. SetUp does not ask for the readers: each test asks just
// before it needs them, which lets the engine's own checks run on a machine without them.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("schema.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path_).ok());
    ASSERT_TRUE(db_.Open(path_).ok());
  }

  void Exec(const std::string& sql) {
    Status s = db_.Execute(sql);
    ASSERT_TRUE(s.ok()) << sql << "\n  -> " << s.ToString();
  }

    // Every reader's complaint about the file, one per line; empty when they all pass it.
  static std::string ReaderFailures(const std::string& path, const std::vector<std::string>& tables) {
    // Joined into one string so that comparing it with "" prints the complaints themselves when a
    // test fails.
    std::string out;
    for (const std::string& failure : rowvane::testing::CheckWithReaders(path, tables)) out += failure + "\n";
    return out;
  }

  // The definition of `table` as written in the file.
  TableDef Definition(const std::string& table) {
    // The engine serves only to find the page number of the table; the definition is then parsed
    // from the raw bytes of the file, so it shows what was written. EXPECT is used throughout
    // because a function that returns a value cannot hold an ASSERT.
    auto file = FilePageFile::Open(path_);
    EXPECT_TRUE(file.ok());
    auto engine = Engine::Open(std::move(file).value(), path_);
    EXPECT_TRUE(engine.ok()) << engine.status().ToString();
    uint32_t page = 0;
    for (const auto& t : (*engine)->Tables()) {
      if (t.name == table) page = t.tdef_page;
    }
    EXPECT_TRUE((*engine)->Close().ok());
    std::vector<uint8_t> bytes = testing::ReadWholeFile(path_);
    // The view covers a single page starting at page * kPageSize, so the definition has to fit on
    // one page. It points into `bytes`, which must outlive the parse.
    std::string_view stream(reinterpret_cast<const char*>(bytes.data()) + page * f::kPageSize, f::kPageSize);
    auto def = ParseTableDef(stream);
    EXPECT_TRUE(def.ok()) << def.status().ToString();
    // A failed parse gives an empty definition, and a caller's check of the columns or numbers
    // then fails as well.
    return def.ok() ? *def : TableDef{};
  }

  // Members are destroyed in reverse order, so db_ goes before the scratch directory that holds
  // its file.
  ScratchDir dir_;
  std::string path_;
  TargetDatabase db_;
};

// The tests address these columns by position, from `id` at 0 through `m` at 6, `flag` at 8 and
// `code` at 10 to `g` at 15. Adding or moving a column shifts the indexes in the tests that use
// this table, as well as the expected descriptors.
constexpr const char* kShop =
    "CREATE TABLE `shop` (`id` COUNTER(100, 1), `b` BYTE, `i` SMALLINT, `l` INTEGER NOT NULL, "
    "`sg` REAL, `d` FLOAT, `m` MONEY DEFAULT 0, `n` NUMERIC(28,4), `flag` YESNO DEFAULT TRUE, "
    "`dt` DATETIME DEFAULT Now(), `code` CHAR(8) NOT NULL, `name` VARCHAR(120) DEFAULT 'n/a', "
    "`note` MEMO, `bin` BINARY(16), `ole` LONGBINARY, `g` GUID, CONSTRAINT `pk` PRIMARY KEY (`id`))";

TEST_F(Schema, EveryTypeAndPropertyIsWrittenWhereAccessKeepsIt) {
  Exec(kShop);
  // An empty column name addresses the table itself.
  ASSERT_TRUE(db_.SetDescription("shop", "", "Things we sell").ok());
  // The upper-case name must reach the column `name`, where the property listing below expects
  // this text.
  ASSERT_TRUE(db_.SetDescription("shop", "NAME", "Shown on the invoice").ok());
  // The property is set both ways: `note` accepts '' explicitly and `code` refuses it. `name` is
  // left alone and still takes '' in the next insert.
  ASSERT_TRUE(db_.SetAllowZeroLength("shop", "note", true).ok());
  ASSERT_TRUE(db_.SetAllowZeroLength("shop", "code", false).ok());
  // Numbered from the seed; an explicit id is kept and the numbering continues after it.
  Exec("INSERT INTO `shop` (`l`, `code`) VALUES (1, 'a')");
  // Each numeric value sits at an end of its type's range. The '' given for `name` must be stored
  // as it is and not be replaced by the default 'n/a'.
  Exec("INSERT INTO `shop` (`id`, `b`, `i`, `l`, `sg`, `d`, `m`, `n`, `flag`, `dt`, `code`, `name`, `note`) VALUES "
       "(500, 255, -32768, -2147483648, 3.4028234e38, -1.7976931348623157e308, '-922337203685477.5808', "
       "'-999999999999999999999999.9999', 0, '9999-12-31 23:59:59', 'zz', '', '')");
  // Leaves `id` out again, so it has to get 501, one after the explicit 500, and takes the
  // opposite ends of the ranges.
  Exec("INSERT INTO `shop` (`b`, `i`, `l`, `m`, `n`, `code`, `g`) VALUES "
       "(0, 32767, 2147483647, '922337203685477.5807', '999999999999999999999999.9999', 'c', "
       "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}')");

  // `column` is the name the status must carry in its context; it is empty where the error
  // concerns an index and not one column.
  struct Refused {
    std::string sql;
    StatusCode code;
    std::string column;
  };
  // The values lie just past a limit: 2147483648 is one above the largest LONG, 1e24 needs 25
  // digits where NUMERIC(28,4) leaves 24, the currency value is 0.0001 too high, and nine
  // characters meet CHAR(8). The others break a rule instead: '' where it is not allowed, a
  // missing required value and a duplicate key.
  const std::vector<Refused> refused = {
      {"INSERT INTO `shop` (`l`, `code`) VALUES (2147483648, 'x')", StatusCode::kLimitExceeded, "l"},
      {"INSERT INTO `shop` (`b`, `l`, `code`) VALUES (-1, 1, 'x')", StatusCode::kLimitExceeded, "b"},
      {"INSERT INTO `shop` (`n`, `l`, `code`) VALUES ('1e24', 1, 'x')", StatusCode::kLimitExceeded, "n"},
      {"INSERT INTO `shop` (`m`, `l`, `code`) VALUES ('922337203685477.5808', 1, 'x')", StatusCode::kLimitExceeded, "m"},
      {"INSERT INTO `shop` (`code`, `l`) VALUES ('123456789', 1)", StatusCode::kLimitExceeded, "code"},
      {"INSERT INTO `shop` (`code`, `l`) VALUES ('', 1)", StatusCode::kConstraint, "code"},
      {"INSERT INTO `shop` (`code`) VALUES ('x')", StatusCode::kConstraint, "l"},
      {"INSERT INTO `shop` (`id`, `l`, `code`) VALUES (500, 1, 'x')", StatusCode::kConstraint, ""},  // names index pk
  };
  for (const Refused& r : refused) {
    Status s = db_.Execute(r.sql);
    EXPECT_EQ(s.code(), r.code) << r.sql << " -> " << s.ToString();
    EXPECT_EQ(s.context().column, r.column) << r.sql << " -> " << s.ToString();
  }
  ASSERT_TRUE(db_.Close().ok());

  // The column descriptors, field by field, as Access writes them.
  TableDef def = Definition("shop");
  // Flag 0x01 is set for the fixed-size types and clear for text, memo, binary and OLE; 0x04 is
  // set for the AutoNumber alone. Required does not show here: `l` is NOT NULL and has the same
  // 0x03 as `b`. Lengths are in bytes, two to a character, so CHAR(8) gives 16 and VARCHAR(120)
  // gives 240, while memo and OLE have 0.
  struct Expected {
    const char* name;
    ColumnType type;
    uint8_t flags;
    uint16_t length;
  };
  const std::vector<Expected> expected = {
      {"id", ColumnType::kLong, 0x07, 4},     {"b", ColumnType::kByte, 0x03, 1},
      {"i", ColumnType::kInteger, 0x03, 2},   {"l", ColumnType::kLong, 0x03, 4},
      {"sg", ColumnType::kSingle, 0x03, 4},   {"d", ColumnType::kDouble, 0x03, 8},
      {"m", ColumnType::kCurrency, 0x03, 8},  {"n", ColumnType::kNumeric, 0x03, 17},
      {"flag", ColumnType::kBoolean, 0x03, 1}, {"dt", ColumnType::kDateTime, 0x03, 8},
      {"code", ColumnType::kText, 0x02, 16},  {"name", ColumnType::kText, 0x02, 240},
      {"note", ColumnType::kMemo, 0x02, 0},   {"bin", ColumnType::kBinary, 0x02, 16},
      {"ole", ColumnType::kOle, 0x02, 0},     {"g", ColumnType::kGuid, 0x03, 16},
  };
  // Has to be fatal, because the loop and the lines after it index the columns without another
  // check.
  ASSERT_EQ(def.columns.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(Utf16ToUtf8(def.columns[i].name), expected[i].name);
    EXPECT_EQ(def.columns[i].type, expected[i].type);
    EXPECT_EQ(def.columns[i].flags, expected[i].flags);
    EXPECT_EQ(def.columns[i].length, expected[i].length);
  }
  EXPECT_EQ(def.columns[7].precision(), 28);
  EXPECT_EQ(def.columns[7].scale(), 4);
  EXPECT_EQ(def.columns[8].fixed_offset, 0);  // Yes/No lives in the null mask
  // The terms are the sizes of `id`, `b`, `i`, `l`, `sg`, `d`, `m`, `n`, `dt` and `g`, 72 bytes
  // together. `flag` takes no room here although its descriptor has length 1.
  EXPECT_EQ(def.FixedAreaSize(), 4u + 1 + 2 + 4 + 4 + 8 + 8 + 17 + 8 + 16);
  // Seven of the refused inserts left `id` out, and none of them used up a number or added a row.
  EXPECT_EQ(def.autonumber, 501u);  // the last number stored
  EXPECT_EQ(def.row_count, 3u);

  std::string why;
  // The checks of the statuses and the definition are done by now; only those that need the
  // outside programs are skipped.
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  EXPECT_EQ(ReaderFailures(path_, {"shop"}), "");
  auto jet = rowvane::testing::JetCheck(path_, /*write=*/false);
  // Each text is searched for on its own, so the order of the listing does not matter. The comma
  // in "i INT," marks the end of the type name. A text default is kept as an expression, which is
  // why "n/a" appears with its quotes.
  for (const char* line : {"id LONG AUTO", "n NUMERIC(28,4)", "code TEXT(8)", "name TEXT(120)", "flag BOOLEAN",
                           "m MONEY", "b BYTE", "i INT,", "g GUID", "bin BINARY(16)",
                           "props table: Description=Things we sell",
                           "props column l: Required=true", "props column m: DefaultValue=0",
                           "props column flag: DefaultValue=True", "props column dt: DefaultValue=Now()",
                           "props column code: Required=true, AllowZeroLength=false",
                           "props column name: DefaultValue=\"n/a\", Description=Shown on the invoice",
                           "props column note: AllowZeroLength=true",
                           "autonumber id: max 501, table's last autonumber 501"}) {
    EXPECT_NE(jet.out.find(line), std::string::npos) << line << "\n" << jet.out;
  }
  // NOT NULL is asked for by an option of its own, as it comes from the Required property and not
  // from the column's flags.
  auto schema = rowvane::testing::RunCommand({"mdb-schema", "--not-null", "-T", "shop", path_});
  for (const char* line : {"[l]\t\t\tLong Integer NOT NULL", "[code]\t\t\tText (8) NOT NULL", "[m]\t\t\tCurrency",
                           "[b]\t\t\tByte", "[flag]\t\t\tBoolean", "[n]\t\t\tNumeric (28, 4)"}) {
    EXPECT_NE(schema.out.find(line), std::string::npos) << line << "\n" << schema.out;
  }
  nlohmann::json dump = rowvane::testing::MdbReaderDump(path_, {"shop"});
  const nlohmann::json& columns = dump["data"]["shop"]["columns"];
  ASSERT_EQ(columns.size(), expected.size()) << dump.dump().substr(0, 2000);
  EXPECT_EQ(columns[0]["type"], "long");
  EXPECT_EQ(columns[0]["autoLong"], true);
  // `l` is a LONG like `id`, so this shows that the mark belongs to the AutoNumber and not to the
  // type.
  EXPECT_EQ(columns[3]["autoLong"], false);
  EXPECT_EQ(columns[6]["type"], "currency");
  EXPECT_EQ(columns[7]["type"], "numeric");
  EXPECT_EQ(columns[7]["precision"], 28);
  EXPECT_EQ(columns[7]["scale"], 4);
  EXPECT_EQ(columns[8]["type"], "boolean");
  // The size is in bytes here too: 16 for eight characters.
  EXPECT_EQ(columns[10]["size"], 16);
  const nlohmann::json& rows = dump["data"]["shop"]["rows"];
  ASSERT_EQ(rows.size(), 3u);
  // The first number is the seed of COUNTER(100, 1).
  EXPECT_EQ(rows[0][0], 100);
  EXPECT_EQ(rows[0][6], "0.0000");      // defaults of the columns the row left out
  EXPECT_EQ(rows[0][8], true);
  EXPECT_EQ(rows[0][11], "n/a");
  EXPECT_FALSE(rows[0][9].is_null());   // Now()
  EXPECT_EQ(rows[1][0], 500);
  EXPECT_EQ(rows[1][3], -2147483648);
  EXPECT_EQ(rows[1][6], "-922337203685477.5808");
  EXPECT_EQ(rows[1][7], "-999999999999999999999999.9999");
  EXPECT_EQ(rows[1][8], false);
  EXPECT_EQ(rows[1][11], "");           // zero-length, not NULL
  EXPECT_EQ(rows[1][12], "");
  EXPECT_EQ(rows[2][0], 501);
  EXPECT_EQ(rows[2][7], "999999999999999999999999.9999");
  EXPECT_EQ(rows[2][15], "6f9619ff-8b86-d011-b42d-00c04fc964ff");
}

// Date/time defaults are written as Access writes them, which other engines parse: Jackcess
// (jetcheck adds rows that leave the columns out) and mdbtools print them; the default the
// engine applies is the expression's, whole seconds. Descriptions and text defaults keep
// characters beyond U+FFFF exactly.
TEST_F(Schema, DateDefaultsAndTextsBeyondTheBasicPlaneReadBackElsewhere) {
  // The defaults cover a date alone, a moment with a fraction of a second, a time alone, a moment
  // before day zero and text with a surrogate pair. The insert below gives only the `id`, so every
  // other column must be filled from them.
  Exec("CREATE TABLE `ev` (`id` LONG PRIMARY KEY, `d` DATETIME DEFAULT #2020-01-31#, "
       "`t` DATETIME DEFAULT '2020-01-31 13:05:09.25', `h` DATETIME DEFAULT '10:00:00', "
       "`old` DATETIME DEFAULT '1899-12-29 06:00:00', `txt` TEXT(20) DEFAULT '😀 ok')");
  ASSERT_TRUE(db_.SetDescription("ev", "", "Events 😀𝄞").ok());
  ASSERT_TRUE(db_.SetDescription("ev", "txt", "note 🎵").ok());
  Exec("INSERT INTO `ev` (`id`) VALUES (1)");
  ASSERT_TRUE(db_.Close().ok());
  {
    auto file = FilePageFile::Open(path_);
    ASSERT_TRUE(file.ok());
    auto engine = Engine::Open(std::move(file).value(), path_);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    auto rows = (*engine)->ReadRows("ev");
    ASSERT_TRUE(rows.ok() && rows->size() == 1u);
    // Days count from 1899-12-30, which makes 2020-01-31 day 43861. 13:05:09 is 13 * 3600 + 5 * 60
    // + 9 = 47109 seconds; the .25 in the default is dropped.
    EXPECT_EQ(std::get<DateTimeValue>((*rows)[0][1]).days, 43861.0);
    EXPECT_EQ(std::get<DateTimeValue>((*rows)[0][2]).days, 43861.0 + 47109.0 / 86400);
    EXPECT_EQ(std::get<DateTimeValue>((*rows)[0][3]).days, 10.0 / 24);
    EXPECT_EQ(std::get<DateTimeValue>((*rows)[0][4]).days, -1.25);
    EXPECT_EQ(std::get<std::u16string>((*rows)[0][5]), u"\U0001F600 ok");
    ASSERT_TRUE((*engine)->Close().ok());
  }
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  EXPECT_EQ(ReaderFailures(path_, {"ev"}), "");
  auto jet = rowvane::testing::JetCheck(path_, /*write=*/false);
  // Dates are written month first and without padding; a date at midnight has no time part and a
  // time alone has no date. The hex escapes are the UTF-8 bytes of the characters set above, such
  // as F0 9F 98 80 for U+1F600.
  for (const char* line : {"props table: Description=Events \xF0\x9F\x98\x80\xF0\x9D\x84\x9E",
                           "props column d: DefaultValue=#1/31/2020#",
                           "props column t: DefaultValue=#1/31/2020 13:05:09#",
                           "props column h: DefaultValue=#10:00:00#",
                           "props column old: DefaultValue=#12/29/1899 6:00:00#",
                           "props column txt: DefaultValue=\"\xF0\x9F\x98\x80 ok\", "
                           "Description=note \xF0\x9F\x8E\xB5"}) {
    EXPECT_NE(jet.out.find(line), std::string::npos) << line << "\n" << jet.out;
  }
  auto schema = rowvane::testing::RunCommand({"mdb-schema", "--default-values", "-T", "ev", path_});
  EXPECT_NE(schema.out.find("DEFAULT #1/31/2020 13:05:09#"), std::string::npos) << schema.out;
}

TEST_F(Schema, PropertiesAndNumberingCarryOverToTheNextSession) {
  Exec(kShop);
  Exec("INSERT INTO `shop` (`l`, `code`) VALUES (1, 'a')");
  // Row 1 took the seed 100, so the next number can only be 1000 if this call is kept in the file.
  // The call with 50 must not pull it back, and 0 is refused outright.
  ASSERT_TRUE(db_.SetNextAutoNumber("shop", 1000).ok());
  EXPECT_TRUE(db_.SetNextAutoNumber("shop", 50).ok());  // below a stored number: no change
  EXPECT_EQ(db_.SetNextAutoNumber("shop", 0).code(), StatusCode::kLimitExceeded);
  ASSERT_TRUE(db_.SetAllowZeroLength("shop", "code", false).ok());
  // 255 characters are accepted here; the last test shows that 256 are refused.
  ASSERT_TRUE(db_.SetDescription("shop", "l", std::string(255, 'x')).ok());
  ASSERT_TRUE(db_.Close().ok());

  // A new object knows nothing of the first session, so the number, the zero-length rule and
  // Required all have to come from the file.
  TargetDatabase again;
  ASSERT_TRUE(again.Open(path_).ok());
  ASSERT_TRUE(again.Execute("INSERT INTO `shop` (`l`, `code`) VALUES (2, 'b')").ok());
  EXPECT_EQ(again.Execute("INSERT INTO `shop` (`l`, `code`) VALUES (3, '')").code(), StatusCode::kConstraint);
  EXPECT_EQ(again.Execute("INSERT INTO `shop` (`code`) VALUES ('c')").code(), StatusCode::kConstraint);
  // An empty text deletes the description; the final check looks for its absence.
  ASSERT_TRUE(again.SetDescription("shop", "l", "").ok());  // removed again
  ASSERT_TRUE(again.Close().ok());
  TableDef def = Definition("shop");
  // The first insert took 1000, and the two refused ones used no number.
  EXPECT_EQ(def.autonumber, 1000u);

  // This session opens and closes without a change, and the rows are read only afterwards, so a
  // plain open and close must leave them intact.
  TargetDatabase third;
  ASSERT_TRUE(third.Open(path_).ok());
  // Defined here but called only after the session is closed. A failed read returns an empty list,
  // which the check for two rows then catches.
  auto file_rows = [&] {
    auto file = FilePageFile::Open(path_);
    auto engine = Engine::Open(std::move(file).value(), path_);
    auto rows = (*engine)->ReadRows("shop");
    EXPECT_TRUE((*engine)->Close().ok());
    return rows.ok() ? *rows : std::vector<std::vector<Value>>{};
  };
  ASSERT_TRUE(third.Close().ok());
  auto rows = file_rows();
  ASSERT_EQ(rows.size(), 2u);
  // The comparison covers the type as well as the value: a LONG is held as int64_t.
  EXPECT_EQ(rows[1][0], Value(int64_t{1000}));
  EXPECT_EQ(rows[1][11], Value(std::u16string(u"n/a")));  // the default read back from the file

  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  EXPECT_EQ(ReaderFailures(path_, {"shop"}), "");
  auto jet = rowvane::testing::JetCheck(path_, /*write=*/false);
  EXPECT_NE(jet.out.find("props column code: Required=true, AllowZeroLength=false"), std::string::npos) << jet.out;
  // In this listing a description follows Required after a comma, so this text would appear if the
  // description had not been removed.
  EXPECT_EQ(jet.out.find("props column l: Required=true, Description"), std::string::npos) << jet.out;
}

// Together the indexes cover the number, date, text, binary, GUID and Yes/No types, several of
// them descending, since a descending column has other key bytes than an ascending one.
TEST_F(Schema, IndexesOverEveryIndexableTypeMatchTheKeysAnotherEngineComputes) {
  Exec(kShop);
  Exec("CREATE INDEX `ix_small` ON `shop` (`b`, `i` DESC)");
  Exec("CREATE INDEX `ix_float` ON `shop` (`sg`, `d` DESC)");
  Exec("CREATE INDEX `ix_money` ON `shop` (`m` DESC, `n`)");
  Exec("CREATE INDEX `ix_when` ON `shop` (`flag`, `dt`, `code`)");
  Exec("CREATE UNIQUE INDEX `ix_guid` ON `shop` (`g`)");
  Exec("CREATE INDEX `ix_bin` ON `shop` (`bin` DESC, `l`)");
  // Values on both sides of zero and at the ends of each range, NULLs among them.
  const char* money[] = {"'-922337203685477.5808'", "'-0.0001'", "0", "'0.0001'", "'922337203685477.5807'", "NULL"};
  // `money` is picked by k % 6 and `decimal` by k / 6, so 36 rows give each pair of the two lists
  // exactly once, NULL with NULL included.
  const char* decimal[] = {"'-999999999999999999999999.9999'", "'-1'", "'-0.0001'", "0", "'12.5'", "NULL"};
  const char* single[] = {"-3.4e38", "-1.5", "0", "1e-30", "3.4e38", "NULL"};
  for (int k = 0; k < 36; ++k) {
    char guid[64];
    // k also forms the last byte, which keeps the values distinct for the unique index. The first
    // hex digit goes round every 16 rows, so they do not arrive in key order: k = 17 gives
    // 10000011 at the front and 11 at the end.
    std::snprintf(guid, sizeof guid, "'{%08X-8B86-D011-B42D-00C04FC964%02X}'", 0x10000000u * (k % 16) + k, k);
    // The formulas spread the keys: `b` wraps, so k = 7 gives 259 % 256 = 3, and `i` runs from
    // -32768 to 32717. Every fifth date is NULL, and the rest are noons from 1851 to 1884, before
    // day zero. `bin` grows with k % 9, so k = 10 gives 0xff01; the longest value is nine bytes.
    // One GUID, the last, is NULL.
    Exec("INSERT INTO `shop` (`b`, `i`, `l`, `sg`, `d`, `m`, `n`, `flag`, `dt`, `code`, `bin`, `g`) VALUES (" +
         std::to_string((k * 37) % 256) + ", " + std::to_string(k * 1871 % 65536 - 32768) + ", " +
         std::to_string(k - 18) + ", " + single[k % 6] + ", " + std::to_string((k - 18) * 1.25e100) + ", " +
         money[k % 6] + ", " + decimal[(k / 6) % 6] + ", " + std::to_string(k % 2) + ", " +
         (k % 5 ? "'18" + std::to_string(50 + k) + "-06-15 12:00:00'" : std::string("NULL")) + ", 'c" +
         std::to_string(k % 7) + "', " + (k % 4 ? "0x" + std::string(static_cast<size_t>(k % 9) * 2, 'f') + "01" : "NULL") +
         ", " + (k == 35 ? std::string("NULL") : std::string(guid)) + ")");
  }
  ASSERT_TRUE(db_.Close().ok());
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  // jetcheck compares every stored entry with the bytes Jackcess computes from its row, and the
  // order on every page; its write pass then adds rows through those indexes.
  EXPECT_EQ(ReaderFailures(path_, {"shop"}), "");
}

TEST_F(Schema, PropertiesGrowCatalogRowsInPlaceOnFullCatalogPages) {
  // Enough tables with long names to fill catalog pages; then every table and one column of
  // each gets a description, growing each catalog row where it stands. A session that keeps
  // room for properties finds it for every row; one that packs the catalog as Jet does may
  // refuse some, whole.
  ASSERT_TRUE(db_.Close().ok());
  // Opened anew because SetUp opened the session without this option.
  ASSERT_TRUE(db_.Open(path_, /*room_for_properties=*/true).ok());
  std::vector<std::string> names;
  for (int k = 0; k < 60; ++k) {
    names.push_back("table_with_a_rather_long_name_for_the_catalog_" + std::to_string(k));
    Exec("CREATE TABLE `" + names.back() + "` (`id` COUNTER, `v` TEXT(20) NOT NULL)");
  }
  int refused = 0;
  // Runs only after all the tables exist, so the rows to grow already have neighbours on their
  // pages. Even k describes the table and odd k the column `v`; every third text has 5 dots and
  // the others 80, so the growth differs from row to row.
  for (size_t k = 0; k < names.size(); ++k) {
    Status s = db_.SetDescription(names[k], k % 2 ? "v" : "", "Description number " + std::to_string(k) +
                                                                  std::string(k % 3 ? 80 : 5, '.'));
    if (s.code() == StatusCode::kLimitExceeded) {
      ++refused;  // the catalog page is full: refused whole, nothing changed
    } else {
      ASSERT_TRUE(s.ok()) << names[k] << ": " << s.ToString();
    }
    // The insert follows a refusal too, as the table must stay usable either way.
    Exec("INSERT INTO `" + names[k] + "` (`v`) VALUES ('x')");
  }
  // With room kept for properties no refusal is acceptable; the branch above only counts them so
  // that the loop runs to its end.
  EXPECT_EQ(refused, 0);
  ASSERT_TRUE(db_.Close().ok());
  // Without the option the catalog is packed from here on, and the 40 tables are again created
  // before the first of them is described.
  ASSERT_TRUE(db_.Open(path_).ok());
  std::vector<std::string> all = names;
  std::vector<std::string> packed;  // the tables of a packed catalog that took a description
  for (int k = 0; k < 40; ++k) {
    const std::string name = "packed_catalog_rows_of_tables_with_long_names_" + std::to_string(k);
    Exec("CREATE TABLE `" + name + "` (`v` TEXT(20))");
    all.push_back(name);
  }
  for (int k = 0; k < 40; ++k) {
    const std::string name = "packed_catalog_rows_of_tables_with_long_names_" + std::to_string(k);
    Status s = db_.SetDescription(name, "", std::string(200, 'd'));
    // Both outcomes are right on a packed catalog, but any other status is an error. Which tables
    // succeed is not fixed, so they are collected.
    EXPECT_TRUE(s.ok() || s.code() == StatusCode::kLimitExceeded) << s.ToString();
    if (s.ok()) packed.push_back(name);
  }
  ASSERT_TRUE(db_.Close().ok());

  // Every row, Required included, survives; a new session reads the properties back.
  TargetDatabase again;
  ASSERT_TRUE(again.Open(path_).ok());
  for (const std::string& name : names) {
    // Gives the `id` but leaves out `v`, which must fail because Required has survived the growth
    // of the catalog row.
    EXPECT_EQ(again.Execute("INSERT INTO `" + name + "` (`id`) VALUES (7)").code(), StatusCode::kConstraint) << name;
  }
  ASSERT_TRUE(again.Close().ok());
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  // At least one description must have fitted, since the search for 200 letters d below depends on
  // it.
  EXPECT_FALSE(packed.empty());
  // `all` holds the 60 tables of the first session and the 40 of the packed one, with or without a
  // description.
  EXPECT_EQ(ReaderFailures(path_, all), "");
  auto jet = rowvane::testing::JetCheck(path_, /*write=*/false);
  EXPECT_NE(jet.out.find("props table: Description=Description number 0....."), std::string::npos) << jet.out;
  EXPECT_NE(jet.out.find("props table: Description=" + std::string(200, 'd')), std::string::npos);
  EXPECT_NE(jet.out.find("props column v: Required=true, Description=Description number 1...."), std::string::npos);
}

TEST_F(Schema, SchemaStatementsThatCannotBeCarriedOutAreRefusedWhole) {
  struct Case {
    std::string sql;
    StatusCode code;
    std::string column;
  };
  // Each statement breaks one rule: a second AutoNumber, a step other than 1, a seed at the lowest
  // LONG, a default on an AutoNumber, 300 in a BYTE, a date for a LONG, and four characters in
  // TEXT(3). The status must name the column at fault, which is `b` in the first case.
  const std::vector<Case> cases = {
      {"CREATE TABLE t (a COUNTER, b AUTOINCREMENT)", StatusCode::kInvalidArgument, "b"},
      {"CREATE TABLE t (a COUNTER(1, 2))", StatusCode::kUnsupported, "a"},
      {"CREATE TABLE t (a COUNTER(-2147483648, 1))", StatusCode::kLimitExceeded, "a"},
      {"CREATE TABLE t (a COUNTER DEFAULT 5)", StatusCode::kInvalidArgument, "a"},
      {"CREATE TABLE t (a BYTE DEFAULT 300)", StatusCode::kLimitExceeded, "a"},
      {"CREATE TABLE t (a LONG DEFAULT Now())", StatusCode::kTypeMismatch, "a"},
      {"CREATE TABLE t (a TEXT(3) DEFAULT 'long')", StatusCode::kLimitExceeded, "a"},
  };
  for (const Case& c : cases) {
    Status s = db_.Execute(c.sql);
    EXPECT_EQ(s.code(), c.code) << c.sql << " -> " << s.ToString();
    EXPECT_EQ(s.context().column, c.column) << s.ToString();
  }
  // Uses the same name `t`, so it succeeds only if none of the refused statements left a table
  // behind.
  Exec("CREATE TABLE t (a LONG, b TEXT(5), c DATETIME)");
  Exec("INSERT INTO t VALUES (1, '', NULL)");
  EXPECT_EQ(db_.SetAllowZeroLength("t", "b", false).code(), StatusCode::kConstraint);  // a row holds ''
  // `a` is a LONG, which has no zero-length rule. The next calls name a missing column, a table
  // without an AutoNumber, a missing table and a text one character over the limit of 255.
  EXPECT_EQ(db_.SetAllowZeroLength("t", "a", true).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(db_.SetAllowZeroLength("t", "x", true).code(), StatusCode::kNotFound);
  EXPECT_EQ(db_.SetNextAutoNumber("t", 5).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(db_.SetDescription("nope", "", "x").code(), StatusCode::kNotFound);
  EXPECT_EQ(db_.SetDescription("t", "", std::string(256, 'x')).code(), StatusCode::kLimitExceeded);
  ASSERT_TRUE(db_.Close().ok());
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  // The readers see the file after all these refusals, so a half-made change to the catalog or the
  // table would show here.
  EXPECT_EQ(ReaderFailures(path_, {"t"}), "");
}

}  // namespace
}  // namespace rowvane::target
