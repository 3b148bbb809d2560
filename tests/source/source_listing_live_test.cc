// The login and the listings against a live server: database order, table order, the
// current database after each choice, names that need quoting, empty and oversized databases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "source/source_listing.h"
#include "source/source_rules.h"
#include "tests/source/fake_source_window.h"
#include "tests/support/live_server.h"
#include "tests/support/socket_relay.h"

namespace rowvane::source {
namespace {

using rowvane::testing::LiveRow;
using rowvane::testing::QuoteIdentifier;

class SourceListingTest : public rowvane::testing::LiveServerTest {
 protected:
  void TearDown() override {
    if (!account_.empty()) {
      EXPECT_TRUE(connection_.Execute("DROP USER IF EXISTS '" + account_ + "'@'%'"));
    }
    for (const std::string& name : databases_) {
      EXPECT_TRUE(connection_.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(name)));
    }
    LiveServerTest::TearDown();
  }

  // A database of this test whose name starts with "aa_", so it sorts before
  // information_schema, with tables created in the given order.
  std::string MakeDatabase(const std::string& suffix, const std::vector<std::string>& tables) {
    if (prefix_.empty()) prefix_ = "aa_" + rowvane::testing::UniqueName();
    const std::string name = prefix_ + suffix;
    databases_.push_back(name);
    std::string sql = "CREATE DATABASE " + QuoteIdentifier(name) + " CHARACTER SET utf8mb4";
    for (const std::string& table : tables) {
      sql += "; CREATE TABLE " + QuoteIdentifier(name) + "." + QuoteIdentifier(table) +
             " (id INT) ENGINE=MEMORY";
    }
    EXPECT_TRUE(connection_.Execute(sql));
    return name;
  }

  // An account that sees only the databases made so far (and information_schema), so the
  // listing is the same whatever other tests do on the server at the same time.
  void MakeAccount() {
    account_ = rowvane::testing::UniqueName() + "_u";
    std::string sql = "CREATE USER '" + account_ + "'@'%' IDENTIFIED BY '" + kAccountPassword + "'";
    for (const std::string& name : databases_) {
      sql += "; GRANT ALL PRIVILEGES ON " + QuoteIdentifier(name) + ".* TO '" + account_ + "'@'%'";
    }
    ASSERT_TRUE(connection_.Execute(sql));
  }

  // Fills the login page for the test's account and presses Next.
  void Next(SourceState& state, FakeSourceWindow& window) {
    window.fields[SourceField::kServer] = address_.host;
    window.fields[SourceField::kLoginName] = account_;
    window.fields[SourceField::kPassword] = kAccountPassword;
    ConnectSource(state, window, ports());
  }

  // The database list shows a choice; the window reports the change.
  void Choose(SourceState& state, FakeSourceWindow& window, const std::string& database) {
    const int index = window.IndexOf(SourceList::kDatabases, database);
    ASSERT_GE(index, 0) << database;
    window.selected_database = index;
    SelectSourceDatabase(state, window);
  }

  std::vector<unsigned int> ports() const { return {address_.port}; }

  // The tables of `database` in the order the server returns them.
  std::vector<std::string> ServerTables(const std::string& database) {
    std::vector<std::string> names;
    for (const LiveRow& row : connection_.Query("SHOW TABLES FROM " + QuoteIdentifier(database))) {
      names.push_back(row[0].value_or(""));
    }
    return names;
  }

  static std::string CurrentDatabase(SourceState& state) {
    if (mysql_query(state.connection.handle(), "SELECT DATABASE()") != 0) return "<error>";
    SourceResult result(mysql_store_result(state.connection.handle()));
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    return row != nullptr && row[0] != nullptr ? row[0] : "<none>";
  }

  static constexpr const char* kAccountPassword = "listing-pw";
  std::string prefix_;
  std::string account_;
  std::vector<std::string> databases_;
};

TEST_F(SourceListingTest, NextListsDatabasesSortedAndTheFirstDatabasesTables) {
  // Letter case decides the server's byte order but not the list's.
  const std::string gamma = MakeDatabase("_gamma", {"g1"});
  const std::string beta = MakeDatabase("_Beta", {"b1"});
  const std::string alpha = MakeDatabase("_alpha", {"zeta", "Alpha", "таблица_表", "mid"});
  MakeAccount();
  SourceState state;
  FakeSourceWindow window;
  window.format = "MS Access 2007";

  Next(state, window);

  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(window.on_selection_page);
  EXPECT_EQ(window.Items(SourceList::kDatabases),
            (std::vector<std::string>{alpha, beta, gamma, "information_schema"}));
  EXPECT_EQ(window.labels[SourceLabel::kDatabaseCount], "4");
  EXPECT_EQ(state.source_database_name, alpha);
  EXPECT_EQ(window.fields[SourceField::kDestination], "/home/ann/Desktop/" + alpha + ".accdb");
  EXPECT_EQ(CurrentDatabase(state), alpha);

  // Tables in the server's order, never sorted, each unchecked, each in its slot.
  const std::vector<std::string> tables = ServerTables(alpha);
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(window.Items(SourceList::kTables), tables);
  EXPECT_EQ(window.Checks(SourceList::kTables), std::vector<bool>(4, false));
  for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(state.source_table_names[i], tables[i]);
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "4");
  EXPECT_EQ(window.select_all_shown, true);
  int extent = 0;
  for (const std::string& name : tables) {
    extent = FitListScrollExtent(extent, FakeSourceWindow::kCharWidth * static_cast<int>(name.size()),
                                 FakeSourceWindow::kCharWidth);
  }
  EXPECT_EQ(window.lists[SourceList::kTables].extent, extent);
  EXPECT_GT(window.lists[SourceList::kDatabases].extent, 0);

  // Next does not count as a choice.
  EXPECT_EQ(state.last_selected_database, "");
}

TEST_F(SourceListingTest, RefusedLoginClearsFieldsAndDropsTheOldConnection) {
  MakeDatabase("_only", {"t"});
  MakeAccount();
  SourceState state;
  FakeSourceWindow window;
  Next(state, window);
  ASSERT_TRUE(state.connection.connected());
  const std::vector<std::string> databases = window.Items(SourceList::kDatabases);
  const std::string destination = window.fields[SourceField::kDestination];

  window.on_selection_page = false;
  window.fields[SourceField::kPassword] = "not-the-password";
  ConnectSource(state, window, ports());

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, kConnectFailedMessage);
  EXPECT_EQ(window.messages[0].icon, SourceMessageIcon::kInformation);
  EXPECT_EQ(window.fields[SourceField::kLoginName], "");
  EXPECT_EQ(window.fields[SourceField::kPassword], "");
  EXPECT_EQ(window.fields[SourceField::kServer], address_.host);
  EXPECT_EQ(window.focus, SourceField::kLoginName);
  EXPECT_FALSE(state.connection.connected());
  EXPECT_NE(state.connection.handle(), nullptr);  // a fresh handle, ready for the next try
  EXPECT_FALSE(window.on_selection_page);
  EXPECT_EQ(window.Items(SourceList::kDatabases), databases);
  EXPECT_EQ(window.fields[SourceField::kDestination], destination);
}

TEST_F(SourceListingTest, ChoosingDatabases) {
  const std::string first = MakeDatabase("_a", {"t1", "t2"});
  const std::string second = MakeDatabase("_b", {"x"});
  const std::string quoted = MakeDatabase("_b`q", {"q"});
  const std::string empty = MakeDatabase("_c", {});
  MakeAccount();
  SourceState state;
  FakeSourceWindow window;
  Next(state, window);
  ASSERT_TRUE(window.on_selection_page);
  ASSERT_EQ(state.source_database_name, first);

  // The first choice after Next lists again even though the shown database is chosen.
  window.CheckTable(0);
  window.select_all_checked = true;
  window.selected_database = 0;
  SelectSourceDatabase(state, window);
  EXPECT_EQ(state.last_selected_database, first);
  EXPECT_EQ(window.Items(SourceList::kTables), ServerTables(first));
  EXPECT_EQ(window.Checks(SourceList::kTables), std::vector<bool>(2, false));
  EXPECT_FALSE(window.select_all_checked);

  // Choosing it again changes nothing at all.
  window.CheckTable(1);
  window.calls.clear();
  SelectSourceDatabase(state, window);
  EXPECT_EQ(window.Checks(SourceList::kTables), (std::vector<bool>{false, true}));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"SelectedListItem", "ListItemText"}));

  // Another database replaces the tables, the count, the slots and a destination set before.
  window.fields[SourceField::kDestination] = "/somewhere/else.mdb";
  window.select_all_checked = true;
  Choose(state, window, second);
  EXPECT_EQ(state.source_database_name, second);
  EXPECT_EQ(state.last_selected_database, second);
  EXPECT_EQ(CurrentDatabase(state), second);
  EXPECT_EQ(window.Items(SourceList::kTables), (std::vector<std::string>{"x"}));
  EXPECT_EQ(state.source_table_names[0], "x");
  EXPECT_EQ(state.source_table_names[1], "t2");  // slots past the count keep what they held
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "1");
  EXPECT_EQ(window.fields[SourceField::kDestination], "/home/ann/Desktop/" + second + ".mdb");
  EXPECT_FALSE(window.select_all_checked);

  // A backtick in the name is doubled in the USE statement.
  Choose(state, window, quoted);
  EXPECT_EQ(CurrentDatabase(state), quoted);
  EXPECT_EQ(window.Items(SourceList::kTables), (std::vector<std::string>{"q"}));
  EXPECT_EQ(window.fields[SourceField::kDestination], "/home/ann/Desktop/" + quoted + ".mdb");

  // A database without tables.
  Choose(state, window, empty);
  EXPECT_EQ(CurrentDatabase(state), empty);
  EXPECT_TRUE(window.Items(SourceList::kTables).empty());
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "0");
  EXPECT_EQ(window.select_all_shown, false);

  // Back, then Next with the same login: a new connection, the first database again.
  const unsigned long thread_before = mysql_thread_id(state.connection.handle());
  state.last_selected_database.clear();
  window.ClearList(SourceList::kTables);
  window.on_selection_page = false;
  Next(state, window);
  EXPECT_TRUE(window.on_selection_page);
  EXPECT_NE(mysql_thread_id(state.connection.handle()), thread_before);
  EXPECT_EQ(state.source_database_name, first);
  EXPECT_EQ(window.Items(SourceList::kTables), ServerTables(first));
  EXPECT_EQ(state.last_selected_database, "");
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(SourceListingTest, FailedUseListsNothing) {
  MakeDatabase("_a", {"t1"});
  MakeAccount();
  SourceState state;
  FakeSourceWindow window;
  Next(state, window);
  ASSERT_EQ(window.Items(SourceList::kTables).size(), 1u);
  window.ClearList(SourceList::kTables);

  // Not visible to this account: the USE statement fails.
  EXPECT_TRUE(ListSourceTables(state, window, "mysql"));
  EXPECT_TRUE(window.Items(SourceList::kTables).empty());
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "0");
  EXPECT_EQ(window.select_all_shown, false);
  EXPECT_TRUE(window.messages.empty());
}

// 1700 names fit; one more stops the listing with a message that says what is listed, and the
// selection page opens on the first 1700, counted, with the other databases to choose.
TEST_F(SourceListingTest, AtMost1700Tables) {
  std::vector<std::string> names;
  for (int i = 0; i < kSourceTableSlots; ++i) names.push_back("t" + std::to_string(10000 + i));
  const std::string big = MakeDatabase("_big", names);
  MakeAccount();
  {
    SourceState state;
    FakeSourceWindow window;
    Next(state, window);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.on_selection_page);
    EXPECT_EQ(window.labels[SourceLabel::kTableCount], "1700");
  }

  ASSERT_TRUE(connection_.Execute("CREATE TABLE " + QuoteIdentifier(big) +
                                  ".t_extra (id INT) ENGINE=MEMORY"));
  const std::vector<std::string> server_order = ServerTables(big);
  ASSERT_EQ(server_order.size(), 1701u);
  SourceState state;
  FakeSourceWindow window;
  Next(state, window);

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, kTooManyTablesMessage);
  EXPECT_EQ(window.messages[0].icon, SourceMessageIcon::kStop);
  EXPECT_TRUE(window.on_selection_page);
  const std::vector<std::string> first_1700(server_order.begin(), server_order.begin() + 1700);
  EXPECT_EQ(window.Items(SourceList::kTables), first_1700);
  EXPECT_TRUE(std::equal(first_1700.begin(), first_1700.end(), state.source_table_names.begin()));
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "1700");
  EXPECT_EQ(window.select_all_shown, true);
  // What was done before the table listing stays done.
  EXPECT_EQ(window.Items(SourceList::kDatabases).front(), big);
  EXPECT_EQ(window.fields[SourceField::kDestination], "/home/ann/Desktop/" + big + ".mdb");
}

// A server that accepts the connection and never says a word: the login gives up once the
// connect timeout has passed, with the usual message, instead of holding the window.
TEST_F(SourceListingTest, SilentServerEndsTheLoginAfterTheConnectTimeout) {
  rowvane::testing::SocketRelay silent(0);
  ASSERT_TRUE(silent.ok());
  SourceState state;
  state.timeouts.connect_seconds = 1;
  FakeSourceWindow window;
  window.fields[SourceField::kServer] = "127.0.0.1";
  window.fields[SourceField::kLoginName] = "ann";
  window.fields[SourceField::kPassword] = "secret";
  const auto start = std::chrono::steady_clock::now();
  const std::vector<unsigned int> ports = {silent.port()};
  ConnectSource(state, window, ports);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(silent.accepted(), 1);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, kConnectFailedMessage);
  EXPECT_FALSE(window.on_selection_page);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The server goes silent after the login: a listing gives up after the listing timeout and
// lists nothing, rather than holding the window.
TEST_F(SourceListingTest, ListingOnASilentConnectionGivesUp) {
  MakeDatabase("_a", {"t1"});
  const std::string second = MakeDatabase("_b", {"t2"});
  MakeAccount();
  rowvane::testing::SocketRelay relay(address_.port);
  ASSERT_TRUE(relay.ok());
  SourceState state;
  state.timeouts.listing_seconds = 1;
  FakeSourceWindow window;
  window.fields[SourceField::kServer] = "127.0.0.1";
  window.fields[SourceField::kLoginName] = account_;
  window.fields[SourceField::kPassword] = kAccountPassword;
  const std::vector<unsigned int> ports = {relay.port()};
  ConnectSource(state, window, ports);
  ASSERT_TRUE(window.on_selection_page);
  relay.Pause();
  const auto start = std::chrono::steady_clock::now();
  Choose(state, window, second);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(window.Items(SourceList::kTables).empty());
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "0");
}

// A refused login is the server's answer: the next port is not tried, so the same
// credentials are never offered to whatever listens there.
TEST_F(SourceListingTest, RefusedLoginIsNotOfferedToTheNextPort) {
  rowvane::testing::SocketRelay next_port(address_.port);
  ASSERT_TRUE(next_port.ok());
  SourceState state;
  FakeSourceWindow window;
  window.fields[SourceField::kServer] = address_.host;
  window.fields[SourceField::kLoginName] = address_.user;
  window.fields[SourceField::kPassword] = address_.password + "-wrong";
  const std::vector<unsigned int> ports = {address_.port, next_port.port()};
  ConnectSource(state, window, ports);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, kConnectFailedMessage);
  EXPECT_EQ(next_port.accepted(), 0);

  // Where nothing listens, the next port is still tried.
  unsigned int closed_port = 0;
  {
    rowvane::testing::SocketRelay gone(0);
    closed_port = gone.port();
  }
  FakeSourceWindow second;
  second.fields = window.fields;
  second.fields[SourceField::kLoginName] = address_.user;
  second.fields[SourceField::kPassword] = address_.password;
  const std::vector<unsigned int> fallback = {closed_port, next_port.port()};
  ConnectSource(state, second, fallback);
  EXPECT_TRUE(second.messages.empty());
  EXPECT_TRUE(second.on_selection_page);
  EXPECT_GE(next_port.accepted(), 1);
}

}  // namespace
}  // namespace rowvane::source
