// The wizard's display-free rules: page tables against the transition steps, the keyboard
// filter, the Browse filter, Select All, the help path, dialog units and progress stepping.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/keyboard_filter.h"
#include "app/login_messages.h"
#include "app/page_state.h"
#include "app/window_rules.h"

namespace rowvane::app {
namespace {

// Each transition, applied to the page it leaves, must give exactly the page it enters: the
// step lists and the page tables are two descriptions of the same pages.
TEST(PageStateTest, TransitionsLeadFromPageToPage) {
  for (bool has_tables : {false, true}) {
    SCOPED_TRACE(has_tables ? "with tables" : "without tables");
    // T1 runs after the listing has shown or hidden Select All.
    PageModel model = ModelOf(Page::kServerPage, has_tables);
    model[Control::kSelectAll].shown = has_tables;
    ApplySteps(TransitionT1(), model);
    EXPECT_EQ(model, ModelOf(Page::kSelectionPage, has_tables)) << "T1";

    model = ModelOf(Page::kSelectionPage, has_tables);
    ApplySteps(TransitionT2(), model);
    EXPECT_EQ(model, ModelOf(Page::kServerPage, has_tables)) << "T2";

    model = ModelOf(Page::kSelectionPage, has_tables);
    ApplySteps(TransitionT3Start(), model);
    ApplySteps(TransitionT3Loop(), model);
    EXPECT_EQ(model, ModelOf(Page::kConverting, has_tables)) << "T3";

    ApplySteps(TransitionT4(), model);
    EXPECT_EQ(model, ModelOf(Page::kSelectionPage, has_tables)) << "T4";

    // A job that ends between the two steps of T3 is restored all the same.
    model = ModelOf(Page::kSelectionPage, has_tables);
    ApplySteps(TransitionT3Start(), model);
    ApplySteps(TransitionT4(), model);
    EXPECT_EQ(model, ModelOf(Page::kSelectionPage, has_tables)) << "T3 start, then T4";
  }
}

TEST(PageStateTest, PagesShowWhatTheUserNeedsThere) {
  struct Row {
    Control control;
    Page page;
    bool has_tables;
    ControlState expected;
  };
  const Row rows[] = {
      {Control::kHelp, Page::kConverting, false, {true, true}},
      {Control::kLogo, Page::kServerPage, false, {true, true}},
      {Control::kNext, Page::kServerPage, false, {true, true}},
      {Control::kNext, Page::kSelectionPage, true, {false, true}},
      {Control::kConvert, Page::kSelectionPage, true, {true, true}},
      {Control::kConvert, Page::kConverting, true, {false, true}},
      {Control::kConvertGreyed, Page::kConverting, true, {true, true}},
      {Control::kSelectAll, Page::kSelectionPage, false, {false, true}},
      {Control::kSelectAll, Page::kConverting, true, {true, false}},
      {Control::kDatabaseList, Page::kConverting, true, {true, false}},
      {Control::kDestinationField, Page::kConverting, true, {true, false}},
      {Control::kStop, Page::kSelectionPage, true, {false, true}},
      {Control::kStop, Page::kConverting, true, {true, true}},
      {Control::kBack, Page::kConverting, true, {false, true}},
      {Control::kFormatList, Page::kSelectionPage, true, {false, true}},
      // The schema is chosen on the selection page and named while converting.
      {Control::kSchemaBox, Page::kSelectionPage, false, {true, true}},
      {Control::kSchemaBox, Page::kConverting, true, {false, false}},
      {Control::kProgressDetails, Page::kConverting, true, {true, true}},
      {Control::kProgressDetails, Page::kSelectionPage, true, {false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.control));
    EXPECT_EQ(StateIn(row.page, row.control, row.has_tables), row.expected);
  }
}

TEST(PageStateTest, EveryControlHasItsOwnObjectName) {
  std::set<std::string_view> names;
  for (Control control : AllControls()) {
    const std::string_view name = ControlObjectName(control);
    EXPECT_FALSE(name.empty()) << static_cast<int>(control);
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(names.size(), 36u);
}

TEST(KeyboardFilterTest, DecidesEachKeyByFocus) {
  using K = FilterKey;
  using P = KeyPhase;
  using F = FocusRole;
  using D = KeyDecision;
  struct Row {
    const char* what;
    K key;
    P phase;
    bool alt;
    F focus;
    D expected;
  };
  const Row rows[] = {
      {"Enter presses Browse", K::kEnter, P::kPressed, false, F::kBrowseButton, D::kPass},
      {"Enter presses Stop", K::kEnter, P::kPressed, false, F::kStopButton, D::kPass},
      {"Enter in a field presses nothing", K::kEnter, P::kPressed, false, F::kTextField,
       D::kDiscard},
      {"Enter in a list presses nothing", K::kEnter, P::kPressed, false, F::kOther, D::kDiscard},
      {"Enter released passes", K::kEnter, P::kReleased, false, F::kOther, D::kPass},
      {"Alt+Enter passes", K::kEnter, P::kPressed, true, F::kOther, D::kPass},
      {"Space types in a field", K::kSpace, P::kPressed, false, F::kTextField, D::kPass},
      {"Space released in a field", K::kSpace, P::kReleased, false, F::kTextField, D::kPass},
      {"Alt+Space in a field", K::kSpace, P::kPressed, true, F::kTextField, D::kDiscard},
      {"Space on Browse", K::kSpace, P::kPressed, false, F::kBrowseButton, D::kDiscard},
      {"Space released on Stop", K::kSpace, P::kReleased, false, F::kStopButton, D::kDiscard},
      {"Space on a check", K::kSpace, P::kPressed, false, F::kOther, D::kDiscard},
      {"Escape in a field", K::kEscape, P::kPressed, false, F::kTextField, D::kExit},
      {"Alt+Escape on Stop", K::kEscape, P::kPressed, true, F::kStopButton, D::kExit},
      {"Escape released asks no second time", K::kEscape, P::kReleased, false, F::kOther,
       D::kDiscard},
      {"other keys pass", K::kOther, P::kPressed, false, F::kTextField, D::kPass},
      {"a letter types", K::kCharacter, P::kPressed, false, F::kTextField, D::kPass},
      {"Alt+letter never types", K::kCharacter, P::kPressed, true, F::kTextField, D::kDiscard},
      {"Alt+letter in a list passes", K::kCharacter, P::kPressed, true, F::kTableList, D::kPass},
      {"Insert toggles a table", K::kInsert, P::kPressed, false, F::kTableList, D::kToggleTable},
      {"Insert released is swallowed", K::kInsert, P::kReleased, false, F::kTableList, D::kDiscard},
      {"Insert elsewhere passes", K::kInsert, P::kPressed, false, F::kTextField, D::kPass},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecideKey(row.key, row.phase, row.alt, row.focus), row.expected) << row.what;
  }
}

// The second line of the login's failure message: the cause in plain words, told apart by the
// client library's error number, the server name and whether the wait ran out.
TEST(LoginMessagesTest, EachFailureSaysWhy) {
  const unsigned int usual[] = {3306, 3307, 3308, 3309};
  const unsigned int one[] = {3310};
  const struct {
    unsigned int code;
    const char* host;
    bool timed_out;
    std::span<const unsigned int> ports;
    const char* says;
  } rows[] = {
      {1045, "db", false, usual, "refused this login name or password (access denied)"},
      {1698, "localhost", false, usual, "(access denied)"},
      {1130, "db", false, usual, "does not accept this login from this computer"},
      {2002, "localhost", false, usual,
       "local socket (the server name \"localhost\" means the socket). If the server listens on "
       "the network, try 127.0.0.1."},
      {2003, "db.example", false, usual,
       "No server answered at \"db.example\" on ports 3306 to 3309"},
      {2003, "127.0.0.1", false, one, "on port 3310"},
      {2003, "10.1.2.3", true, usual,
       "timed out: nothing at \"10.1.2.3\" answered within 10 seconds"},
      {2013, "127.0.0.1", true, one, "took the connection but did not answer within 10 seconds"},
      {2013, "127.0.0.1", false, one, "broke off the login; it may not be a MySQL server"},
      {2005, "no.such.host", false, usual, "The server name \"no.such.host\" could not be found."},
      {1040, "db", false, usual, "too many connections"},
      {2059, "db", false, usual, "a way of logging in that this program cannot use"},
      {9999, "db", false, usual, "reported error 9999"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    const std::string cause = LoginFailureCause({row.code, row.host, row.ports, row.timed_out, 10});
    EXPECT_NE(cause.find(row.says), std::string::npos) << cause;
  }
  // No attempt was made (no handle, or no server name): nothing to add.
  EXPECT_EQ(LoginFailureCause({0, "db", usual, false, 10}), "");
  EXPECT_NE(LoginFailureCause({2003, "x", usual, true, 1}).find("within 1 second."),
            std::string::npos);
  const unsigned int scattered[] = {3306, 3310, 3400};
  EXPECT_EQ(PortsText(scattered), "ports 3306, 3310 and 3400");
}

TEST(WindowRulesTest, BrowseFilterFollowsTheFormat) {
  EXPECT_EQ(BrowseFilter("MS Access 2000"), "MS Access(*.mdb)");
  EXPECT_EQ(BrowseFilter("MS Access 2003"), "MS Access(*.mdb)");
  EXPECT_EQ(BrowseFilter("MS Access 2007"), "MS Access(*.accdb)");
  // Compared exactly: anything else is the newer format.
  EXPECT_EQ(BrowseFilter("ms access 2000"), "MS Access(*.accdb)");
  EXPECT_EQ(BrowseFilter(""), "MS Access(*.accdb)");
}

TEST(WindowRulesTest, ABareFileNameGetsTheFormatsExtension) {
  const struct {
    const char* path;
    const char* expected;
  } rows[] = {
      {"/home/ann/shop", "/home/ann/shop.mdb"},
      {"/home/ann/shop.mdb", "/home/ann/shop.mdb"},
      {"/home/ann/shop.accdb", "/home/ann/shop.accdb"},  // the user's own choice stands
      {"/home/ann/my.shop", "/home/ann/my.shop"},
      {"/home/ann.d/shop", "/home/ann.d/shop.mdb"},  // a dot in a folder is no extension
      {"/home/ann/.shop", "/home/ann/.shop.mdb"},
      {"/home/ann/shop.", "/home/ann/shop..mdb"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(WithExtension(row.path, ".mdb"), row.expected) << row.path;
}

TEST(WindowRulesTest, SelectAllIsCheckedExactlyWhenEveryTableIs) {
  struct Row {
    std::vector<bool> checks;
    bool current;
    bool expected;
  };
  const Row rows[] = {
      {{true, true, true}, false, true},
      {{true, false, true}, true, false},
      {{false, true, true}, true, false},  // an unchecked item early still counts
      {{true, true, false}, true, false},
      {{true}, false, true},
      {{}, true, true},  // an empty list leaves it as it was
      {{}, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SelectAllAfterListClick(row.checks, row.current), row.expected)
        << ::testing::PrintToString(row.checks) << " current " << row.current;
  }
}

TEST(WindowRulesTest, HelpPathSitsBesideTheProgram) {
  EXPECT_EQ(HelpPath("/usr/bin/rowvane", '/'), "/usr/bin/rowvane-help.html");
  EXPECT_EQ(HelpPath("/opt/a b/bin/rowvane", '/', "x.html"), "/opt/a b/bin/x.html");
  EXPECT_EQ(HelpPath("/rowvane", '/'), "/rowvane-help.html");
  // No separator at all: the folder is the separator alone.
  EXPECT_EQ(HelpPath("rowvane", '/'), "//rowvane-help.html");
  EXPECT_EQ(HelpPath("", '/'), "//rowvane-help.html");
  EXPECT_EQ(HelpPath("C:\\Tools\\rowvane.exe", '\\', "help.chm"), "C:\\Tools\\help.chm");
  EXPECT_EQ(HelpPath("rowvane.exe", '\\', "help.chm"), "\\\\help.chm");
}

TEST(WindowRulesTest, DialogUnitsMatchTheArtwork) {
  // The banner's 627 by 89 pixels fill its 418 by 55 unit frame.
  EXPECT_EQ(DialogRectToPixels(0, 0, 418, 55), (PixelRect{0, 0, 627, 89}));
  // The whole window; image buttons at y 455 and 61 high fit inside.
  EXPECT_EQ(DialogRectToPixels(0, 0, 418, 324), (PixelRect{0, 0, 627, 527}));
  // Odd units round half away from zero on each corner: the field and its frame line up.
  EXPECT_EQ(DialogRectToPixels(77, 131, 89, 14), (PixelRect{116, 213, 133, 23}));
  EXPECT_EQ(DialogUnitsToPixelsX(1), 2);
  EXPECT_EQ(DialogUnitsToPixelsY(1), 2);
  EXPECT_EQ(DialogUnitsToPixelsY(8), 13);
  EXPECT_EQ(DialogUnitsToPixelsX(-3), -5);
}

TEST(WindowRulesTest, ProgressStepsStartOverPastTheEnd) {
  EXPECT_EQ(StepProgressPosition(0, 0, 100, 10), 10);
  EXPECT_EQ(StepProgressPosition(90, 0, 100, 10), 100);
  EXPECT_EQ(StepProgressPosition(100, 0, 100, 10), 0);
  EXPECT_EQ(StepProgressPosition(95, 0, 100, 10), 0);
  EXPECT_EQ(StepProgressPosition(2, 0, 3, 1), 3);
}

TEST(WindowRulesTest, ImageFacePrefersPressedThenFocusThenDisabled) {
  EXPECT_EQ(ChooseImageFace(false, false, true), ImageFace::kUp);
  EXPECT_EQ(ChooseImageFace(true, true, false), ImageFace::kPressed);
  EXPECT_EQ(ChooseImageFace(false, true, false), ImageFace::kFocused);
  EXPECT_EQ(ChooseImageFace(false, false, false), ImageFace::kDisabled);
}

}  // namespace
}  // namespace rowvane::app
