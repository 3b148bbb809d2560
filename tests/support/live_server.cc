// Live-server helpers: environment, raw connections, scratch databases, extra servers.
#include "tests/support/live_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace rowvane::testing {

namespace {

// Treats a variable that is set but empty the same as an unset one, so callers need only one
// check. An empty password therefore counts as missing.
std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Wraps text in single quotes so the shell takes it literally. A single quote can't appear inside
// such a string, so each one closes it, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command and returns its exit status and everything it printed.
int RunShell(const std::string& command, std::string* output) {
  output->clear();
  // Stderr is merged into the pipe, so the script's error messages end up in the output that the
  // callers put in their failure texts.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  // This is the status in wait format, not the bare exit code: on Linux an exit code of 1 comes
  // back as 256. Callers compare it only with 0.
  return pclose(pipe);
}

}  // namespace

// Host, port, user and password are required, and the first one missing in that order is named in
// `why`, which may be null. The socket is optional and stays empty when unset.
std::optional<LiveServerAddress> LiveServerFromEnvironment(std::string* why) {
  LiveServerAddress address;
  const char* missing = nullptr;
  std::optional<std::string> host = Env("ROWVANE_TEST_MYSQL_HOST");
  std::optional<std::string> port = Env("ROWVANE_TEST_MYSQL_PORT");
  std::optional<std::string> user = Env("ROWVANE_TEST_MYSQL_USER");
  std::optional<std::string> password = Env("ROWVANE_TEST_MYSQL_PASSWORD");
  if (!host) missing = "ROWVANE_TEST_MYSQL_HOST";
  else if (!port) missing = "ROWVANE_TEST_MYSQL_PORT";
  else if (!user) missing = "ROWVANE_TEST_MYSQL_USER";
  else if (!password) missing = "ROWVANE_TEST_MYSQL_PASSWORD";
  if (missing != nullptr) {
    if (why != nullptr) {
      *why = std::string("no live MariaDB server: ") + missing +
             " is not set (scripts/test starts one; or eval \"$(scripts/mariadb start)\")";
    }
    return std::nullopt;
  }
  address.host = *host;
  address.port = static_cast<unsigned int>(std::strtoul(port->c_str(), nullptr, 10));
  address.user = *user;
  address.password = *password;
  address.socket = Env("ROWVANE_TEST_MYSQL_SOCKET").value_or("");
  return address;
}

// Probes by connecting: success means something is listening on 127.0.0.1. A refused connection,
// or a failure to create the socket, reports the port as not in use.
bool LoopbackPortInUse(unsigned int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool in_use = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return in_use;
}

LiveConnection::~LiveConnection() {
  if (handle_ != nullptr) mysql_close(handle_);
}

::testing::AssertionResult LiveConnection::Open(const LiveServerAddress& address,
                                                const std::string& database) {
  // Reopening drops the previous session first, since handle_ is the only pointer to it.
  if (handle_ != nullptr) mysql_close(handle_);
  handle_ = mysql_init(nullptr);
  if (handle_ == nullptr) return ::testing::AssertionFailure() << "mysql_init failed";
  mysql_options(handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Without this, the client library would use the Unix socket for the host "localhost" and ignore
  // the port.
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(handle_, MYSQL_OPT_PROTOCOL, &protocol);
  // Multi-statement support is needed by callers such as ScratchDatabase, which sends DROP and
  // CREATE in one text. On failure handle_ is kept, because mysql_error reads from it; the
  // destructor or the next Open closes it.
  if (mysql_real_connect(handle_, address.host.c_str(), address.user.c_str(),
                         address.password.c_str(), database.empty() ? nullptr : database.c_str(),
                         address.port, nullptr, CLIENT_MULTI_STATEMENTS) == nullptr) {
    return ::testing::AssertionFailure() << "cannot connect to " << address.host << ":"
                                         << address.port << ": " << mysql_error(handle_);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult LiveConnection::Execute(const std::string& sql) {
  if (handle_ == nullptr) return ::testing::AssertionFailure() << "not connected";
  if (mysql_real_query(handle_, sql.data(), sql.size()) != 0) {
    return ::testing::AssertionFailure() << mysql_error(handle_) << " in: " << sql.substr(0, 300);
  }
  // Drain every result of a multi-statement text; an error in a later statement shows here.
  int more;
  do {
    // A statement without a result set, such as CREATE, yields null here. Each real result must be
    // fetched and freed before the connection accepts another query.
    if (MYSQL_RES* result = mysql_store_result(handle_)) mysql_free_result(result);
    // Returns 0 when another result follows, -1 when there are none left and a positive value on
    // error.
    more = mysql_next_result(handle_);
    if (more > 0) {
      return ::testing::AssertionFailure() << mysql_error(handle_) << " in: " << sql.substr(0, 300);
    }
  } while (more == 0);
  return ::testing::AssertionSuccess();
}

// Reports errors as test failures and returns no rows, so an empty vector alone does not prove
// that the query succeeded. Pass a single statement, as only the first result is read.
std::vector<LiveRow> LiveConnection::Query(const std::string& sql) {
  std::vector<LiveRow> rows;
  if (handle_ == nullptr || mysql_real_query(handle_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << (handle_ == nullptr ? "not connected" : mysql_error(handle_))
                  << " in: " << sql;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(handle_);
  if (result == nullptr) return rows;
  const unsigned int columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    unsigned long* lengths = mysql_fetch_lengths(result);
    LiveRow values;
    for (unsigned int i = 0; i < columns; ++i) {
      if (row[i] == nullptr) {
        values.emplace_back();
      } else {
        // The explicit length keeps values with embedded NUL bytes whole. SQL NULL becomes an
        // empty optional above, distinct from an empty string.
        values.emplace_back(std::string(row[i], lengths[i]));
      }
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  return rows;
}

// The process id separates test processes running at once and the atomic counter separates calls
// within one: process 4321 gets rvt_4321_0, then rvt_4321_1.
std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "rvt_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// Doubles each backtick inside the name, so a`b becomes `a``b`.
std::string QuoteIdentifier(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

ScratchDatabase::ScratchDatabase(LiveConnection& connection, const std::string& suffix)
    : connection_(connection), name_(UniqueName() + suffix) {
  // Dropping first clears a database left by an earlier process that had the same id.
  EXPECT_TRUE(connection_.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(name_) +
                                  "; CREATE DATABASE " + QuoteIdentifier(name_) +
                                  " CHARACTER SET utf8mb4"));
}

ScratchDatabase::~ScratchDatabase() {
  // Runs through connection_, which must still be open at this point.
  EXPECT_TRUE(connection_.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(name_)));
}

void LiveServerTest::SetUp() {
  std::string why;
  std::optional<LiveServerAddress> address = LiveServerFromEnvironment(&why);
  // GTEST_SKIP returns from SetUp, so scratch_ stays empty and the test body does not run.
  if (!address) GTEST_SKIP() << why;
  address_ = *address;
  ASSERT_TRUE(connection_.Open(address_));
  scratch_.emplace(connection_);
}

// Drops the database while connection_ is still open; after a skipped SetUp there is nothing to
// drop.
void LiveServerTest::TearDown() { scratch_.reset(); }

ExtraServer::~ExtraServer() {
  // An empty datadir_ means that Start never learned of a server, so there is nothing to stop.
  if (datadir_.empty()) return;
  std::string output;
  if (RunShell("bash " + ShellQuote(script_) + " stop " + ShellQuote(datadir_), &output) != 0) {
    ADD_FAILURE() << "stopping the extra server failed: " << output;
  }
}

::testing::AssertionResult ExtraServer::Start(const std::vector<std::string>& options) {
  std::optional<std::string> script = Env("ROWVANE_TEST_MARIADB_SCRIPT");
  if (!script) {
    return ::testing::AssertionFailure() << "ROWVANE_TEST_MARIADB_SCRIPT is not set";
  }
  script_ = *script;
  std::string command = "bash " + ShellQuote(script_) + " start";
  for (const std::string& option : options) command += " " + ShellQuote(option);
  std::string output;
  const int status = RunShell(command, &output);
  // Read the export lines whatever happened, so a half-started server is still stopped.
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string prefix = "export ";
    const size_t equals = line.find('=');
    // Only lines of the form export NAME=value count; other script output is skipped.
    if (line.rfind(prefix, 0) != 0 || equals == std::string::npos) continue;
    // Splits at the first equals sign, so a value may contain more of them. In "export
    // ROWVANE_TEST_MYSQL_PORT=3307" it is at index 30, giving a name of 30 - 7 = 23 characters and
    // the value 3307.
    values[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 1);
  }
  // Set before the status check, because the destructor uses it to decide whether to stop a
  // server. A name that was not printed reads as an empty string.
  datadir_ = values["ROWVANE_TEST_MYSQL_DATADIR"];
  if (status != 0 || datadir_.empty()) {
    return ::testing::AssertionFailure() << "starting a server failed: " << output;
  }
  address_.host = values["ROWVANE_TEST_MYSQL_HOST"];
  address_.port = static_cast<unsigned int>(
      std::strtoul(values["ROWVANE_TEST_MYSQL_PORT"].c_str(), nullptr, 10));
  address_.user = values["ROWVANE_TEST_MYSQL_USER"];
  address_.password = values["ROWVANE_TEST_MYSQL_PASSWORD"];
  address_.socket = values["ROWVANE_TEST_MYSQL_SOCKET"];
  return ::testing::AssertionSuccess();
}

}  // namespace rowvane::testing
