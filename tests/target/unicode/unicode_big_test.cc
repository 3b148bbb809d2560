// A 100 000-row table whose unique key is Unicode text in many scripts, written through the SQL
// session in an order unlike the key order, read back by both readers and its indexes checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

constexpr int kRows = 100000;

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Row i's key: a word of one script, an ideograph that scatters the key order, and i itself,
// which keeps keys distinct under the sort order.
std::string KeyOf(int i) {
  static const char* const kWords[] = {"Ключ", "Κλειδί", "キー", "かぎ",
                                       "열쇠", "مفتاح",  "מפתח", "😀key"};
  return std::string(kWords[i % 8]) + " " + Utf8(0x4E00 + (i * 7919) % 20000) + " " +
         std::to_string(i);
}

TEST(UnicodeBigTable, HundredThousandRowsWithAUniqueUnicodeKey) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  testing::ScratchDir dir;
  const std::string path = dir.File("big.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(path).ok());
    ASSERT_TRUE(db.Execute("CREATE TABLE `大表 Большая` (`id` LONG, `ключ` TEXT(100) NOT NULL, "
                           "PRIMARY KEY (`id`), CONSTRAINT `ключ уникальный` UNIQUE (`ключ`))")
                    .ok());
    for (int i = 0; i < kRows; ++i) {
      Status s = db.Execute("INSERT INTO `大表 Большая` VALUES (" + std::to_string(i) + ", '" +
                            KeyOf(i) + "')");
      ASSERT_TRUE(s.ok()) << i << ": " << s.ToString();
    }
    // The same key in upper case is a duplicate; the table is unchanged.
    Status dup = db.Execute("INSERT INTO `大表 Большая` VALUES (-1, 'КЛЮЧ " +
                            Utf8(0x4E00 + (8 * 7919) % 20000) + " 8')");
    EXPECT_EQ(dup.code(), StatusCode::kConstraint) << dup.ToString();
    ASSERT_TRUE(db.Close().ok());
    EXPECT_TRUE(db.declined_indexes().empty());
  }

  EXPECT_EQ(rowvane::testing::MdbCount(path, "大表 Большая"), kRows);
  nlohmann::json dump = rowvane::testing::MdbReaderDump(path);
  ASSERT_FALSE(dump.contains("error")) << dump.dump().substr(0, 2000);
  const nlohmann::json& data = dump["data"]["大表 Большая"];
  EXPECT_EQ(data["rowCount"], kRows);
  const nlohmann::json& rows = data["rows"];
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  // Every id once, each with its own key.
  std::vector<bool> seen(kRows, false);
  for (const auto& row : rows) {
    const int id = row[0].get<int>();
    ASSERT_TRUE(id >= 0 && id < kRows && !seen[id]) << id;
    seen[id] = true;
    ASSERT_EQ(row[1], KeyOf(id));
  }
  rowvane::testing::IndexCheckReport report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
}

}  // namespace
}  // namespace rowvane::target
