// Destinations that cannot take the file: a read-only folder, a folder where the file should
// be, a file where a folder should be, a place no one can write, and a disk that fills up
// during the copy. Each ends with a clear error and a clean exit, never a crash, and leaves no
// file behind that the readers cannot open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/resilience/resilience_support.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DestinationTest : public ResilienceTest {
 protected:
  DestinationTest() : ResilienceTest("rowvane-destination-") {}
  void SetUp() override {
    ResilienceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(connection_.Execute(
        "USE " + QuoteIdentifier(scratch_->name()) + ";"
        "CREATE TABLE small (id INT PRIMARY KEY, word VARCHAR(20));"
        "INSERT INTO small VALUES (1, 'one'), (2, 'two')"));
  }

  ConvertRun Convert(const std::string& destination, bool force) {
    std::vector<std::string> args = {"-h", address_.host, "-P", std::to_string(address_.port),
                                     "-u", address_.user, "--password=" + address_.password,
                                     "--json", "-o", destination};
    if (force) args.push_back("--force");
    args.push_back(scratch_->name());
    return RunConvertOnTerminal(ROWVANE_CONVERT_PATH, args, {}, std::chrono::seconds(60));
  }
};

// Destinations the file system refuses before a single page is written.
TEST_F(DestinationTest, UnusableDestinationsFailCleanlyAndTouchNothing) {
  // A folder standing where the file should be, with something of the user's in it.
  const fs::path folder = dir_ / "folder.mdb";
  fs::create_directories(folder);
  std::ofstream(folder / "keep.txt") << "the user's file";
  // A plain file standing where a folder of the path should be.
  const fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain) << "not a folder";

  struct Case {
    const char* what;
    std::string destination;
    bool force;
    const char* engine_says;  // in the JSON's create_error, or empty when the job stops earlier
  };
  std::vector<Case> cases = {
      {"a folder as the destination", folder.string(), false, ""},
      {"a folder as the destination, --force", folder.string(), true, ""},
      {"a file in place of a folder", (plain / "out.mdb").string(), true, "Could not find file"},
      {"a place under /proc", "/proc/rowvane-" + UniqueName() + ".mdb", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvertRun run = Convert(c.destination, c.force);
    ASSERT_FALSE(run.timed_out) << run.err;
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, 4) << run.err;
    const nlohmann::json summary = SummaryOf(run);
    EXPECT_EQ(summary.value("status", ""), "destination") << run.out;
    EXPECT_EQ(summary.value("rows_copied", 0), 0);
    // Something in words on the terminal, and the engine's own reason where it has one.
    EXPECT_THAT(run.err, HasSubstr("rowvane-convert: "));
    if (*c.engine_says != '\0') {
      EXPECT_THAT(summary.value("create_error", "") + run.err, HasSubstr(c.engine_says));
    }
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Slurp(folder / "keep.txt"), "the user's file");
  EXPECT_EQ(Slurp(plain), "not a folder");
}

// A folder nobody may write to. Permission bits do not stop root (as CI runs), so for root the
// folder is a read-only memory file system instead; where mounting is not allowed either, the
// test is skipped and says why.
TEST_F(DestinationTest, ReadOnlyFolderFailsCleanly) {
  const fs::path read_only = dir_ / "read-only";
  std::optional<ScratchMount> mount;
  if (::geteuid() == 0) {
    mount.emplace(read_only.string(), "1m", /*read_only=*/true);
    if (!mount->ok()) GTEST_SKIP() << mount->why();
  } else {
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const ConvertRun run = Convert((read_only / "out.mdb").string(), /*force=*/true);
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.exit_code, 4) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  EXPECT_EQ(summary.value("status", ""), "destination") << run.out;
  EXPECT_THAT(summary.value("create_error", "") + run.err,
              AnyOf(HasSubstr("Read-only file system"), HasSubstr("Permission denied")));
  EXPECT_TRUE(fs::is_empty(read_only));
}

// The disk fills up in the middle of the copy: the statement that finds no room is refused
// before it changes anything, so the rows that arrived keep their place in the indexes; the
// close still finishes the file in the room the engine reserved for it, and the report names
// the table that was cut short and why.
TEST_F(DestinationTest, DiskFullCutsTheTableShortAndLeavesAFileWhoseIndexesMatchItsRows) {
  ScratchMount disk((dir_ / "small-disk").string(), "1m", /*read_only=*/false);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE filler (id INT PRIMARY KEY, label VARCHAR(200), UNIQUE KEY by_label (label));"
      "INSERT INTO filler SELECT seq, CONCAT('row ', seq, ' ', REPEAT('z', 150)) "
      "FROM seq_1_to_20000;"
      "CREATE TABLE last_one (id INT PRIMARY KEY); INSERT INTO last_one VALUES (1)"));
  const std::string out = disk.folder() + "/full.mdb";
  const ConvertRun run = Convert(out, /*force=*/false);
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.exit_code, 1) << run.err;  // finished with losses
  const nlohmann::json summary = SummaryOf(run);
  EXPECT_EQ(summary.value("success", true), false);
  EXPECT_EQ(summary.value("close_error", "?"), "") << "the file was finished";
  int64_t filler_rows = -1;
  std::vector<std::string> created;
  for (const nlohmann::json& t : summary.value("tables", nlohmann::json::array())) {
    if (t["created"].get<bool>()) created.push_back(t["name"]);
    if (t["name"] == "filler") {
      filler_rows = t["rows_inserted"].get<int64_t>();
      EXPECT_GT(t["rows_rejected"].get<int64_t>(), 0) << t.dump();
      ASSERT_FALSE(t["insert_errors"].empty()) << t.dump();
      EXPECT_THAT(t["insert_errors"][0].get<std::string>(), HasSubstr("No space left on device"));
    }
  }
  EXPECT_GT(filler_rows, 0);
  EXPECT_LT(filler_rows, 20000);
  // The report on the terminal says which table did not arrive in full (the progress lines
  // name every table; the report's own line is what counts).
  EXPECT_THAT(run.err, HasSubstr("\n- filler: " + std::to_string(20000 - filler_rows) +
                                 " of 20000 rows were not copied ("));

  // Every reader opens the file, and jetcheck finds each stored row through its indexes. The
  // small tables after it may still have found room; if so they are complete.
  EXPECT_THAT(created, ::testing::Contains("filler"));
  EXPECT_THAT(CheckWithReaders(out, created), IsEmpty());
  EXPECT_EQ(MdbCount(out, "filler"), filler_rows);
}

}  // namespace
}  // namespace rowvane::testing
