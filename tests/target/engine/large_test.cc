// Big loads read back whole by the independent readers: a 100 000-row table with a primary key,
// and long values at the size limit the readers can take.
#include <gtest/gtest.h>

#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using testing::ScratchDir;

// Loads data through SQL statements, closes the database, and then has separate reader programs
// examine the finished file. Closing comes before any reading, since the readers open the file by
// its path. Expected values are not stored but computed again from the same formulas that produced
// the inserts, so a change to a formula must be made on both sides. Both tests use a scratch
// directory and skip themselves when the readers are not available.
TEST(Large, HundredThousandRowsReadBackWhole) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string path = dir.File("big.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  TargetDatabase db;
  ASSERT_TRUE(db.Open(path).ok());
  ASSERT_TRUE(db.Execute("CREATE TABLE `big` (`id` LONG, `name` TEXT(40), `amount` DOUBLE, `note` MEMO, "
                         "PRIMARY KEY (`id`))")
                  .ok());
  const int kRows = 100000;
  for (int i = 0; i < kRows; ++i) {
    int id = static_cast<int>((int64_t{i} * 48271) % kRows);  // every id once, not in order
    std::string note = i % 1000 == 0 ? std::string(5000 + i % 7, 'n') : (i % 3 ? "short" : "NULL");
    std::string sql = "INSERT INTO `big` VALUES (" + std::to_string(id) + ", 'Name ñ " + std::to_string(id) + "', " +
                      std::to_string(id) + ".5, " + (note == "NULL" ? note : "'" + note + "'") + ")";
    Status s = db.Execute(sql);
    ASSERT_TRUE(s.ok()) << sql.substr(0, 100) << " -> " << s.ToString();
  }
  ASSERT_TRUE(db.Close().ok());

  EXPECT_TRUE(rowvane::testing::CheckWithReaders(path, {"big"}).empty());
  EXPECT_EQ(rowvane::testing::MdbCount(path, "big"), kRows);
  auto dump = rowvane::testing::MdbReaderDump(path, {"big"});
  ASSERT_FALSE(dump.contains("error"));
  auto& rows = dump["data"]["big"]["rows"];
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  std::vector<bool> seen(kRows, false);
  for (int i = 0; i < kRows; ++i) {
    int id = rows[i][0].get<int>();
    ASSERT_EQ(id, static_cast<int>((int64_t{i} * 48271) % kRows)) << "row " << i;
    seen[id] = true;
    ASSERT_EQ(rows[i][1], "Name ñ " + std::to_string(id));
    ASSERT_EQ(rows[i][2].get<double>(), id + 0.5);
    if (i % 1000 == 0) {
      ASSERT_EQ(rows[i][3].get<std::string>().size(), static_cast<size_t>(5000 + i % 7));
    } else if (i % 3 == 0) {
      ASSERT_TRUE(rows[i][3].is_null());
    }
  }
  auto report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
}

TEST(Large, LongValuesUpTo16MegabytesAndNoLarger) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string path = dir.File("lv.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  TargetDatabase db;
  ASSERT_TRUE(db.Open(path).ok());
  ASSERT_TRUE(db.Execute("CREATE TABLE `lv` (`id` LONG, `blob` LONGBINARY, `memo` MEMO)").ok());
  // 16777215 bytes, one less than 16 MB.
  const size_t kLargest = (16u << 20) - 1;
  std::string hex;
  hex.reserve(2 * kLargest + 64);
  static const char* kDigits = "0123456789abcdef";
  for (size_t i = 0; i < kLargest; ++i) {
    // Neighbouring bytes differ by 16 or 17 (0, 16, 32, 49 and so on), so lost or shifted bytes
    // show up in the comparison, which a constant fill would hide.
    unsigned char c = static_cast<unsigned char>((i * 131) >> 3);
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  ASSERT_TRUE(db.Execute("INSERT INTO `lv` VALUES (1, 0x" + hex + ", NULL)").ok());
  // Four more hex digits are two more bytes, 16777217 in all, which is past 16 MB.
  Status s = db.Execute("INSERT INTO `lv` VALUES (2, 0x" + hex + "0000, NULL)");
  EXPECT_EQ(s.code(), StatusCode::kLimitExceeded) << s.ToString();
  EXPECT_NE(s.message().find("16 MB"), std::string::npos);
  std::string memo(3u << 20, 'z');  // 6 MB as UTF-16: too long to compress
  ASSERT_TRUE(db.Execute("INSERT INTO `lv` VALUES (3, NULL, '" + memo + "')").ok());
  ASSERT_TRUE(db.Close().ok());
  auto dump = rowvane::testing::MdbReaderDump(path, {"lv"});
  ASSERT_FALSE(dump.contains("error"));
  auto& rows = dump["data"]["lv"]["rows"];
  // The refused insert must leave no row behind, so the second row read back is the one with id 3.
  ASSERT_EQ(rows.size(), 2u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of over 33 million
  // digits. The reader's hex has to be lower case like the digits used above.
  EXPECT_TRUE(rows[0][1]["hex"].get<std::string>() == hex);
  EXPECT_EQ(rows[1][2].get<std::string>().size(), memo.size());
  EXPECT_EQ(rowvane::testing::MdbCount(path, "lv"), 2);
}

}  // namespace
}  // namespace rowvane::target
