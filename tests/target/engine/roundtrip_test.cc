// Files written through the SQL session, read back by the independent readers (mdbtools and
// mdb-reader) and by the engine itself, value by value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "target/encoding.h"
#include "target/engine.h"
#include "target/target_database.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using rowvane::testing::CheckWithReaders;
using rowvane::testing::MdbCount;
using rowvane::testing::MdbExport;
using rowvane::testing::MdbReaderDump;
using rowvane::testing::MdbSchema;
using rowvane::testing::MdbTables;
using testing::ScratchDir;

// Each test gets its own scratch directory and an empty database. The path through a test is Run
// to write and close the file, CheckWithReaders for complaints, then Rows or a newly opened engine
// for the values, so nothing is compared with what the writing session held in memory.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Returns before any file is created, and gtest then does not run the test body; each test of
    // this fixture compares against the readers' output.
    if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    path_ = dir_.File("t.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path_).ok());
  }

  // Runs the statements in one session; each must succeed.
  void Run(const std::vector<std::string>& statements) {
    // The session is local and closed before Run returns, so the readers open a finished file. Run
    // must return void, because a failing ASSERT returns from the function it stands in without a
    // value.
    TargetDatabase db;
    ASSERT_TRUE(db.Open(path_).ok());
    for (const auto& sql : statements) {
      Status s = db.Execute(sql);
      // The message shows at most 200 bytes of the statement, since the long-value test passes
      // statements of more than 70,000.
      ASSERT_TRUE(s.ok()) << sql.substr(0, 200) << "\n  -> " << s.ToString();
    }
    ASSERT_TRUE(db.Close().ok());
  }

  // Cells are addressed by position, row first and then column. Indexing a mutable json object
  // with a missing key yields null, whose size() is 0, so after an error the caller's ASSERT on
  // the row count stops the test before any cell is read.
  nlohmann::json Rows(const std::string& table) {
    nlohmann::json dump = MdbReaderDump(path_, {table});
    EXPECT_FALSE(dump.contains("error")) << dump.dump().substr(0, 2000);
    return dump["data"][table]["rows"];
  }

  ScratchDir dir_;
  std::string path_;
};

TEST_F(RoundTrip, EveryColumnTypeReadsBackExactly) {
  // Rows 1 and 2 carry the ends of the ranges: currency counts ten-thousandths in 64 bits, so
  // 922337203685477.5807 is the largest int64 divided by 10,000, and DECIMAL(18,4) leaves 14
  // digits before the point. The later rows cover omitted columns, empty text, characters beyond
  // Latin-1, doubled quotes and dates with a missing part.
  Run({
      "CREATE TABLE `all_types` (`id` LONG, `flag` BIT, `b` BYTE, `s` SHORT, `d` DOUBLE, `f` SINGLE, "
      "`m` CURRENCY, `n` DECIMAL(18,4), `t` TEXT(50), `dt` DATETIME, `bin` BINARY(16), `memo` MEMO, "
      "`ole` LONGBINARY, `g` GUID)",
      "INSERT INTO `all_types` VALUES (1, 'true', 255, -32768, -1.5e300, 0.25, '-922337203685477.5808', "
      "'-12345678901234.5678', 'plain', '1899-12-29 06:00:00', 0x00FF0010, 'short memo', 0x000102, "
      "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}')",
      "INSERT INTO `all_types` VALUES (2, 'false', 0, 32767, 1.7976931348623157e308, -3.5, '922337203685477.5807', "
      "'99999999999999.9999', 'Grüße, ½ × ÿ', '9999-12-31 23:59:59', 0x, '', 0x, NULL)",
      "INSERT INTO `all_types` (`id`) VALUES (3)",
      "INSERT INTO `all_types` (`id`, `t`, `dt`) VALUES (4, '', '2040-02-29 12:34:56')",
      "INSERT INTO `all_types` (`id`, `t`, `memo`, `dt`) VALUES (5, 'Ωμέγα ✓ 😀 汉字', "
      "'emoji 😀 and 汉字 in a memo', '1066-10-14 09:30:00')",
      "INSERT INTO `all_types` (`id`, `t`, `dt`) VALUES (6, '''quoted'' text', '12:00:00')",
      "INSERT INTO `all_types` (`id`, `dt`) VALUES (7, '1800-01-01')",
  });
  EXPECT_TRUE(CheckWithReaders(path_, {"all_types"}).empty());
  nlohmann::json rows = Rows("all_types");
  ASSERT_EQ(rows.size(), 7u);
  // mdb-reader: column order as created.
  EXPECT_EQ(rows[0][0], 1);
  EXPECT_EQ(rows[0][1], true);
  EXPECT_EQ(rows[0][2], 255);
  EXPECT_EQ(rows[0][3], -32768);
  EXPECT_DOUBLE_EQ(rows[0][4].get<double>(), -1.5e300);
  EXPECT_DOUBLE_EQ(rows[0][5].get<double>(), 0.25);
  // Currency and decimals arrive as strings, so all 19 digits are compared; a double could not
  // tell the last ones apart.
  EXPECT_EQ(rows[0][6], "-922337203685477.5808");
  EXPECT_EQ(rows[0][7], "-12345678901234.5678");
  EXPECT_EQ(rows[0][8], "plain");
  // Before 1899-12-30 the time of day is added in magnitude (1899-12-29 06:00 is -1.25); both
  // readers decode such values naively, so the stored double is checked through the engine below.
  EXPECT_EQ(rows[0][10]["hex"], "00ff0010");
  EXPECT_EQ(rows[0][11], "short memo");
  EXPECT_EQ(rows[0][12]["hex"], "000102");
  // Written in upper case with braces, printed in lower case without them: only the notation
  // differs, the sixteen bytes are the same.
  EXPECT_EQ(rows[0][13], "6f9619ff-8b86-d011-b42d-00c04fc964ff");

  EXPECT_EQ(rows[1][1], false);
  EXPECT_EQ(rows[1][6], "922337203685477.5807");
  EXPECT_EQ(rows[1][7], "99999999999999.9999");
  EXPECT_EQ(rows[1][8], "Grüße, ½ × ÿ");
  EXPECT_EQ(rows[1][9], "9999-12-31T23:59:59.000Z");
  // A zero-length memo must stay distinct from NULL, which the next line expects for the GUID.
  EXPECT_EQ(rows[1][11], "");
  EXPECT_TRUE(rows[1][13].is_null());

  // Starts at 1 because `id` is the one column this row was given.
  for (size_t c = 1; c < rows[2].size(); ++c) {
    if (c == 1) {
      EXPECT_EQ(rows[2][c], false);  // a Boolean is never NULL
    } else {
      EXPECT_TRUE(rows[2][c].is_null()) << "column " << c;
    }
  }
  EXPECT_EQ(rows[3][8], "");
  EXPECT_EQ(rows[3][9], "2040-02-29T12:34:56.000Z");
  EXPECT_EQ(rows[4][8], "Ωμέγα ✓ 😀 汉字");
  EXPECT_EQ(rows[4][11], "emoji 😀 and 汉字 in a memo");
  EXPECT_EQ(rows[5][8], "'quoted' text");
  // A time without a date falls on day zero, 1899-12-30.
  EXPECT_EQ(rows[5][9], "1899-12-30T12:00:00.000Z");
  EXPECT_EQ(rows[6][9], "1800-01-01T00:00:00.000Z");

  // The engine reads back the stored dates exactly.
  {
    auto file = FilePageFile::Open(path_);
    ASSERT_TRUE(file.ok());
    auto engine = Engine::Open(std::move(file).value(), path_);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    auto stored = (*engine)->ReadRows("all_types");
    ASSERT_TRUE(stored.ok());
    // Plain equality is enough because -1.25 has an exact binary form. Ordinary arithmetic, -1 +
    // 0.25, would have stored -0.75 instead.
    EXPECT_EQ(std::get<DateTimeValue>((*stored)[0][9]).days, -1.25);
    // For a negative day number ceil strips the time: the day is -304324 and the distance to it,
    // 9.5/24 or about 0.396, is 09:30. Doubles of this size lie about 6e-11 apart, so the
    // tolerance of 1e-9 days leaves room for rounding.
    double d1066 = std::get<DateTimeValue>((*stored)[4][9]).days;
    EXPECT_EQ(std::ceil(d1066), -304324.0);  // 1066-10-14
    EXPECT_NEAR(std::ceil(d1066) - d1066, 9.5 / 24, 1e-9);
    ASSERT_TRUE((*engine)->Close().ok());
  }

  // mdbtools agrees on the texts and numbers (it decodes UCS-2, so no emoji there).
  auto exported = MdbExport(path_, "all_types");
  // The first exported row is the header, hence 8 for 7 stored rows, and rows[n] is the row with
  // id n.
  ASSERT_EQ(exported.rows.size(), 8u) << exported.command.err;
  EXPECT_EQ(exported.rows[2][8], "Grüße, ½ × ÿ");
  EXPECT_EQ(exported.rows[1][2], "255");
  EXPECT_EQ(exported.rows[1][3], "-32768");
  EXPECT_EQ(exported.rows[3][0], "3");
  // The export marks NULL as \N, which keeps it apart from an empty string.
  EXPECT_EQ(exported.rows[3][8], "\\N");
  EXPECT_EQ(MdbCount(path_, "all_types"), 7);
}

// Rows of a table of Yes/No columns only hold no more than their column count and mask; they
// are padded so another engine can rewrite them in place (jetcheck updates rows through
// Jackcess), and the flags read back unchanged.
TEST_F(RoundTrip, RowsOfYesNoColumnsOnlyCanBeRewrittenByAnotherEngine) {
  // The first two rows mirror each other, so swapped columns or inverted flags would show.
  Run({
      "CREATE TABLE `flags` (`a` BIT, `b` BIT)",
      "INSERT INTO `flags` VALUES (true, false)",
      "INSERT INTO `flags` VALUES (false, true)",
      "INSERT INTO `flags` VALUES (true, true)",
  });
  EXPECT_TRUE(CheckWithReaders(path_, {"flags"}).empty());
  nlohmann::json rows = Rows("flags");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], nlohmann::json::array({true, false}));
  EXPECT_EQ(rows[1], nlohmann::json::array({false, true}));
  EXPECT_EQ(rows[2], nlohmann::json::array({true, true}));
}

TEST_F(RoundTrip, LongValuesInlineSingleAndChainedReadBackWhole) {
  std::string big_text;
  // The running number makes each line different, so a piece that is lost, repeated or out of
  // order changes the text.
  for (int i = 0; big_text.size() < 70000; ++i) big_text += "line " + std::to_string(i) + " ÄÖÜ\n";
  std::string wide_text(3000, 'x');
  for (size_t i = 0; i < wide_text.size(); i += 7) wide_text[i] = 'y';
  // In UTF-16 this is one unit plus a surrogate pair, 9,000 units in all, so a pair split between
  // two pieces and not joined again would show.
  std::string unicode_memo;
  for (int i = 0; i < 3000; ++i) unicode_memo += "ж😀";
  std::string binary_hex;
  std::string binary;
  for (int i = 0; i < 20000; ++i) {
    binary.push_back(static_cast<char>(i % 256));
  }
  static const char* kHex = "0123456789ABCDEF";
  // The bytes are taken as unsigned because a negative char would give a negative index into kHex.
  // 0xAB, for example, gives "A" from the high half and "B" from the low one.
  for (unsigned char c : binary) {
    binary_hex += kHex[c >> 4];
    binary_hex += kHex[c & 15];
  }
  // Two hex digits make a byte, so row 1 holds 20,000 binary bytes and the 8,144 digits of row 4
  // hold 4,072. The memo and the binary value vary separately, and each is NULL once.
  Run({
      "CREATE TABLE `lv` (`id` LONG, `memo` MEMO, `ole` OLEOBJECT)",
      "INSERT INTO `lv` VALUES (1, '" + big_text + "', 0x" + binary_hex + ")",
      "INSERT INTO `lv` VALUES (2, '" + wide_text + "', 0x00)",
      "INSERT INTO `lv` VALUES (3, '" + unicode_memo + "', NULL)",
      "INSERT INTO `lv` VALUES (4, NULL, 0x" + binary_hex.substr(0, 8144) + ")",
  });
  EXPECT_TRUE(CheckWithReaders(path_, {"lv"}).empty());
  nlohmann::json rows = Rows("lv");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1].get<std::string>(), big_text);
  // The reader prints hex in lower case, so the expected digits are folded before comparing.
  std::string lower_hex = binary_hex;
  for (char& c : lower_hex) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(rows[0][2]["hex"].get<std::string>(), lower_hex);
  EXPECT_EQ(rows[1][1].get<std::string>(), wide_text);
  // A single zero byte must come back as one byte, not as an empty value.
  EXPECT_EQ(rows[1][2]["hex"], "00");
  EXPECT_EQ(rows[2][1].get<std::string>(), unicode_memo);
  EXPECT_TRUE(rows[3][1].is_null());
  EXPECT_EQ(rows[3][2]["hex"].get<std::string>(), lower_hex.substr(0, 8144));
}

}  // namespace
}  // namespace rowvane::target
