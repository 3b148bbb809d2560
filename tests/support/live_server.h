// Helpers for tests against a live MariaDB server: the address the test script exports, raw
// connections as the test account, per-test scratch databases, and extra throwaway servers.
// Tests skip with a clear reason when no server was given.
#ifndef ROWVANE_TESTS_SUPPORT_LIVE_SERVER_H_
#define ROWVANE_TESTS_SUPPORT_LIVE_SERVER_H_

#include <gtest/gtest.h>
#include <mysql.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rowvane::testing {

// Where the server is and how to log in, from ROWVANE_TEST_MYSQL_HOST, _PORT, _USER,
// _PASSWORD and _SOCKET.
struct LiveServerAddress {
  std::string host;
  unsigned int port = 0;
  std::string user;
  std::string password;
  std::string socket;
};

// The address from the environment, or none with `*why` saying which variable is missing.
std::optional<LiveServerAddress> LiveServerFromEnvironment(std::string* why);

// True when something accepts TCP connections on 127.0.0.1:port.
bool LoopbackPortInUse(unsigned int port);

// A row of a query result; absent values are SQL NULL.
using LiveRow = std::vector<std::optional<std::string>>;

// One raw client connection (utf8mb4), closed when it goes out of scope.
class LiveConnection {
 public:
  LiveConnection() = default;
  ~LiveConnection();
  LiveConnection(const LiveConnection&) = delete;
  LiveConnection& operator=(const LiveConnection&) = delete;

  // Connects over TCP to `address` as its account, with `database` as the default database
  // when not empty. Multi-statement text is allowed.
  ::testing::AssertionResult Open(const LiveServerAddress& address,
                                  const std::string& database = "");
  MYSQL* get() const { return handle_; }

  // Runs statements (several may be separated by ';') and discards any results.
  ::testing::AssertionResult Execute(const std::string& sql);
  // Runs one query and returns every row; fails the current test and returns nothing on error.
  std::vector<LiveRow> Query(const std::string& sql);

 private:
  MYSQL* handle_ = nullptr;
};

// A database for one test, named uniquely ("rvt_<pid>_<n>" plus an optional suffix) so tests
// may run in parallel; dropped when it goes out of scope.
class ScratchDatabase {
 public:
  ScratchDatabase(LiveConnection& connection, const std::string& suffix = "");
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return name_; }

 private:
  LiveConnection& connection_;
  std::string name_;
};

// A unique name for other per-test objects (accounts, more databases): "rvt_<pid>_<n>".
std::string UniqueName();

// SQL text for an identifier in backticks, each backtick doubled.
std::string QuoteIdentifier(const std::string& name);

// Base fixture for live tests: skips when there is no server, else opens `connection_` and
// makes `scratch_`, a database for this test only.
class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  LiveServerAddress address_;
  LiveConnection connection_;
  std::optional<ScratchDatabase> scratch_;
};

// One more throwaway server, started with the script named in ROWVANE_TEST_MARIADB_SCRIPT
// and stopped (its data removed) when this goes out of scope.
class ExtraServer {
 public:
  ExtraServer() = default;
  ~ExtraServer();
  ExtraServer(const ExtraServer&) = delete;
  ExtraServer& operator=(const ExtraServer&) = delete;

  // Runs `script start <options>` (for example {"--port", "3308"}); fails when there is no
  // script or the start failed.
  ::testing::AssertionResult Start(const std::vector<std::string>& options);
  // The address of the started server, as the test account.
  const LiveServerAddress& address() const { return address_; }

 private:
  std::string script_;
  std::string datadir_;
  LiveServerAddress address_;
};

}  // namespace rowvane::testing

// Skips the current test when the environment names no live server.
#define ROWVANE_SKIP_WITHOUT_LIVE_SERVER()                                      \
  do {                                                                          \
    std::string rowvane_why_;                                                   \
    if (!::rowvane::testing::LiveServerFromEnvironment(&rowvane_why_))          \
      GTEST_SKIP() << rowvane_why_;                                             \
  } while (0)

#endif  // ROWVANE_TESTS_SUPPORT_LIVE_SERVER_H_
