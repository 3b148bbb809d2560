// A conversion cut off in the middle of a table: the source server killed under the converter,
// and the converter itself killed with SIGKILL. Either way the destination must stay a file the
// independent readers open, holding exactly the rows that were completed, with their values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/resilience/resilience_support.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The rows of the long table: id n has the label "row-<n>-" followed by `pad` letters y and the
// amount n / 2. Long labels make the table larger than what the server can push into socket
// buffers ahead of the reader, so a kill lands while rows are still to come.
std::string FillBig(const std::string& table, int rows, int pad) {
  return "CREATE TABLE " + table + " (id INT PRIMARY KEY, label VARCHAR(250), amount DOUBLE);"
         "INSERT INTO " + table + " SELECT seq, CONCAT('row-', seq, '-', REPEAT('y', " +
         std::to_string(pad) + ")), seq / 2 FROM seq_1_to_" + std::to_string(rows);
}

// Checks that `table` of `path` holds the rows 1..n of FillBig, for one n seen by every reader
// up to the one statement that may have been in flight when the process died (its row can be on
// its page before the table's row count says so). Returns the smallest count a reader gave.
int64_t ExpectIntactPrefix(const std::string& path, const std::string& table, int pad) {
  const long counted = MdbCount(path, table);
  const ExportResult exported = MdbExport(path, table);
  EXPECT_EQ(exported.command.exit_code, 0) << exported.command.err;
  const nlohmann::json dump = MdbReaderDump(path, {table});
  EXPECT_FALSE(dump.contains("error")) << dump.dump().substr(0, 500);
  if (exported.rows.empty() || dump.contains("error")) return -1;

  const int64_t exported_rows = static_cast<int64_t>(exported.rows.size()) - 1;
  const int64_t reader_rows = static_cast<int64_t>(dump["data"][table]["rows"].size());
  const int64_t reader_count = dump["data"][table]["rowCount"].get<int64_t>();
  const std::vector<int64_t> counts = {counted, exported_rows, reader_rows, reader_count};
  const int64_t low = *std::min_element(counts.begin(), counts.end());
  const int64_t high = *std::max_element(counts.begin(), counts.end());
  EXPECT_LE(high - low, 1) << "mdb-count " << counted << ", mdb-export " << exported_rows
                           << ", mdb-reader " << reader_rows << "/" << reader_count;

  // Values, by mdb-export (in page order, which is insertion order here) and by mdb-reader.
  const std::string padding(static_cast<size_t>(pad), 'y');
  std::vector<bool> seen(static_cast<size_t>(exported_rows) + 1, false);
  for (size_t r = 1; r < exported.rows.size(); ++r) {
    const std::vector<std::string>& row = exported.rows[r];
    const long id = row.empty() ? 0 : std::strtol(row[0].c_str(), nullptr, 10);
    if (row.size() != 3u || id < 1 || id > exported_rows) {
      ADD_FAILURE() << "row " << r << " is not a row of the table: " << row.size() << " fields";
      continue;
    }
    EXPECT_FALSE(seen[static_cast<size_t>(id)]) << "id " << id << " twice";
    seen[static_cast<size_t>(id)] = true;
    EXPECT_EQ(row[1], "row-" + std::to_string(id) + "-" + padding) << "id " << id;
    EXPECT_EQ(std::strtod(row[2].c_str(), nullptr), id / 2.0) << "id " << id;
  }
  for (const nlohmann::json& row : dump["data"][table]["rows"]) {
    const int64_t id = row[0].get<int64_t>();
    EXPECT_EQ(row[1], "row-" + std::to_string(id) + "-" + padding);
    EXPECT_EQ(row[2].get<double>(), id / 2.0);
  }
  return low;
}

class InterruptionTest : public ResilienceTest {
 protected:
  InterruptionTest() : ResilienceTest("rowvane-resilience-") {}

  static std::vector<std::string> Login(const LiveServerAddress& a) {
    return {"-h", a.host, "-P", std::to_string(a.port), "-u", a.user, "--password=" + a.password};
  }
};

TEST_F(InterruptionTest, SourceServerKilledMidTableEndsTheJobWithAnHonestReport) {
  if (std::getenv("ROWVANE_TEST_MARIADB_SCRIPT") == nullptr) {
    GTEST_SKIP() << "ROWVANE_TEST_MARIADB_SCRIPT is not set (scripts/test sets it)";
  }
  // A server of its own, since this one dies.
  ExtraServer server;
  ASSERT_TRUE(server.Start({"--ports", "3360-3379"}));
  LiveConnection source;
  ASSERT_TRUE(source.Open(server.address()));
  constexpr int kPad = 200;
  // About 66 MB of rows: far more than the server has sent by the time it dies, however fast
  // the rows before were copied.
  constexpr int kRows = 300000;
  ASSERT_TRUE(source.Execute(
      "CREATE DATABASE victim; USE victim;"
      "CREATE TABLE a_before (id INT PRIMARY KEY, name VARCHAR(20));"
      "INSERT INTO a_before VALUES (1, 'one'), (2, 'two');" +
      FillBig("big", kRows, kPad) + ";"
      "CREATE TABLE c_after (id INT PRIMARY KEY); INSERT INTO c_after VALUES (1)"));
  const std::vector<LiveRow> pid_file = source.Query("SELECT @@pid_file");
  ASSERT_EQ(pid_file.size(), 1u);
  std::ifstream pid_text(*pid_file[0][0]);
  pid_t server_pid = 0;
  pid_text >> server_pid;
  ASSERT_GT(server_pid, 0) << "no pid in " << *pid_file[0][0];

  const std::string out = (dir_ / "victim.mdb").string();
  std::vector<std::string> args = Login(server.address());
  for (const char* a : {"--json", "-o"}) args.push_back(a);
  args.push_back(out);
  args.push_back("victim");
  int64_t shown_at_kill = 0;
  const ConvertRun run = RunConvertOnTerminal(
      ROWVANE_CONVERT_PATH, args, [&](pid_t, const std::string& err) {
        // The first row has arrived: the table's rows are streaming.
        const std::optional<int64_t> shown = RowsShown(err, "big");
        if (!shown || *shown < 1) return false;
        shown_at_kill = *shown;
        return ::kill(server_pid, SIGKILL) == 0;
      });
  ASSERT_FALSE(run.timed_out) << run.err;
  ASSERT_GT(shown_at_kill, 0) << "the progress bar never showed rows of big: " << run.err;
  EXPECT_EQ(run.exit_code, 1) << run.err;  // finished with losses

  const nlohmann::json summary = SummaryOf(run);
  ASSERT_EQ(summary["tables"].size(), 3u) << summary.dump(2);
  EXPECT_EQ(summary["status"], "losses");
  // The server lists the tables by name: a_before, big, c_after.
  EXPECT_EQ(summary["tables"][0]["name"], "a_before");
  EXPECT_EQ(summary["tables"][0]["complete"], true);
  const nlohmann::json& big = summary["tables"][1];
  ASSERT_EQ(big["name"], "big");
  EXPECT_EQ(big["read_failed"], true);
  EXPECT_NE(big["read_error"], "");
  const int64_t arrived = big["rows_inserted"].get<int64_t>();
  EXPECT_GE(arrived, shown_at_kill);
  EXPECT_LT(arrived, kRows);
  EXPECT_EQ(big["rows_rejected"], 0);
  // The report names the table and how many of its rows were read before the failure.
  EXPECT_THAT(run.err, HasSubstr("big: reading its rows from the server failed after " +
                                 std::to_string(big["rows_read"].get<int64_t>()) + " rows"));
  // The table after it could not be read at all and is said to be missing, not passed over.
  EXPECT_EQ(summary["tables"][2]["name"], "c_after");
  EXPECT_EQ(summary["tables"][2]["complete"], false);
  EXPECT_THAT(run.err, HasSubstr("c_after"));

  // The file was closed properly: every reader opens it and sees what the report says.
  std::vector<std::string> created;
  for (const nlohmann::json& t : summary["tables"]) {
    if (t["created"].get<bool>()) created.push_back(t["name"]);
  }
  EXPECT_THAT(CheckWithReaders(out, created), IsEmpty());
  EXPECT_EQ(MdbCount(out, "big"), arrived);
  EXPECT_EQ(ExpectIntactPrefix(out, "big", kPad), arrived);
}

TEST_F(InterruptionTest, ConverterKilledMidTableLeavesEveryCompletedRow) {
  constexpr int kPad = 20;
  ASSERT_TRUE(connection_.Execute(
      "USE " + QuoteIdentifier(scratch_->name()) + ";"
      "CREATE TABLE a_done (id INT PRIMARY KEY, word VARCHAR(10), UNIQUE KEY by_word (word));"
      "INSERT INTO a_done VALUES (1, 'alpha'), (2, 'beta');" +
      FillBig("big", 300000, kPad)));
  const std::string out = (dir_ / "killed.mdb").string();
  std::vector<std::string> args = Login(address_);
  for (const char* a : {"-o"}) args.push_back(a);
  args.push_back(out);
  args.push_back(scratch_->name());
  int64_t shown_at_kill = 0;
  const ConvertRun run = RunConvertOnTerminal(
      ROWVANE_CONVERT_PATH, args, [&](pid_t pid, const std::string& err) {
        const std::optional<int64_t> shown = RowsShown(err, "big");
        if (!shown || *shown < 3000) return false;
        shown_at_kill = *shown;
        return ::kill(pid, SIGKILL) == 0;
      });
  ASSERT_FALSE(run.timed_out) << run.err;
  ASSERT_GT(shown_at_kill, 0) << "the progress bar never showed rows of big: " << run.err;
  ASSERT_EQ(run.signal, SIGKILL) << "the converter ended by itself first: " << run.err;

  // No close ran: the file holds what every finished statement wrote, and nothing half-done
  // that a reader trips over.
  EXPECT_EQ(MdbVer(out), "JET4");
  const std::vector<std::string> tables = MdbTables(out);
  EXPECT_THAT(tables, ::testing::UnorderedElementsAre("a_done", "big"));
  EXPECT_EQ(MdbSchema(out).exit_code, 0);
  EXPECT_EQ(MdbCount(out, "a_done"), 2);
  EXPECT_GE(ExpectIntactPrefix(out, "big", kPad), shown_at_kill);

  // The table finished before the kill is complete, its indexes included: jetcheck validates
  // them and finds its rows by key. Only the table cut off may lack index entries.
  const CommandResult checked = JetCheck(out, /*write=*/false);
  EXPECT_NE(checked.exit_code, -1) << checked.err;
  bool any_failure = false;
  std::istringstream lines(checked.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FAIL ", 0) != 0) continue;
    any_failure = true;
    EXPECT_THAT(line, HasSubstr("/big")) << "a failure outside the table cut off";
    EXPECT_THAT(line, ::testing::Not(HasSubstr("a_done")));
  }
  if (checked.exit_code != 0) {
    EXPECT_TRUE(any_failure) << checked.out.substr(0, 2000) << checked.err;
  }
}

}  // namespace
}  // namespace rowvane::testing
