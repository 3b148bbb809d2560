// The login's port order (3306, 3307, 3308, 3309) against servers on the real ports. These
// tests own ports 3306-3309 while they run and skip when something else holds one.
#include <gtest/gtest.h>

#include <string>

#include "source/source_listing.h"
#include "tests/source/fake_source_window.h"
#include "tests/support/live_server.h"

namespace rowvane::source {
namespace {

using rowvane::testing::LoopbackPortInUse;

// Starts a server on 3308 only, so the login must pass over two refused ports before it connects.
// It needs 3306 to 3308 free. 3309 is not checked, because the probing should end at 3308.
TEST(SourcePortsTest, ServerOnlyOnTheThirdPortIsFound) {
  for (unsigned int port : {3306u, 3307u, 3308u}) {
    if (LoopbackPortInUse(port)) GTEST_SKIP() << "port " << port << " is in use on this machine";
  }
  rowvane::testing::ExtraServer server;
  if (std::getenv("ROWVANE_TEST_MARIADB_SCRIPT") == nullptr) {
    GTEST_SKIP() << "ROWVANE_TEST_MARIADB_SCRIPT is not set (scripts/test sets it)";
  }
  ASSERT_TRUE(server.Start({"--port", "3308"}));

  SourceState state;
  FakeSourceWindow window;
  window.fields[SourceField::kServer] = "127.0.0.1";
  window.fields[SourceField::kLoginName] = server.address().user;
  window.fields[SourceField::kPassword] = server.address().password;
  ConnectSource(state, window);

  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(window.on_selection_page);
  // Fatal, since the handle is used just below.
  ASSERT_TRUE(state.connection.connected());
  // The port is read back from the client library's own connection, which shows which server the
  // login reached.
  unsigned int port = 0;
  mariadb_get_infov(state.connection.handle(), MARIADB_CONNECTION_PORT, &port);
  EXPECT_EQ(port, 3308u);
}

TEST(SourcePortsTest, NoServerOnAnyPort) {
  // Every port the login may try has to be free, or something could answer and the failure path
  // would not run.
  for (unsigned int port : kSourcePorts) {
    if (LoopbackPortInUse(port)) GTEST_SKIP() << "port " << port << " is in use on this machine";
  }
  SourceState state;
  FakeSourceWindow window;
  window.fields[SourceField::kServer] = "127.0.0.1";
  window.fields[SourceField::kLoginName] = "ann";
  window.fields[SourceField::kPassword] = "secret";
  ConnectSource(state, window);

  // One message for the whole round of ports, not one for each port that refused.
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, kConnectFailedMessage);
  // After a failed round both credentials are emptied and the focus returns to the login name.
  EXPECT_EQ(window.fields[SourceField::kLoginName], "");
  EXPECT_EQ(window.fields[SourceField::kPassword], "");
  EXPECT_EQ(window.focus, SourceField::kLoginName);
  EXPECT_FALSE(state.connection.connected());
  EXPECT_FALSE(window.on_selection_page);
}

}  // namespace
}  // namespace rowvane::source
