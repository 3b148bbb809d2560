// A relationship to a parent far larger than the memory an index keeps its keys in: a
// 1 000 000-row parent and a narrow child whose foreign key references rows all over it,
// converted with the faithful schema. The relationship must arrive (no row called an orphan
// whose parent row is there), and every reader must accept the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class LargeRelationshipLiveTest : public testing::LiveServerTest {
 protected:
  void SetUp() override {
    testing::LiveServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    if (!testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    dir_ = fs::temp_directory_path() / ("rowvane-large-" + testing::UniqueName());
    fs::create_directories(dir_);
    ASSERT_TRUE(connection_.Execute("USE " + testing::QuoteIdentifier(scratch_->name())));
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    testing::LiveServerTest::TearDown();
  }

  fs::path dir_;
};

TEST_F(LargeRelationshipLiveTest, AMillionRowParentKeepsItsRelationship) {
  // Generated on the server: the parent's keys in order (its index spills once past about
  // 400 000 keys), the child's spread over the whole parent, early keys and late ones.
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;"
      "INSERT INTO parent SELECT seq FROM seq_1_to_1000000;"
      "CREATE TABLE child (id INT NOT NULL PRIMARY KEY, parent_id INT NOT NULL,"
      " CONSTRAINT child_parent FOREIGN KEY (parent_id) REFERENCES parent (id)) ENGINE=InnoDB;"
      "INSERT INTO child SELECT seq, 1 + (seq * 7919) % 1000000 FROM seq_1_to_2000;"));
  const std::string out = (dir_ / "large.mdb").string();
  const testing::CommandResult run = testing::RunCommand(
      {ROWVANE_CONVERT_PATH, "-h", address_.host, "-P", std::to_string(address_.port), "-u",
       address_.user, "--password=" + address_.password, "--schema=faithful", "--json", "-o", out,
       scratch_->name()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(summary.is_discarded()) << run.out;
  EXPECT_THAT(summary.dump(), HasSubstr("child_parent")) << summary.dump(2);
  for (const auto& table : summary["tables"]) {
    EXPECT_TRUE(table["relationships_left_out"].empty()) << table.dump(2);
  }

  // The relationship as two readers list it, and every reader accepting the file.
  const testing::CommandResult schema = testing::RunCommand({"mdb-schema", out, "postgres"});
  EXPECT_THAT(schema.out, HasSubstr("FOREIGN KEY (\"parent_id\") REFERENCES \"parent\"(\"id\")"))
      << schema.out;
  const testing::CommandResult checked = testing::JetCheck(out, /*write=*/true);
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("child_parent: parent[id] -> child[parent_id] (enforced)"))
      << checked.out;
  EXPECT_EQ(testing::MdbCount(out, "parent"), 1000000);
  EXPECT_EQ(testing::MdbCount(out, "child"), 2000);
  const nlohmann::json dump = testing::MdbReaderDump(out, {"child"});
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  EXPECT_EQ(dump["data"]["child"]["rows"].size(), 2000u);
}

}  // namespace
}  // namespace rowvane::cli
