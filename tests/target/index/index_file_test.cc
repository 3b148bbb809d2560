// Indexes in real files: tables with keys of every indexable type written through the engine's
// SQL session, key rules enforced, and every index of the closed file (also after reopening and
// adding rows) found consistent by the independent checker.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "target/target_database.h"
#include "tests/support/index_checker.h"

namespace rowvane::target {
namespace {

class ScratchFile {
 public:
  ScratchFile() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("rowvane_index_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path() const { return (dir_ / "keys.mdb").string(); }

 private:
  std::filesystem::path dir_;
};

// Runs `sql`, expecting success.
void Exec(TargetDatabase& db, const std::string& sql) {
  const Status status = db.Execute(sql);
  ASSERT_TRUE(status.ok()) << sql << "\n" << status.ToString();
}

std::string Row(int i) {
  const int id = (i * 7919) % 3000 - 1500;  // every value once, in scattered order
  const std::string name =
      i % 97 == 0 ? "NULL" : "'Name " + std::to_string(i) + (i % 3 ? " M\xC3\xBCller'" : "'");
  const std::string amount = i % 5 == 0 ? "NULL" : std::to_string((i % 1000) * 1.25 - 300);
  const std::string day = "'19" + std::to_string(10 + i % 90) + "-02-0" +
                          std::to_string(1 + i % 9) + " 10:00:0" + std::to_string(i % 10) + "'";
  return "INSERT INTO `t1` VALUES (" + std::to_string(id) + ", " + name + ", " + amount + ", " +
         day + ", 'memo " + std::to_string(i % 50) + "', " + (i % 2 ? "TRUE" : "FALSE") + ", " +
         std::to_string(i % 256) + ", '" + std::to_string(i % 77) + ".25', '" +
         std::to_string(i % 300 - 150) + ".5', 0x" + std::string(2 * (i % 4 + 1), 'A') + "0" +
         std::to_string(i % 10) + ")";
}

TEST(IndexFileTest, EveryIndexOfAWrittenFileIsConsistent) {
  ScratchFile file;
  ASSERT_TRUE(CreateDatabaseFile(file.path()).ok());
  {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(file.path()).ok());
    Exec(db,
         "CREATE TABLE `t1` (`id` INTEGER, `name` VARCHAR(100), `amount` DOUBLE, `d` DATETIME, "
         "`memo` LONGTEXT, `flag` BIT, `small` BYTE, `money` CURRENCY, `dec` DECIMAL(10,2), "
         "`bin` VARBINARY(20), PRIMARY KEY (\"id\"), UNIQUE (\"name\"))");
    Exec(db, "CREATE INDEX am_ind ON [t1] (amount DESC)");
    Exec(db, "CREATE INDEX d_ind ON [t1] (d, name DESC)");
    Exec(db, "CREATE INDEX m_ind ON [t1] (memo)");
    Exec(db, "CREATE INDEX f_ind ON [t1] (flag, small)");
    Exec(db, "CREATE INDEX c_ind ON [t1] (money, dec, bin)");
    Exec(db, "CREATE TABLE `t2` (`a` INTEGER, `b` TEXT(50), PRIMARY KEY (\"a\", \"b\"))");
    for (int i = 0; i < 3000; ++i) Exec(db, Row(i));
    for (int i = 0; i < 300; ++i) {
      Exec(db, "INSERT INTO `t2` VALUES (" + std::to_string(i % 10) + ", 'b" + std::to_string(i) +
                   "')");
    }

    // Rejected: an existing key, NULL in the primary key, a unique text that differs only in
    // case and trailing spaces. Each changes nothing.
    const char* rejected[] = {
        "INSERT INTO `t1` (`id`, `name`) VALUES (0, 'fresh')",
        "INSERT INTO `t1` (`id`, `name`) VALUES (NULL, 'fresh')",
        "INSERT INTO `t1` (`id`, `name`) VALUES (5000, 'NAME 1 m\xC3\xBCller  ')",
        "INSERT INTO `t2` VALUES (3, 'B3')",
    };
    for (const char* sql : rejected) {
      SCOPED_TRACE(sql);
      EXPECT_FALSE(db.Execute(sql).ok());
    }
    // Several all-NULL keys in a unique index are fine, as in Access.
    Exec(db, "INSERT INTO `t1` (`id`) VALUES (5001)");
    Exec(db, "INSERT INTO `t1` (`id`) VALUES (5002)");
    ASSERT_TRUE(db.Close().ok());
    EXPECT_TRUE(db.declined_indexes().empty());
  }
  testing::IndexCheckReport report = testing::CheckIndexes(file.path());
  EXPECT_TRUE(report.ok()) << report.Summary();
  EXPECT_EQ(report.tables, 6u);  // four system tables, t1, t2
  EXPECT_EQ(report.indexes, 7u + 7u + 1u);
  EXPECT_GE(report.entries, 7u * 3002 + 300);

  // Reopened: the existing entries still decide uniqueness, and new rows join the trees.
  {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(file.path()).ok());
    EXPECT_FALSE(db.Execute("INSERT INTO `t1` (`id`) VALUES (-1500)").ok());
    EXPECT_FALSE(db.Execute("INSERT INTO `t1` (`id`, `name`) VALUES (6000, 'name 3')").ok());
    Exec(db, "INSERT INTO `t1` (`id`, `name`, `amount`) VALUES (6001, 'Later', 1.5)");
    Exec(db, "INSERT INTO `t2` VALUES (11, 'x')");
    ASSERT_TRUE(db.Close().ok());
  }
  report = testing::CheckIndexes(file.path());
  EXPECT_TRUE(report.ok()) << report.Summary();
}

}  // namespace
}  // namespace rowvane::target
