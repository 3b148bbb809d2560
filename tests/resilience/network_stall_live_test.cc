// The network under the converter fails: it stalls in the middle of a table, with and without
// the user stopping, and a stop on a table the server produces slowly. Nothing may wait for
// ever, a stop takes effect within seconds, and the file left behind is read back by every
// independent reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/resilience/resilience_support.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"
#include "tests/support/socket_relay.h"

namespace rowvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

class NetworkStallTest : public ResilienceTest {
 protected:
  NetworkStallTest() : ResilienceTest("rowvane-stall-") {}

  // a_before (2 rows), big (`rows` rows of about 230 bytes, more than socket buffers hold) and
  // c_after (1 row) in the scratch database.
  void FillTables(int rows) {
    ASSERT_TRUE(connection_.Execute(
        "USE " + QuoteIdentifier(scratch_->name()) +
        ";"
        "CREATE TABLE a_before (id INT PRIMARY KEY, name VARCHAR(20));"
        "INSERT INTO a_before VALUES (1, 'one'), (2, 'two');"
        "CREATE TABLE big (id INT PRIMARY KEY, label VARCHAR(250));"
        "INSERT INTO big SELECT seq, CONCAT('row-', seq, '-', REPEAT('y', 220)) FROM seq_1_to_" +
        std::to_string(rows) +
        ";"
        "CREATE TABLE c_after (id INT PRIMARY KEY); INSERT INTO c_after VALUES (1)"));
  }

  // The converter's arguments for a login through `port` into `out`.
  std::vector<std::string> Args(unsigned int port, const std::string& out,
                                std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"-h",
                                     "127.0.0.1",
                                     "-P",
                                     std::to_string(port),
                                     "-u",
                                     address_.user,
                                     "--password=" + address_.password,
                                     "--json",
                                     "-o",
                                     out};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(scratch_->name());
    return args;
  }
};

// The network stalls in the middle of a table and nobody intervenes: the read gives up after
// the read timeout, the table is reported as cut short, and the file is whole.
TEST_F(NetworkStallTest, StalledReadTimesOutAndTheFileIsWhole) {
  FillTables(200000);  // more than is in flight at the stall, as below
  SocketRelay relay(address_.port);
  ASSERT_TRUE(relay.ok());
  const std::string out = (dir_ / "timeout.mdb").string();
  Clock::time_point stalled{};
  const ConvertRun run = RunConvertOnTerminal(
      ROWVANE_CONVERT_PATH, Args(relay.port(), out, {"--read-timeout=2"}),
      [&](pid_t, const std::string& err) {
        const std::optional<int64_t> shown = RowsShown(err, "big");
        if (!shown || *shown < 1) return false;
        relay.Pause();
        stalled = Clock::now();
        return true;
      },
      std::chrono::seconds(60));
  ASSERT_FALSE(run.timed_out) << run.err;
  ASSERT_NE(stalled, Clock::time_point{})
      << "the progress bar never showed rows of big: " << run.err;
  EXPECT_LT(Clock::now() - stalled, std::chrono::seconds(20));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  ASSERT_GE(summary["tables"].size(), 2u) << summary.dump(2);
  const nlohmann::json& big = summary["tables"][1];
  ASSERT_EQ(big["name"], "big");
  EXPECT_EQ(big["read_failed"], true);
  EXPECT_GE(big["rows_inserted"].get<int64_t>(), 1);
  EXPECT_LT(big["rows_inserted"].get<int64_t>(), 200000);
  EXPECT_THAT(CheckWithReaders(out, {"a_before", "big"}), IsEmpty());
  EXPECT_EQ(MdbCount(out, "big"), big["rows_inserted"].get<int64_t>());
}

// Ctrl+C while the network is stalled: the stop cannot reach the server, so the blocked read is
// cut after the grace period; the job ends within seconds, creates no later table (there is no
// connection left to read it), says so, and closes a whole file.
TEST_F(NetworkStallTest, InterruptDuringAStallEndsWithinSeconds) {
  // About 47 MB of rows: more than the sockets and the relay hold in flight, so the stall comes
  // in the middle of the table however fast the rows before it were copied.
  FillTables(200000);
  SocketRelay relay(address_.port);
  ASSERT_TRUE(relay.ok());
  const std::string out = (dir_ / "stalled.mdb").string();
  Clock::time_point interrupted{};
  const ConvertRun run = RunConvertOnTerminal(
      ROWVANE_CONVERT_PATH, Args(relay.port(), out),
      [&](pid_t pid, const std::string& err) {
        // The first row has arrived: the table's rows are streaming.
        const std::optional<int64_t> shown = RowsShown(err, "big");
        if (!shown || *shown < 1) return false;
        relay.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the reader now waits
        interrupted = Clock::now();
        return ::kill(pid, SIGINT) == 0;
      },
      std::chrono::seconds(60));
  ASSERT_FALSE(run.timed_out) << run.err;
  ASSERT_NE(interrupted, Clock::time_point{}) << run.err;
  EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(8));
  EXPECT_EQ(run.exit_code, 5) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  EXPECT_EQ(summary["stopped"], true);
  EXPECT_EQ(summary["source_cut"], true);
  ASSERT_EQ(summary["tables"].size(), 2u) << summary.dump(2);
  EXPECT_EQ(summary["tables"][1]["stopped"], true);
  EXPECT_EQ(summary["tables"][1]["read_failed"], false);
  EXPECT_THAT(run.err, HasSubstr("connection to it was closed"));
  EXPECT_THAT(CheckWithReaders(out, {"a_before", "big"}), IsEmpty());
  EXPECT_EQ(MdbCount(out, "big"), summary["tables"][1]["rows_inserted"].get<int64_t>());
}

// A stop on a table the server takes long to produce: the server's query is ended, so the stop
// does not wait for the rest of the table, and the connection serves the later tables, which
// are still created.
TEST_F(NetworkStallTest, InterruptEndsTheServersQueryAndLaterTablesAreCreated) {
  // 20000 rows at 5 ms each: reading the whole view would take 100 s.
  ASSERT_TRUE(connection_.Execute(
      "USE " + QuoteIdentifier(scratch_->name()) +
      ";"
      "CREATE VIEW slow AS SELECT seq AS id, REPEAT('x', 2000) AS pad, SLEEP(0.005) AS nap "
      "FROM seq_1_to_20000;"
      "CREATE TABLE z_after (id INT PRIMARY KEY); INSERT INTO z_after VALUES (1)"));
  const std::string out = (dir_ / "slow.mdb").string();
  Clock::time_point interrupted{};
  const ConvertRun run = RunConvertOnTerminal(
      ROWVANE_CONVERT_PATH, Args(address_.port, out, {"--tables=slow,z_after"}),
      [&](pid_t pid, const std::string& err) {
        const std::optional<int64_t> shown = RowsShown(err, "slow");
        if (!shown || *shown < 50) return false;
        interrupted = Clock::now();
        return ::kill(pid, SIGINT) == 0;
      },
      std::chrono::seconds(60));
  ASSERT_FALSE(run.timed_out) << run.err;
  ASSERT_NE(interrupted, Clock::time_point{}) << run.err;
  EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(4));
  EXPECT_EQ(run.exit_code, 5) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  EXPECT_EQ(summary["stopped"], true);
  EXPECT_EQ(summary["source_cut"], false);
  ASSERT_EQ(summary["tables"].size(), 2u) << summary.dump(2);
  EXPECT_EQ(summary["tables"][0]["stopped"], true);
  EXPECT_EQ(summary["tables"][0]["read_failed"], false);
  EXPECT_EQ(summary["tables"][1]["name"], "z_after");
  EXPECT_EQ(summary["tables"][1]["created"], true);
  EXPECT_THAT(CheckWithReaders(out, {"slow", "z_after"}), IsEmpty());
  // No query of the converter is left running on the server.
  const std::vector<LiveRow> running = connection_.Query(
      "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'SELECT * FROM "
      "`slow`%'");
  EXPECT_EQ(running.at(0).at(0), "0");
}

}  // namespace
}  // namespace rowvane::testing
