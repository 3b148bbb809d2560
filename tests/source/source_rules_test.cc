// Pure rules of the source side (destination path, scroll extent, USE statement) and the login
// checks that stop before any server is contacted.
#include "source/source_rules.h"

#include <errmsg.h>
#include <gtest/gtest.h>

#include "source/source_listing.h"
#include "tests/source/fake_source_window.h"

namespace rowvane::source {
namespace {

TEST(BuildDestinationPathTest, FolderNameAndFormatExtension) {
  struct Case {
    std::string folder, database, format, expected;
  };
  const Case cases[] = {
      {"/home/ann/Desktop", "sales", "MS Access 2000", "/home/ann/Desktop/sales.mdb"},
      {"/home/ann/Desktop", "sales", "MS Access 2003", "/home/ann/Desktop/sales.mdb"},
      {"/home/ann/Desktop", "sales", "MS Access 2007", "/home/ann/Desktop/sales.accdb"},
      // The format text is compared exactly; anything else gets the newer extension.
      {"/d", "sales", "ms access 2000", "/d/sales.accdb"},
      {"/d", "sales", "MS Access 2000 ", "/d/sales.accdb"},
      {"/d", "sales", "", "/d/sales.accdb"},
      // The name is used as it stands: no character is replaced.
      {"/d", "a.b`c d/e", "MS Access 2000", "/d/a.b`c d/e.mdb"},
      {"/d", "продажи_销售", "MS Access 2003", "/d/продажи_销售.mdb"},
      // One separator, never two; none before a bare name.
      {"/", "sales", "MS Access 2000", "/sales.mdb"},
      {"/home/ann/", "sales", "MS Access 2000", "/home/ann/sales.mdb"},
      {"", "sales", "MS Access 2000", "sales.mdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.database + " | " + c.format);
    EXPECT_EQ(BuildDestinationPath(c.folder, c.database, c.format), c.expected);
  }
}

TEST(DestinationFolderTest, DesktopElseHome) {
  FakeSourceWindow window;
  EXPECT_EQ(DestinationFolder(window), "/home/ann/Desktop");
  window.desktop = "";
  EXPECT_EQ(DestinationFolder(window), "/home/ann");
}

TEST(FitListScrollExtentTest, GrowsOnlyForWiderNames) {
  struct Case {
    int extent, name_width, average, expected;
  };
  const Case cases[] = {
      {0, 50, 7, 77},    // first name: width plus one character plus the margin
      {77, 50, 7, 77},   // same name again: unchanged
      {77, 70, 7, 77},   // width equal to the extent (which holds the margin): unchanged
      {77, 71, 7, 98},   // one pixel more: grows
      {77, 0, 0, 77},
      {0, 0, 0, 0},      // nothing wider than nothing
      {0, 0, 1, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extent << " " << c.name_width << " " << c.average);
    EXPECT_EQ(FitListScrollExtent(c.extent, c.name_width, c.average), c.expected);
  }
}

TEST(UseStatementTest, BackticksDoubled) {
  const std::pair<std::string, std::string> cases[] = {
      {"sales", "USE `sales`"},
      {"my db", "USE `my db`"},
      {"a`b", "USE `a``b`"},
      {"``", "USE ``````"},
      {"`x`", "USE ```x```"},
      {"", "USE ``"},
      {"данные", "USE `данные`"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UseStatement(name), expected);
  }
}

// The field checks come in a fixed order; the first that fails decides the message, which
// fields are cleared and where the focus goes. None of these contacts a server.
TEST(ConnectSourceTest, FieldChecksInOrder) {
  struct Case {
    const char* name;
    std::string server, login, password;
    std::string message;
    SourceField focus;
    bool handle_made;
    bool fields_cleared;
  };
  const Case cases[] = {
      {"all empty", "", "", "", kLoginNameMissingMessage, SourceField::kLoginName, false, false},
      {"login empty", "localhost", "", "secret", kLoginNameMissingMessage,
       SourceField::kLoginName, false, false},
      {"password empty", "localhost", "ann", "", kPasswordMissingMessage,
       SourceField::kPassword, false, false},
      // Blanks are text: a blank login name passes its check.
      {"blank login", "", " ", "", kPasswordMissingMessage, SourceField::kPassword, false, false},
      {"server empty", "", "ann", "secret", kConnectFailedMessage, SourceField::kServer, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceState state;
    FakeSourceWindow window;
    window.fields[SourceField::kServer] = c.server;
    window.fields[SourceField::kLoginName] = c.login;
    window.fields[SourceField::kPassword] = c.password;
    ConnectSource(state, window);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, c.message);
    EXPECT_EQ(window.messages[0].icon, SourceMessageIcon::kInformation);
    EXPECT_EQ(window.focus, c.focus);
    EXPECT_EQ(state.connection.handle() != nullptr, c.handle_made);
    EXPECT_FALSE(state.connection.connected());
    EXPECT_EQ(window.fields[SourceField::kLoginName], c.fields_cleared ? "" : c.login);
    EXPECT_EQ(window.fields[SourceField::kPassword], c.fields_cleared ? "" : c.password);
    EXPECT_EQ(window.fields[SourceField::kServer], c.server);
    EXPECT_FALSE(window.on_selection_page);
    EXPECT_FALSE(window.Called("ClearList"));
    EXPECT_FALSE(window.Called("SetLabelText"));
  }
}

// Without a handle a table listing lists nothing, and says so the usual way.
TEST(ListSourceTablesTest, NoConnectionListsNothing) {
  SourceState state;
  FakeSourceWindow window;
  window.select_all_shown = true;
  EXPECT_TRUE(ListSourceTables(state, window, "sales"));
  EXPECT_TRUE(window.Items(SourceList::kTables).empty());
  EXPECT_EQ(window.labels[SourceLabel::kTableCount], "0");
  EXPECT_EQ(window.select_all_shown, false);
  EXPECT_TRUE(window.messages.empty());
}

// Only "nothing reached there" lets a login go on to the next port; any answer of a server,
// and any other failure, ends the probing.
TEST(TryNextPortAfterTest, OnlyUnreachablePortsLeadOn) {
  const struct {
    unsigned int code;
    bool next;
  } cases[] = {
      {CR_CONNECTION_ERROR, true},  // refused, or no server in time
      {CR_CONN_HOST_ERROR, true},
      {1045, false},             // access denied: a server answered
      {1130, false},             // host not allowed to connect
      {CR_SERVER_LOST, false},   // something answered, then went away
      {CR_UNKNOWN_HOST, false},  // no port helps with a name that does not resolve
      {CR_SERVER_HANDSHAKE_ERR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TryNextPortAfter(c.code), c.next);
  }
}

}  // namespace
}  // namespace rowvane::source
