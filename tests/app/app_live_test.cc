// The wizard against a live server: the login and its pages (Next, a database switch, a
// repeated choice, Back and Next again), failed logins with their causes, a login waiting on a
// silent server while the window stays live, a whole conversion driven through the window (by
// mouse, and by keyboard alone) with the written file read back by the independent readers, and
// Exit while a conversion runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/crowvane_dlg.h"
#include "source/source_connection.h"
#include "source/source_listing.h"
#include "tests/app/gui_support.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"
#include "tests/support/socket_relay.h"

namespace rowvane::app {
namespace {

using rowvane::testing::LiveRow;
using rowvane::testing::QuoteIdentifier;
using testing::Checks;
using testing::ClickCheckBox;
using testing::ClickItem;
using testing::DifferencesFromPage;
using testing::FakeServices;
using testing::Find;
using testing::Items;
using testing::SpinUntil;

constexpr char kCompleted[] = "MySQL to MS Access conversion completed successfully.";
constexpr char kExitQuestion[] = "Do you want to exit from Rowvane?";

class WizardLiveTest : public rowvane::testing::LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    options_.services = &services_;
    options_.ports = {address_.port};
    options_.exit_web_page.clear();
    folder_ = std::filesystem::temp_directory_path() /
              ("rowvane_wizard_live_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  void TearDown() override {
    window_.reset();
    if (!account_.empty()) {
      EXPECT_TRUE(connection_.Execute("DROP USER IF EXISTS '" + account_ + "'@'%'"));
    }
    for (const std::string& name : databases_) {
      EXPECT_TRUE(connection_.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(name)));
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    LiveServerTest::TearDown();
  }

  // A database of this test, named to sort before information_schema, made with `sql` run
  // inside it.
  std::string MakeDatabase(const std::string& suffix, const std::string& sql) {
    if (prefix_.empty()) prefix_ = "aa_" + rowvane::testing::UniqueName();
    const std::string name = prefix_ + suffix;
    databases_.push_back(name);
    EXPECT_TRUE(connection_.Execute("CREATE DATABASE " + QuoteIdentifier(name) +
                                    " CHARACTER SET utf8mb4; USE " + QuoteIdentifier(name) + "; " +
                                    sql));
    return name;
  }

  // An account that sees only this test's databases, so the lists do not depend on what other
  // tests do on the server meanwhile.
  void MakeAccount() {
    account_ = rowvane::testing::UniqueName() + "_w";
    std::string sql =
        "CREATE USER '" + account_ + "'@'%' IDENTIFIED BY '" + std::string(kPassword) + "'";
    for (const std::string& name : databases_) {
      sql += "; GRANT ALL PRIVILEGES ON " + QuoteIdentifier(name) + ".* TO '" + account_ + "'@'%'";
    }
    ASSERT_TRUE(connection_.Execute(sql));
  }

  CROWVANEDlg& OpenWindow() {
    window_ = std::make_unique<CROWVANEDlg>(options_);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }

  // Types the login of this test's account into the first page, presses Next and waits for
  // the login to end.
  void LogIn(CROWVANEDlg& window, const char* password = kPassword) {
    Find<QLineEdit>(window, Control::kServerField)->setText(QString::fromStdString(address_.host));
    QTest::keyClicks(Find(window, Control::kLoginField), QString::fromStdString(account_));
    QTest::keyClicks(Find(window, Control::kPasswordField), QString::fromLatin1(password));
    QTest::mouseClick(Find(window, Control::kNext), Qt::LeftButton);
    WaitForSource(window);
  }

  // The login and the listings run on their own thread: waits until they are done.
  static void WaitForSource(CROWVANEDlg& window) {
    EXPECT_TRUE(SpinUntil([&] { return !window.SourceBusy(); }, 60000));
  }

  std::vector<std::string> ServerTables(const std::string& database) {
    std::vector<std::string> names;
    for (const LiveRow& row : connection_.Query("SHOW TABLES FROM " + QuoteIdentifier(database))) {
      names.push_back(row[0].value_or(""));
    }
    return names;
  }

  static std::string DestinationFolder(CROWVANEDlg& window) {
    const std::string desktop = window.DesktopFolder();
    return desktop.empty() ? window.HomeFolder() : desktop;
  }

  // A view of `rows` rows whose reading stops for a minute at row `pause_at`: every row
  // before it can arrive, and the table cannot be finished until the pause is ended (a stop
  // ends the server's query). So a test can act in the middle of a table however fast the
  // copy is. Texts wider than a short Text would make the description scan the view for its
  // longest value, which would meet the pause too.
  static std::string PausingView(int rows, int pause_at, int text_width) {
    return "CREATE VIEW big AS SELECT seq AS id, CONCAT('row ', seq, REPEAT('y', " +
           std::to_string(text_width) + ")) AS v FROM seq_1_to_" + std::to_string(rows) +
           " WHERE seq <> " + std::to_string(pause_at) + " OR SLEEP(60) = 0";
  }

  // Converts the first table into `path` and returns once its rows are being copied (the
  // caption counts them).
  static void ConvertFirstTableUntilRowsArrive(CROWVANEDlg& window, const std::string& path) {
    window.SetFieldText(source::SourceField::kDestination, path);
    ClickCheckBox(Find<QListWidget>(window, Control::kTableList), 0);
    QTest::mouseClick(Find(window, Control::kConvert), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil(
        [&] {
          const QString caption = window.windowTitle();
          return caption.startsWith(QStringLiteral("Converting Table: [big] ")) &&
                 !caption.contains(QStringLiteral("] 0 rows"));
        },
        60000));
    ASSERT_TRUE(window.JobRunning());
  }

  // A port on which nothing listens.
  static unsigned int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
  }

  static constexpr const char* kPassword = "wizard pw";  // a blank inside, typed with Space
  FakeServices services_;
  DialogOptions options_;
  std::unique_ptr<CROWVANEDlg> window_;
  std::filesystem::path folder_;
  std::string prefix_;
  std::string account_;
  std::vector<std::string> databases_;
};

TEST_F(WizardLiveTest, LoginListsThenSwitchesDatabasesAndComesBack) {
  const std::string alpha = MakeDatabase(
      "_alpha",
      "CREATE TABLE zeta (id INT); CREATE TABLE Alpha (id INT); CREATE TABLE mid (id INT)");
  const std::string beta =
      MakeDatabase("_Beta", "CREATE TABLE b1 (id INT); CREATE TABLE b2 (id INT)");
  MakeAccount();
  CROWVANEDlg& window = OpenWindow();
  auto* databases = Find<QListWidget>(window, Control::kDatabaseList);
  auto* tables = Find<QListWidget>(window, Control::kTableList);
  auto* destination = Find<QLineEdit>(window, Control::kDestinationField);

  // T1: the first database in case-blind order, its tables in the server's order.
  LogIn(window);
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{});
  EXPECT_EQ(Items(databases), (std::vector<std::string>{alpha, beta, "information_schema"}));
  EXPECT_EQ(databases->currentRow(), 0);
  EXPECT_EQ(Items(tables), ServerTables(alpha));
  EXPECT_EQ(Checks(tables), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Find<QLabel>(window, Control::kDatabaseCount)->text(), "3");
  EXPECT_EQ(Find<QLabel>(window, Control::kTableCount)->text(), "3");
  EXPECT_EQ(destination->text().toStdString(), DestinationFolder(window) + "/" + alpha + ".mdb");

  // A database switch lists the other tables and proposes a new file.
  ClickItem(databases, 1);
  WaitForSource(window);
  EXPECT_EQ(Items(tables), ServerTables(beta));
  EXPECT_EQ(Find<QLabel>(window, Control::kTableCount)->text(), "2");
  EXPECT_EQ(destination->text().toStdString(), DestinationFolder(window) + "/" + beta + ".mdb");
  EXPECT_EQ(window.Source().source_database_name, beta);

  // Choosing the same database again changes nothing: the check stays.
  ClickCheckBox(tables, 0);
  ClickItem(databases, 1);
  WaitForSource(window);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, false}));

  // Back, and Next wants the login again.
  QTest::mouseClick(Find(window, Control::kBack), Qt::LeftButton);
  EXPECT_EQ(DifferencesFromPage(window, Page::kServerPage, true), std::vector<std::string>{});
  QTest::mouseClick(Find(window, Control::kNext), Qt::LeftButton);
  WaitForSource(window);
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{"Please enter Login Name."});
  EXPECT_EQ(DifferencesFromPage(window, Page::kServerPage, true), std::vector<std::string>{});
  services_.messages.clear();
  Find<QLineEdit>(window, Control::kLoginField)->clear();
  LogIn(window);
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{});
  EXPECT_EQ(Items(tables), ServerTables(alpha));
  EXPECT_EQ(destination->text().toStdString(), DestinationFolder(window) + "/" + alpha + ".mdb");

  // After a login the first choice lists again, even of the database already shown.
  ClickCheckBox(tables, 1);
  ClickItem(databases, 0);
  WaitForSource(window);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(window.Source().last_selected_database, alpha);
}

// A failed login keeps its message and says why on a second line: a refused password, and no
// server at the address.
TEST_F(WizardLiveTest, RefusedLoginStaysOnTheServerPageAndSaysWhy) {
  MakeDatabase("_only", "CREATE TABLE t (id INT)");
  MakeAccount();
  CROWVANEDlg& window = OpenWindow();
  LogIn(window, "not the password");
  EXPECT_EQ(services_.MessageTexts(),
            std::vector<std::string>{std::string(source::kConnectFailedMessage) +
                                     "\nThe server refused this login name or password (access "
                                     "denied)."});
  // The wait indicator is gone once the answer is there.
  EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("waitIndicator"))->isHidden());
  EXPECT_EQ(DifferencesFromPage(window, Page::kServerPage, false), std::vector<std::string>{});
  EXPECT_TRUE(Find<QLineEdit>(window, Control::kLoginField)->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(window, Control::kPasswordField)->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), Find(window, Control::kLoginField));

  // Nothing listens on the port: no server at that address.
  services_.messages.clear();
  options_.ports = {UnusedPort()};
  CROWVANEDlg& elsewhere = OpenWindow();
  LogIn(elsewhere);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text.toStdString(),
            std::string(source::kConnectFailedMessage) + "\nNo server answered at \"" +
                address_.host + "\" on port " + std::to_string(options_.ports[0]) +
                ": there is none at that address, or it refused the connection.");
}

// A server that takes the connection and never answers: the window stays live while the login
// waits (it repaints, its timers run), says what it waits for, and Exit closes it at once; a
// login left to its timeout says that it timed out.
TEST_F(WizardLiveTest, LoginWaitsOffTheWindowsThreadAndExitEndsIt) {
  MakeDatabase("_silent", "CREATE TABLE t (id INT)");
  MakeAccount();
  rowvane::testing::SocketRelay silent(0);
  ASSERT_TRUE(silent.ok());
  options_.ports = {silent.port()};
  {
    CROWVANEDlg& window = OpenWindow();
    window.Source().timeouts.connect_seconds = 1;
    LogIn(window);
    ASSERT_EQ(services_.messages.size(), 1u);
    const std::string text = services_.messages[0].text.toStdString();
    EXPECT_EQ(text.rfind(source::kConnectFailedMessage, 0), 0u) << text;
    EXPECT_NE(text.find("timed out"), std::string::npos) << text;
  }

  services_.messages.clear();
  CROWVANEDlg& window = OpenWindow();  // the usual wait of 10 seconds
  Find<QLineEdit>(window, Control::kServerField)->setText(QString::fromStdString(address_.host));
  QTest::keyClicks(Find(window, Control::kLoginField), QString::fromStdString(account_));
  QTest::keyClicks(Find(window, Control::kPasswordField), QString::fromLatin1(kPassword));
  QTest::mouseClick(Find(window, Control::kNext), Qt::LeftButton);
  ASSERT_TRUE(window.SourceBusy());
  auto* waiting = window.findChild<QLabel*>(QStringLiteral("waitMessage"));
  EXPECT_TRUE(waiting->isVisible());
  EXPECT_EQ(waiting->text().toStdString(), "Connecting to " + address_.host + "...");
  EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("waitIndicator"))->isVisible());
  // The window's own thread is free: a timer fires and a paint happens while the login waits.
  bool ticked = false;
  QTimer::singleShot(50, [&] { ticked = true; });
  EXPECT_TRUE(SpinUntil([&] { return ticked; }, 2000));
  EXPECT_TRUE(window.SourceBusy());
  const QImage painted = window.grab().toImage();
  EXPECT_FALSE(painted.isNull());

  services_.answers = {BoxAnswer::kYes};
  const auto pressed = std::chrono::steady_clock::now();
  QTest::mouseClick(Find(window, Control::kExit), Qt::LeftButton);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(1));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
  EXPECT_FALSE(window.SourceBusy());
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{kExitQuestion});
}

TEST_F(WizardLiveTest, ConvertsThroughTheWindowAndTheReadersAgree) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  const std::string database = MakeDatabase(
      "_shop",
      "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40), note TEXT, born DATE,"
      " score DECIMAL(8,2), flag BIT(1), photo BLOB, UNIQUE KEY (name));"
      "INSERT INTO people VALUES"
      " (1, 'Ann O''Brien', 'line\\\\back', '1990-05-17', 12.50, b'1', 0x00FF10),"
      " (2, 'Жанна 表 😀', NULL, '2001-02-03', -3.25, b'0', NULL),"
      " (3, NULL, '', NULL, NULL, NULL, '');"
      "CREATE TABLE orders (order_id INT AUTO_INCREMENT PRIMARY KEY, person_id INT,"
      " amount DOUBLE, placed DATETIME, KEY (person_id));"
      "INSERT INTO orders (person_id, amount, placed) VALUES"
      " (1, 9.75, '2024-01-02 03:04:05'), (1, 100, '2024-12-31 23:59:59'), (2, 0.5, NULL);"
      "CREATE TABLE nothing_yet (x INT)");
  MakeAccount();
  CROWVANEDlg& window = OpenWindow();
  LogIn(window);
  ASSERT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{});
  auto* tables = Find<QListWidget>(window, Control::kTableList);
  const std::vector<std::string> names = Items(tables);
  ASSERT_EQ(names.size(), 3u);

  // Every table through Select All, the file through Browse.
  auto* select_all = Find<QCheckBox>(window, Control::kSelectAll);
  QTest::mouseClick(select_all, Qt::LeftButton, {}, QPoint(6, select_all->height() / 2));
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, true, true}));
  const std::string path = (folder_ / "shop copy.mdb").string();
  services_.save_answer = QString::fromStdString(path);
  QTest::mouseClick(Find(window, Control::kBrowse), Qt::LeftButton);
  ASSERT_EQ(Find<QLineEdit>(window, Control::kDestinationField)->text().toStdString(), path);

  QTest::mouseClick(Find(window, Control::kConvert), Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return !window.JobRunning(); }, 120000));
  window.WaitForJob();

  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{});
  ASSERT_EQ(services_.end_reports.size(), 1u);
  EXPECT_EQ(services_.end_reports[0].summary.toStdString(), kCompleted)
      << services_.reports[0].toStdString();
  EXPECT_EQ(services_.end_reports[0].destination.toStdString(), path);
  EXPECT_NE(services_.end_reports[0].details.toStdString().find("3 of 3 tables created, 6 rows "
                                                                "copied."),
            std::string::npos)
      << services_.reports[0].toStdString();
  EXPECT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{});
  EXPECT_EQ(Checks(tables), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(select_all->isChecked());
  EXPECT_EQ(window.windowTitle(), "Rowvane");

  EXPECT_EQ(rowvane::testing::CheckWithReaders(path, names), std::vector<std::string>{});
  const nlohmann::json dump = rowvane::testing::MdbReaderDump(path, {"people", "orders"});
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  const nlohmann::json& people = dump["data"]["people"]["rows"];
  ASSERT_EQ(people.size(), 3u);
  // Columns: ID, NAME, NOTE, BORN, SCORE, FLAG, PHOTO.
  EXPECT_EQ(people[0][1], "Ann O'Brien");
  EXPECT_EQ(people[0][2], "line\\back");
  EXPECT_EQ(people[0][3], "1990-05-17T00:00:00.000Z");
  EXPECT_DOUBLE_EQ(people[0][4].get<double>(), 12.5);
  EXPECT_EQ(people[0][5], "-1");
  EXPECT_EQ(people[0][6], (nlohmann::json{{"hex", "00ff10"}}));
  EXPECT_EQ(people[1][1], "Жанна 表 😀");
  EXPECT_TRUE(people[1][2].is_null());
  EXPECT_DOUBLE_EQ(people[1][4].get<double>(), -3.25);
  EXPECT_EQ(people[1][5], "0");
  EXPECT_TRUE(people[2][1].is_null());
  EXPECT_TRUE(people[2][2].is_null()) << "empty text is written as NULL";
  EXPECT_EQ(people[2][5], "0") << "a NULL BIT(1) is written as 0";
  const nlohmann::json& orders = dump["data"]["orders"]["rows"];
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_DOUBLE_EQ(orders[1][2].get<double>(), 100);
  EXPECT_EQ(orders[0][3], "2024-01-02T03:04:05.000Z");
  EXPECT_TRUE(orders[2][3].is_null());
  EXPECT_EQ(rowvane::testing::MdbCount(path, "nothing_yet"), 0);
}

// A whole conversion without the mouse: the login typed and sent with Alt+N, a table checked
// with Insert, the file chosen through Browse (Alt+W), Alt+C, and the file read back.
TEST_F(WizardLiveTest, ConvertsFromTheKeyboardAlone) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  MakeDatabase("_keys",
               "CREATE TABLE a_first (id INT PRIMARY KEY, v VARCHAR(20));"
               "INSERT INTO a_first VALUES (1, 'one'), (2, 'two');"
               "CREATE TABLE b_second (id INT); INSERT INTO b_second VALUES (7)");
  MakeAccount();
  CROWVANEDlg& window = OpenWindow();
  const auto focus = [] { return QApplication::focusWidget(); };
  ASSERT_EQ(focus(), Find(window, Control::kLoginField));
  QTest::keyClicks(focus(), QString::fromStdString(account_));
  QTest::keyClick(focus(), Qt::Key_Tab);
  QTest::keyClicks(focus(), QString::fromLatin1(kPassword));  // its blank typed with Space
  QTest::keyClick(focus(), Qt::Key_Tab);                      // the format list
  QTest::keyClick(focus(), Qt::Key_Tab);                      // the server field
  ASSERT_EQ(focus(), Find(window, Control::kServerField));
  QTest::keyClick(focus(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(focus(), QString::fromStdString(address_.host));
  // The shortcut presses Next as a click does, a moment later; the login then runs.
  QTest::keyClick(focus(), Qt::Key_N, Qt::AltModifier);
  ASSERT_TRUE(SpinUntil(
      [&] { return !services_.messages.empty() || Find(window, Control::kTableList)->isVisible(); },
      60000));
  WaitForSource(window);
  ASSERT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{})
      << ::testing::PrintToString(services_.MessageTexts());

  auto* tables = Find<QListWidget>(window, Control::kTableList);
  ASSERT_EQ(focus(), tables);
  QTest::keyClick(focus(), Qt::Key_Insert);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, false}));
  const std::string path = (folder_ / "keys.mdb").string();
  services_.save_answer = QString::fromStdString(path);
  QTest::keyClick(focus(), Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(SpinUntil(
      [&] {
        return Find<QLineEdit>(window, Control::kDestinationField)->text().toStdString() == path;
      },
      2000));
  QTest::keyClick(focus(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(SpinUntil([&] { return !services_.end_reports.empty(); }, 60000));
  window.WaitForJob();
  EXPECT_EQ(services_.end_reports[0].summary.toStdString(), kCompleted)
      << services_.reports[0].toStdString();
  const std::string first = Items(tables)[0];
  EXPECT_EQ(rowvane::testing::CheckWithReaders(path, {first}), std::vector<std::string>{});
  EXPECT_EQ(rowvane::testing::MdbCount(path, first), first == "a_first" ? 2 : 1);
}

TEST_F(WizardLiveTest, ExitDuringAConversionClosesTheFileAndTheConnection) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  MakeDatabase("_big", PausingView(100000, 50000, 10));
  MakeAccount();
  CROWVANEDlg& window = OpenWindow();
  LogIn(window);
  ASSERT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{});
  const std::string path = (folder_ / "big.mdb").string();
  ConvertFirstTableUntilRowsArrive(window, path);
  if (HasFatalFailure()) return;

  services_.answers = {BoxAnswer::kYes};
  QTest::mouseClick(Find(window, Control::kExit), Qt::LeftButton);
  EXPECT_FALSE(window.JobRunning());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.Source().connection.handle(), nullptr);
  EXPECT_EQ(window.Source().control.handle(), nullptr);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text.toStdString().rfind(kExitQuestion, 0), 0u);
  EXPECT_TRUE(services_.reports.empty());

  // The file was closed properly and holds the rows copied before the exit.
  EXPECT_EQ(rowvane::testing::CheckWithReaders(path, {"big"}), std::vector<std::string>{});
  const long rows = rowvane::testing::MdbCount(path, "big");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 50000);
}

// The network to the server stalls in the middle of a table: Exit still closes the window
// within seconds (the blocked read is cut), and the file holds the rows copied before.
TEST_F(WizardLiveTest, ExitWhileTheNetworkStallsClosesWithinSeconds) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  // The view pauses after more rows than the sockets hold in flight. Its texts stay short, so
  // the description reads no value of the view (a scan would meet the pause).
  MakeDatabase("_stall", PausingView(300000, 150000, 10));
  MakeAccount();
  rowvane::testing::SocketRelay relay(address_.port);
  ASSERT_TRUE(relay.ok());
  options_.ports = {relay.port()};
  CROWVANEDlg& window = OpenWindow();
  LogIn(window);
  ASSERT_EQ(DifferencesFromPage(window, Page::kSelectionPage, true), std::vector<std::string>{});
  const std::string path = (folder_ / "stalled.mdb").string();
  ConvertFirstTableUntilRowsArrive(window, path);
  if (HasFatalFailure()) return;
  relay.Pause();
  QTest::qWait(1000);  // the reader now waits for a server it cannot hear

  services_.answers = {BoxAnswer::kYes};
  const auto pressed = std::chrono::steady_clock::now();
  QTest::mouseClick(Find(window, Control::kExit), Qt::LeftButton);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(6));
  EXPECT_FALSE(window.JobRunning());
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text.toStdString().rfind(kExitQuestion, 0), 0u);

  EXPECT_EQ(rowvane::testing::CheckWithReaders(path, {"big"}), std::vector<std::string>{});
  const long rows = rowvane::testing::MdbCount(path, "big");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 150000);
}

}  // namespace
}  // namespace rowvane::app
