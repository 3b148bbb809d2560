// The wizard window on the offscreen platform, without a server: the start state and focus,
// tab order, format list, the selection page and Back, Select All, the keyboard filter, Browse,
// Help, the About box, window operations from another thread, and a conversion (with Stop,
// Escape and Exit) driven through the window over stand-in stages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/about_dlg.h"
#include "app/crowvane_dlg.h"
#include "app/end_box.h"
#include "convert/conversion_job.h"
#include "convert/table_stages.h"
#include "source/source_listing.h"
#include "tests/app/gui_support.h"

namespace rowvane::app {
namespace {

using source::SourceField;
using source::SourceLabel;
using source::SourceList;
using testing::Checks;
using testing::ClickCheckBox;
using testing::DifferencesFromPage;
using testing::FakeServices;
using testing::Find;
using testing::Items;
using testing::SpinUntil;

constexpr char kExitQuestion[] = "Do you want to exit from Rowvane?";
constexpr char kExitPage[] = "https://rowvane.test/goodbye";

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.services = &services_;
    options_.exit_web_page = QString::fromLatin1(kExitPage);
    options_.program_path = QStringLiteral("/opt/rowvane/bin/rowvane");
  }

  std::unique_ptr<CROWVANEDlg> MakeWindow() {
    auto window = std::make_unique<CROWVANEDlg>(options_);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  // Leaves the window on its selection page as a successful login would, without a server.
  static void FakeLogin(CROWVANEDlg& window, const std::vector<std::string>& databases,
                        const std::vector<std::string>& tables) {
    for (const std::string& name : databases) window.AddListItem(SourceList::kDatabases, name);
    window.SetLabelText(SourceLabel::kDatabaseCount, std::to_string(databases.size()));
    if (!databases.empty()) {
      window.Source().source_database_name = window.ListItemText(SourceList::kDatabases, 0);
    }
    for (size_t i = 0; i < tables.size(); ++i) {
      window.AddListItem(SourceList::kTables, tables[i]);
      window.Source().source_table_names[i] = tables[i];
    }
    window.SetLabelText(SourceLabel::kTableCount, std::to_string(tables.size()));
    window.ShowSelectAll(!tables.empty());
    window.SetFieldText(SourceField::kDestination, "/home/ann/Desktop/first.mdb");
    window.ShowSelectionPage();
  }

  FakeServices services_;
  DialogOptions options_;
};

TEST_F(WizardTest, StartsOnTheServerPageWithFocusInTheLoginField) {
  auto window = MakeWindow();
  EXPECT_EQ(window->windowTitle(), "Rowvane");
  EXPECT_EQ(window->size(), QSize(627, 527));
  EXPECT_EQ(Find<QLineEdit>(*window, Control::kServerField)->text(), "localhost");
  EXPECT_TRUE(Find<QLineEdit>(*window, Control::kLoginField)->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(*window, Control::kPasswordField)->text().isEmpty());
  EXPECT_EQ(Find<QLineEdit>(*window, Control::kPasswordField)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QComboBox>(*window, Control::kFormatList)->currentText(), "MS Access 2000");
  EXPECT_EQ(QApplication::focusWidget(), Find(*window, Control::kLoginField));
  EXPECT_EQ(DifferencesFromPage(*window, Page::kServerPage, false), std::vector<std::string>{});
  // The artwork is in place at its size.
  EXPECT_EQ(Find(*window, Control::kNext)->geometry(), QRect(535, 455, 70, 61));
  EXPECT_EQ(Find(*window, Control::kLogo)->geometry(), QRect(20, 7, 73, 66));
  auto* banner = window->findChild<QLabel*>(QStringLiteral("banner"));
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->geometry(), QRect(0, 0, 627, 89));
  EXPECT_FALSE(banner->pixmap().isNull());
}

TEST_F(WizardTest, TabVisitsLoginPasswordFormatAndServerOnly) {
  auto window = MakeWindow();
  const std::vector<Control> order = {Control::kPasswordField, Control::kFormatList,
                                      Control::kServerField, Control::kLoginField};
  for (Control expected : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Find(*window, expected))
        << "expected " << ControlObjectName(expected) << ", focus on "
        << QApplication::focusWidget()->objectName().toStdString();
  }
  // The image buttons can never take the focus.
  for (Control button : {Control::kNext, Control::kHelp, Control::kExit, Control::kLogo,
                         Control::kConvert, Control::kBack, Control::kConvertGreyed}) {
    EXPECT_EQ(Find(*window, button)->focusPolicy(), Qt::NoFocus) << ControlObjectName(button);
  }
}

TEST_F(WizardTest, FormatListKeepsItsOrder) {
  auto window = MakeWindow();
  auto* formats = Find<QComboBox>(*window, Control::kFormatList);
  ASSERT_EQ(formats->count(), 3);
  EXPECT_EQ(formats->itemText(0), "MS Access 2000");
  EXPECT_EQ(formats->itemText(1), "MS Access 2003");
  EXPECT_EQ(formats->itemText(2), "MS Access 2007");
  EXPECT_FALSE(formats->isEditable());
}

TEST_F(WizardTest, SelectionPageThenBackForgetsTheLoginButKeepsTheServer) {
  auto window = MakeWindow();
  Find<QLineEdit>(*window, Control::kServerField)->setText(QStringLiteral("db.example"));
  Find<QLineEdit>(*window, Control::kLoginField)->setText(QStringLiteral("ann"));
  Find<QLineEdit>(*window, Control::kPasswordField)->setText(QStringLiteral("secret"));
  Find<QComboBox>(*window, Control::kFormatList)->setCurrentIndex(2);

  FakeLogin(*window, {"world", "Inventory", "archive", "sales"}, {"t1", "t2"});
  auto* databases = Find<QListWidget>(*window, Control::kDatabaseList);
  // Sorted regardless of letter case; the first one chosen.
  EXPECT_EQ(Items(databases), (std::vector<std::string>{"archive", "Inventory", "sales", "world"}));
  EXPECT_EQ(databases->currentRow(), 0);
  EXPECT_EQ(DifferencesFromPage(*window, Page::kSelectionPage, true), std::vector<std::string>{});
  EXPECT_EQ(Find<QLabel>(*window, Control::kDatabaseCount)->text(), "4");

  Find<QCheckBox>(*window, Control::kSelectAll)->setChecked(true);
  window->Source().last_selected_database = "archive";
  QTest::mouseClick(Find(*window, Control::kBack), Qt::LeftButton);

  EXPECT_EQ(DifferencesFromPage(*window, Page::kServerPage, true), std::vector<std::string>{});
  EXPECT_EQ(Find<QLineEdit>(*window, Control::kServerField)->text(), "db.example");
  EXPECT_TRUE(Find<QLineEdit>(*window, Control::kLoginField)->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(*window, Control::kPasswordField)->text().isEmpty());
  EXPECT_EQ(Find<QComboBox>(*window, Control::kFormatList)->currentText(), "MS Access 2000");
  EXPECT_FALSE(Find<QCheckBox>(*window, Control::kSelectAll)->isChecked());
  EXPECT_EQ(Find<QListWidget>(*window, Control::kTableList)->count(), 0);
  EXPECT_TRUE(window->Source().last_selected_database.empty());
  // Back leaves the old destination, the (hidden) database list and the counts.
  EXPECT_EQ(Find<QLineEdit>(*window, Control::kDestinationField)->text(),
            "/home/ann/Desktop/first.mdb");
  EXPECT_EQ(databases->count(), 4);
  EXPECT_EQ(window->Source().source_database_name, "archive");
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(WizardTest, SelectAllFollowsTheTableChecks) {
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"a", "b", "c"});
  auto* tables = Find<QListWidget>(*window, Control::kTableList);
  auto* select_all = Find<QCheckBox>(*window, Control::kSelectAll);

  // Every table checked by hand checks Select All; only the last click does it.
  ClickCheckBox(tables, 0);
  ClickCheckBox(tables, 1);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(select_all->isChecked());
  ClickCheckBox(tables, 2);
  EXPECT_TRUE(select_all->isChecked());

  // Clearing any one clears it.
  ClickCheckBox(tables, 1);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(select_all->isChecked());

  // Select All checks every table, and a second click clears every table.
  QTest::mouseClick(select_all, Qt::LeftButton, {}, QPoint(6, select_all->height() / 2));
  EXPECT_TRUE(select_all->isChecked());
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, true, true}));
  EXPECT_NE(QApplication::focusWidget(), select_all);  // Space can never toggle it by surprise
  QTest::mouseClick(select_all, Qt::LeftButton, {}, QPoint(6, select_all->height() / 2));
  EXPECT_FALSE(select_all->isChecked());
  EXPECT_EQ(Checks(tables), (std::vector<bool>{false, false, false}));

  // A click on a table's name changes nothing but recomputes Select All.
  select_all->setChecked(true);
  QTest::mouseClick(tables->viewport(), Qt::LeftButton, {},
                    tables->visualItemRect(tables->item(0)).center());
  EXPECT_FALSE(select_all->isChecked());
}

TEST_F(WizardTest, SelectAllStaysHiddenAndUntouchedWithoutTables) {
  auto window = MakeWindow();
  FakeLogin(*window, {"empty"}, {});
  auto* select_all = Find<QCheckBox>(*window, Control::kSelectAll);
  EXPECT_TRUE(select_all->isHidden());
  EXPECT_EQ(DifferencesFromPage(*window, Page::kSelectionPage, false), std::vector<std::string>{});
  select_all->setChecked(true);
  QTest::mouseClick(Find<QListWidget>(*window, Control::kTableList)->viewport(), Qt::LeftButton);
  window->OnTableListClicked();
  EXPECT_TRUE(select_all->isChecked());
}

TEST_F(WizardTest, EnterPressesOnlyBrowseAndStop) {
  auto window = MakeWindow();
  // Enter in the login page's fields and list does not press Next.
  for (Control control : {Control::kLoginField, Control::kPasswordField, Control::kServerField,
                          Control::kFormatList}) {
    QTest::keyClick(Find(*window, control), Qt::Key_Return);
    QTest::keyClick(Find(*window, control), Qt::Key_Enter, Qt::KeypadModifier);
  }
  EXPECT_TRUE(services_.messages.empty()) << "a login was attempted";
  EXPECT_EQ(DifferencesFromPage(*window, Page::kServerPage, false), std::vector<std::string>{});

  FakeLogin(*window, {"shop"}, {"a"});
  QTest::keyClick(Find(*window, Control::kTableList), Qt::Key_Return);
  QTest::keyClick(Find(*window, Control::kDatabaseList), Qt::Key_Return);
  EXPECT_TRUE(services_.saves.empty());
  EXPECT_TRUE(services_.messages.empty()) << "a conversion was started";

  auto* browse = Find(*window, Control::kBrowse);
  browse->setFocus();
  QTest::keyClick(browse, Qt::Key_Return);
  EXPECT_EQ(services_.saves.size(), 1u);
}

TEST_F(WizardTest, SpaceTypesIntoFieldsButPressesNothing) {
  auto window = MakeWindow();
  auto* password = Find<QLineEdit>(*window, Control::kPasswordField);
  password->setFocus();
  QTest::keyClicks(password, QStringLiteral("open sesame "));
  EXPECT_EQ(password->text(), "open sesame ");
  auto* login = Find<QLineEdit>(*window, Control::kLoginField);
  QTest::keyClicks(login, QStringLiteral("ann b"));
  EXPECT_EQ(login->text(), "ann b");
  QTest::keyClick(login, Qt::Key_Space, Qt::AltModifier);
  EXPECT_EQ(login->text(), "ann b");
  auto* server = Find<QLineEdit>(*window, Control::kServerField);
  server->clear();
  QTest::keyClicks(server, QStringLiteral("my host"));
  EXPECT_EQ(server->text(), "my host");

  FakeLogin(*window, {"shop"}, {"a", "b"});
  auto* select_all = Find<QCheckBox>(*window, Control::kSelectAll);
  select_all->setFocus();
  QTest::keyClick(select_all, Qt::Key_Space);
  EXPECT_FALSE(select_all->isChecked());
  auto* tables = Find<QListWidget>(*window, Control::kTableList);
  tables->setFocus();
  tables->setCurrentRow(0);
  QTest::keyClick(tables, Qt::Key_Space);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{false, false}));
  auto* browse = Find(*window, Control::kBrowse);
  browse->setFocus();
  QTest::keyClick(browse, Qt::Key_Space);
  EXPECT_TRUE(services_.saves.empty());
}

// Alt with a letter presses the image button the tooltip names, only where that button is
// shown, and never types the letter into a field.
TEST_F(WizardTest, AltShortcutsPressShownButtonsAndNeverTypeIntoAField) {
  auto window = MakeWindow();
  EXPECT_EQ(Find(*window, Control::kNext)->toolTip(), "Next (Alt+N)");
  EXPECT_EQ(Find(*window, Control::kConvert)->toolTip(), "Convert (Alt+C)");
  EXPECT_EQ(Find(*window, Control::kExit)->toolTip(), "Exit (Alt+X)");
  auto* password = Find<QLineEdit>(*window, Control::kPasswordField);
  password->setFocus();
  QTest::keyClicks(password, QStringLiteral("pw"));
  QTest::keyClick(password, Qt::Key_Q, Qt::AltModifier);  // no shortcut has this letter
  // Convert and Back are not on this page: their keys do nothing here.
  QTest::keyClick(password, Qt::Key_C, Qt::AltModifier);
  QTest::keyClick(password, Qt::Key_B, Qt::AltModifier);
  EXPECT_EQ(password->text(), "pw");
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_FALSE(window->SourceBusy());
  EXPECT_EQ(DifferencesFromPage(*window, Page::kServerPage, false), std::vector<std::string>{});

  // Alt+N is Next: the login starts and stops at the missing login name.
  QTest::keyClick(password, Qt::Key_N, Qt::AltModifier);
  ASSERT_TRUE(SpinUntil([&] { return !services_.messages.empty() && !window->SourceBusy(); }));
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{"Please enter Login Name."});
  EXPECT_EQ(password->text(), "pw");
  EXPECT_EQ(QApplication::focusWidget(), Find(*window, Control::kLoginField));
}

// Moving through the database list by keys lists nothing on the way: only the database the
// choice rests on is listed, once.
TEST_F(WizardTest, ADatabaseIsListedOnceTheChoiceRests) {
  auto window = MakeWindow();
  FakeLogin(*window, {"a1", "a2", "a3", "a4"}, {"t"});
  auto* databases = Find<QListWidget>(*window, Control::kDatabaseList);
  databases->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(databases, Qt::Key_Down);
  EXPECT_EQ(databases->currentRow(), 3);
  // A moment later nothing has been listed yet.
  bool listed_early = false;
  SpinUntil(
      [&] {
        listed_early |= window->SourceBusy() || !window->Source().last_selected_database.empty();
        return false;
      },
      150);
  EXPECT_FALSE(listed_early);
  ASSERT_TRUE(SpinUntil(
      [&] { return window->Source().last_selected_database == "a4" && !window->SourceBusy(); },
      5000));
  EXPECT_EQ(window->Source().source_database_name, "a4");
}

// Select All and the schema box sit on the window's own colour, not on a grey patch.
TEST_F(WizardTest, CheckBoxesSitOnTheWindowColour) {
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"a"});
  for (Control control : {Control::kSelectAll, Control::kSchemaBox}) {
    QWidget* box = Find(*window, control);
    const QImage image = box->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, 0)), QColor(240, 247, 255))
        << ControlObjectName(control);
  }
}

// The program keeps no settings: what Qt's file dialog stores on closing goes to a folder of
// the process, not to the user's configuration folder.
TEST_F(WizardTest, TheFileDialogWritesNoSettingsIntoTheUsersFolder) {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QFileInfo before(config + QStringLiteral("/QtProject.conf"));
  const QDateTime touched = before.exists() ? before.lastModified() : QDateTime();
  {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
  }  // saves its settings here
  const QSettings qt_settings(QSettings::UserScope, QStringLiteral("QtProject"));
  EXPECT_FALSE(qt_settings.fileName().startsWith(config)) << qt_settings.fileName().toStdString();
  const QFileInfo after(config + QStringLiteral("/QtProject.conf"));
  EXPECT_EQ(after.exists(), before.exists());
  if (after.exists()) {
    EXPECT_EQ(after.lastModified(), touched);
  }
}

// The end box: the report in a scrolling area of bounded size, Save Report beside the file
// and named after it, Enter closing the box after a save, Open Folder on the file's folder.
TEST_F(WizardTest, EndBoxSavesBesideTheFileAndOpensItsFolder) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("rowvane_end_box_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  EndReport report;
  report.icon = BoxIcon::kWarning;
  report.destination = QString::fromStdString((folder / "shop.mdb").string());
  for (int i = 0; i < 60; ++i) report.summary += QStringLiteral("- t%1: key left out\n").arg(i);
  for (int i = 0; i < 2000; ++i) report.details += QStringLiteral("line %1\n").arg(i);
  EndBox box(nullptr, services_, report);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_LE(box.height(), 600);  // fits a 768-pixel screen with room to spare
  EXPECT_TRUE(box.isSizeGripEnabled());
  EXPECT_EQ(box.findChild<QPlainTextEdit*>(QStringLiteral("endDetails"))
                ->toPlainText()
                .trimmed()
                .toStdString(),
            report.details.trimmed().toStdString());
  EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("endFile"))->text(),
            QStringLiteral("File: ") + report.destination);

  const std::string saved = (folder / "chosen.txt").string();
  services_.save_answer = QString::fromStdString(saved);
  QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("saveReportButton")),
                    Qt::LeftButton);
  ASSERT_EQ(services_.saves.size(), 1u);
  EXPECT_EQ(services_.saves[0].initial_path.toStdString(), (folder / "shop-report.txt").string());
  EXPECT_EQ(services_.saves[0].default_suffix, "txt");
  QFile written(QString::fromStdString(saved));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), report.details);

  QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("openFolderButton")),
                    Qt::LeftButton);
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  services_.handler_present = false;
  QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("openFolderButton")),
                    Qt::LeftButton);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_TRUE(services_.messages[0].text.contains(QString::fromStdString(folder.string())));

  // Enter now closes the box; it does not open the save dialog again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(services_.saves.size(), 1u);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
  std::filesystem::remove_all(folder);
}

TEST_F(WizardTest, EscapeAsksOnEveryPageAndNoKeepsEverything) {
  for (bool selection_page : {false, true}) {
    SCOPED_TRACE(selection_page ? "selection page" : "server page");
    services_ = FakeServices();
    auto window = MakeWindow();
    if (selection_page) FakeLogin(*window, {"shop"}, {"a"});
    const Page page = selection_page ? Page::kSelectionPage : Page::kServerPage;
    QWidget* focus = Find(*window, selection_page ? Control::kTableList : Control::kPasswordField);

    QTest::keyClick(focus, Qt::Key_Escape);  // answered No
    EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{kExitQuestion});
    EXPECT_EQ(services_.messages[0].icon, BoxIcon::kQuestion);
    EXPECT_EQ(services_.messages[0].buttons, BoxButtons::kYesNo);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(DifferencesFromPage(*window, page, true), std::vector<std::string>{});
    EXPECT_TRUE(services_.opened.empty());

    // The title bar's close button asks the same, and No refuses the close.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(services_.messages.size(), 2u);
    EXPECT_TRUE(window->isVisible());

    services_.answers = {BoxAnswer::kYes};
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_EQ(services_.messages.size(), 3u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    ASSERT_EQ(services_.opened.size(), 1u);
    EXPECT_EQ(services_.opened[0], QUrl(QString::fromLatin1(kExitPage)));
  }
}

TEST_F(WizardTest, ExitWithoutAnExitPageOpensNothing) {
  options_.exit_web_page.clear();
  auto window = MakeWindow();
  services_.answers = {BoxAnswer::kYes};
  QTest::mouseClick(Find(*window, Control::kExit), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(services_.opened.empty());
}

TEST_F(WizardTest, BrowseOffersTheFormatsFilesOnTheDesktop) {
  struct Row {
    int format;
    const char* filter;
    const char* extension;
  };
  for (const Row& row : {Row{0, "MS Access(*.mdb)", "mdb"}, Row{1, "MS Access(*.mdb)", "mdb"},
                         Row{2, "MS Access(*.accdb)", "accdb"}}) {
    SCOPED_TRACE(row.filter);
    services_ = FakeServices();
    auto window = MakeWindow();
    Find<QComboBox>(*window, Control::kFormatList)->setCurrentIndex(row.format);
    FakeLogin(*window, {"shop"}, {"a"});
    auto* destination = Find<QLineEdit>(*window, Control::kDestinationField);

    QTest::mouseClick(Find(*window, Control::kBrowse), Qt::LeftButton);  // cancelled
    ASSERT_EQ(services_.saves.size(), 1u);
    EXPECT_EQ(services_.saves[0].title, "Select MS Access Database");
    EXPECT_EQ(services_.saves[0].filter, row.filter);
    EXPECT_EQ(services_.saves[0].default_suffix, row.extension);
    const std::string desktop = window->DesktopFolder();
    const std::string folder = desktop.empty() ? window->HomeFolder() : desktop;
    EXPECT_EQ(services_.saves[0].initial_path.toStdString(), folder + "/shop");
    EXPECT_EQ(destination->text(), "/home/ann/Desktop/first.mdb");

    services_.save_answer = QStringLiteral("/srv/out/chosen name.mdb");
    QTest::mouseClick(Find(*window, Control::kBrowse), Qt::LeftButton);
    EXPECT_EQ(destination->text(), "/srv/out/chosen name.mdb");
    // A name typed without an extension gets the format's.
    services_.save_answer = QStringLiteral("/srv/out/bare");
    QTest::mouseClick(Find(*window, Control::kBrowse), Qt::LeftButton);
    EXPECT_EQ(destination->text(), QStringLiteral("/srv/out/bare.") + row.extension);
  }
}

TEST_F(WizardTest, HelpOpensThePageBesideTheProgramOrShowsItItself) {
  const QString page = QStringLiteral(ROWVANE_BUILT_HELP_PAGE);
  options_.program_path = QFileInfo(page).absolutePath() + QStringLiteral("/rowvane");
  auto window = MakeWindow();
  QTest::mouseClick(Find(*window, Control::kHelp), Qt::LeftButton);
  QTest::keyClick(Find(*window, Control::kLoginField), Qt::Key_F1);
  ASSERT_EQ(services_.opened.size(), 2u);
  EXPECT_EQ(services_.opened[0], QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()));
  EXPECT_EQ(services_.opened[1], services_.opened[0]);
  EXPECT_EQ(services_.dialogs_run, 0);

  // Nothing on the desktop opens it: the program shows the page itself.
  services_.handler_present = false;
  services_.on_exec = [](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), "helpViewer");
    auto* text = dialog.findChild<QTextBrowser*>(QStringLiteral("helpText"));
    EXPECT_NE(text, nullptr);
    if (text) {
      EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("rowvane-convert")));
    }
    return QDialog::Rejected;
  };
  QTest::keyClick(Find(*window, Control::kLoginField), Qt::Key_F1);
  EXPECT_EQ(services_.dialogs_run, 1);
  EXPECT_TRUE(services_.messages.empty());

  // A page that is not where it belongs: the window says where that is.
  options_.program_path = QStringLiteral("/opt/rowvane/bin/rowvane");
  auto moved = MakeWindow();
  services_.opened.clear();
  QTest::mouseClick(Find(*moved, Control::kHelp), Qt::LeftButton);
  EXPECT_TRUE(services_.opened.empty());
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_TRUE(
      services_.messages[0].text.contains(QStringLiteral("/opt/rowvane/bin/rowvane-help.html")));

  // A program path without a separator: the folder is the separator alone.
  options_.program_path = QStringLiteral("rowvane");
  auto bare = MakeWindow();
  EXPECT_EQ(bare->HelpFilePath(), "//rowvane-help.html");
}

TEST_F(WizardTest, TheBuiltProgramHasItsHelpPageBesideIt) {
  QFile help(QStringLiteral(ROWVANE_BUILT_HELP_PAGE));
  ASSERT_TRUE(help.open(QIODevice::ReadOnly)) << ROWVANE_BUILT_HELP_PAGE;
  const QByteArray text = help.readAll();
  EXPECT_TRUE(text.contains("Rowvane"));
  EXPECT_TRUE(text.contains("rowvane-convert"));
}

TEST_F(WizardTest, LogoAndContextMenuOpenTheAboutBox) {
  const AboutLinks links = BuildAboutLinks();
  auto window = MakeWindow();
  services_.on_exec = [&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Rowvane");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
              "Version : 4.0.1.6");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("aboutTitle"))->text(), "Rowvane");
    auto* mail = dialog.findChild<QLabel*>(QStringLiteral("mailLink"));
    auto* web = dialog.findChild<QLabel*>(QStringLiteral("webLink"));
    auto* second = dialog.findChild<QLabel*>(QStringLiteral("secondWebLink"));
    EXPECT_EQ(mail->text(), links.support_mail);  // the bare address
    EXPECT_EQ(web->text(), links.web_site);
    EXPECT_EQ(second->text(), links.second_web_site);
    // The hand over links, the arrow over everything else.
    EXPECT_EQ(mail->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(web->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("aboutVersion"))->cursor().shape(),
              Qt::ArrowCursor);
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->cursor().shape(),
              Qt::ArrowCursor);
    EXPECT_EQ(mail->palette().color(QPalette::WindowText), QColor(0, 70, 213));

    dialog.show();
    services_.opened.clear();
    if (!links.support_mail.isEmpty()) {
      QTest::mouseClick(mail, Qt::LeftButton);
      QTest::mouseClick(mail, Qt::LeftButton);
    }
    if (!links.web_site.isEmpty()) QTest::mouseClick(web, Qt::LeftButton);
    if (!links.second_web_site.isEmpty()) QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "a link click closed the box";
    std::vector<QUrl> expected;
    if (!links.support_mail.isEmpty()) {
      expected.push_back(QUrl(QStringLiteral("mailto:") + links.support_mail));
      expected.push_back(expected.back());
    }
    if (!links.web_site.isEmpty()) expected.push_back(QUrl(links.web_site));
    if (!links.second_web_site.isEmpty()) expected.push_back(QUrl(links.second_web_site));
    EXPECT_EQ(services_.opened, expected);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    return dialog.result();
  };
  QTest::mouseClick(Find(*window, Control::kLogo), Qt::LeftButton);
  EXPECT_EQ(services_.dialogs_run, 1);

  // Without a browser or mail program a click gives the address instead of doing nothing.
  services_.handler_present = false;
  services_.on_exec = [&](QDialog& dialog) {
    dialog.show();
    QTest::mouseClick(dialog.findChild<QLabel*>(QStringLiteral("webLink")), Qt::LeftButton);
    return QDialog::Accepted;
  };
  if (!links.web_site.isEmpty()) {
    QTest::mouseClick(Find(*window, Control::kLogo), Qt::LeftButton);
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_TRUE(services_.messages[0].text.contains(links.web_site));
  }
  services_.handler_present = true;
  services_.messages.clear();
  services_.dialogs_run = 1;

  services_.on_exec = nullptr;
  auto* about = window->findChild<QAction*>(QStringLiteral("aboutAction"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About Rowvane");
  about->trigger();
  EXPECT_EQ(services_.dialogs_run, 2);
  EXPECT_EQ(DifferencesFromPage(*window, Page::kServerPage, false), std::vector<std::string>{});
}

// The schema is chosen by a check box on the selection page and by the same item in the context
// menu, beside About; both start unchecked (the classic schema), stay in step, and decide the
// schema of the source the next Convert hands the job.
TEST_F(WizardTest, TheSchemaIsChosenOnThePageAndInTheContextMenuAlike) {
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"a"});
  auto* faithful = window->findChild<QAction*>(QStringLiteral("faithfulSchemaAction"));
  ASSERT_NE(faithful, nullptr);
  auto* box = Find<QCheckBox>(*window, Control::kSchemaBox);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), faithful->text());
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(faithful->text(), "Keep MySQL types, AutoNumber and relationships");
  EXPECT_TRUE(window->actions().contains(faithful));
  EXPECT_TRUE(
      window->actions().contains(window->findChild<QAction*>(QStringLiteral("aboutAction"))));
  EXPECT_EQ(window->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(faithful->isCheckable());
  EXPECT_FALSE(faithful->isChecked());
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kClassic);

  faithful->trigger();
  EXPECT_TRUE(faithful->isChecked());
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kFaithful);
  EXPECT_EQ(window->JobSourceForConvert().table_name(0), "a");
  EXPECT_EQ(DifferencesFromPage(*window, Page::kSelectionPage, true), std::vector<std::string>{});

  // The box by mouse, and by its key.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(faithful->isChecked());
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kClassic);
  QTest::keyClick(Find(*window, Control::kTableList), Qt::Key_K, Qt::AltModifier);
  EXPECT_TRUE(SpinUntil([&] { return faithful->isChecked(); }, 2000));
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kFaithful);
}

TEST_F(WizardTest, WindowOperationsFromAWorkerRunOnTheUiThread) {
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"a", "b", "c"});
  services_.answers = {BoxAnswer::kYes};
  std::atomic<bool> done{false};
  int count = 0;
  convert::MessageAnswer answer = convert::MessageAnswer::kOk;
  std::string destination;
  std::thread worker([&] {
    count = window->TableCount();
    window->SetTableChecked(1, true);
    window->ShowControl(convert::JobControl::kStop, true);
    window->EnableControl(convert::JobControl::kBrowse, false);
    window->SetCaption("Converting Table: [b] 0 rows converted...");
    window->SetProgressRange(convert::JobControl::kTablesBar, 0, 3);
    window->SetProgressStep(convert::JobControl::kTablesBar, 1);
    window->StepProgress(convert::JobControl::kTablesBar);
    destination = window->ControlText(convert::JobControl::kDestination);
    answer = window->ShowMessage("Are you sure you want to overwrite?", convert::MessageIcon::kNone,
                                 convert::MessageButtons::kYesNo);
    done = true;
  });
  ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(window->IsTableChecked(1));
  EXPECT_FALSE(Find(*window, Control::kStop)->isHidden());
  EXPECT_FALSE(Find(*window, Control::kBrowse)->isEnabled());
  EXPECT_EQ(window->windowTitle(), "Converting Table: [b] 0 rows converted...");
  EXPECT_EQ(Find<QProgressBar>(*window, Control::kTablesBar)->value(), 1);
  EXPECT_EQ(destination, "/home/ann/Desktop/first.mdb");
  EXPECT_EQ(answer, convert::MessageAnswer::kYes);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].icon, BoxIcon::kNone);
}

// The job's progress records, handed over from a worker as a job hands them: the upper bar
// shows the table's share of its estimate with the table's line on it, and is a busy indicator
// (never a bar that restarts) while no share can be told; the lines beside Stop name the
// schema, the pace and the whole job.
TEST_F(WizardTest, ProgressRecordsDriveTheUpperBarAndTheLinesBesideStop) {
  using Phase = convert::JobProgress::Phase;
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"orders"});
  auto* bar = Find<QProgressBar>(*window, Control::kBusyBar);
  auto* details = Find<QLabel>(*window, Control::kProgressDetails);
  const auto send = [&](const convert::JobProgress& record) {
    std::atomic<bool> shown{false};
    std::thread worker([&] {
      window->ShowProgress(record);
      shown = true;
    });
    EXPECT_TRUE(SpinUntil([&] { return shown.load(); }, 5000));
    worker.join();
  };
  // The job sets the bar back as it starts: a busy indicator until the first record.
  window->SetProgressPosition(convert::JobControl::kBusyBar, 0);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_EQ(details->text(), "Schema: classic");

  convert::JobProgress record;
  record.table = "orders";
  record.table_number = 1;
  record.table_count = 1;
  record.table_rows_estimate = 1000;
  record.job_rows_estimate = 1000;
  for (int second = 0; second <= 2; ++second) {
    record.phase = second == 0 ? Phase::kStarting : Phase::kCopying;
    record.table_rows = record.job_rows = second * 100;
    record.table_elapsed = record.job_elapsed = std::chrono::seconds(second);
    send(record);
  }
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 20);
  EXPECT_EQ(bar->text(), "orders: 200 of about 1,000 rows (20%)");
  const QStringList lines = details->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4) << details->text().toStdString();
  EXPECT_EQ(lines[0], "Schema: classic");
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("100 rows/s, about "))) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "All tables: 20% of about 1,000 rows");
  EXPECT_TRUE(lines[3].contains(QStringLiteral("so far"))) << lines[3].toStdString();

  // The rows are in and the indexes are written: nothing to measure, so the bar is busy.
  record.phase = Phase::kWritingIndexes;
  record.table_rows = record.job_rows = 1000;
  send(record);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_EQ(bar->text(), "orders: 1,000 rows, writing indexes");

  // A stop freezes the bar where it was and says so.
  record.phase = Phase::kCopying;
  record.table_rows = record.job_rows = 300;
  record.stopped = true;
  send(record);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 30);
  EXPECT_EQ(bar->text(), "orders: stopped after 300 rows");
}

// Stand-in stages: each table gets one column and one row in the real engine, and the first
// table's row copy can be held until the test lets it go or a stop is requested.
class HeldStages final : public convert::TableStages {
 public:
  std::vector<std::optional<convert::TablePlan>> PlanTables(
      convert::StageContext&, const convert::SchemaMapping&,
      const std::vector<std::string>& tables) override {
    std::vector<std::optional<convert::TablePlan>> plans;
    for (const std::string& table : tables) {
      convert::TablePlan plan;
      plan.source_name = plan.access_name = table;
      plans.push_back(std::move(plan));
    }
    return plans;
  }
  void CreateTable(convert::StageContext& context, convert::TablePlan& plan,
                   convert::TableReport* report) override {
    report->described = true;
    report->created =
        context.sink.Execute("CREATE TABLE `" + plan.access_name + "` (`id` LONG)").ok();
  }
  void CopyTableRows(convert::StageContext& context, convert::TablePlan& plan,
                     convert::TableReport* report) override {
    const std::string& table_name = plan.access_name;
    converted.push_back(table_name);
    context.window.StartTimer1();
    if (hold && converted.size() == 1) {
      entered = true;
      while (!release && !context.stop_requested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      saw_stop = context.stop_requested.load();
      // A statement that takes its time to end after the stop.
      while (hold_after_stop && !release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    ++report->rows_read;
    if (context.sink.Execute("INSERT INTO `" + table_name + "` VALUES (1)").ok()) {
      ++report->rows_inserted;
    }
    if (saw_stop) report->stopped = true;
  }

  bool hold = true;
  bool hold_after_stop = false;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> saw_stop{false};
  std::vector<std::string> converted;  // written by the worker, read after it ended
};

class WizardConversionTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    options_.stages = &stages_;
    folder_ = std::filesystem::temp_directory_path() /
              ("rowvane_wizard_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    destination_ = (folder_ / "out.mdb").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Three tables, the first and the last checked, and Convert pressed; returns once the first
  // table's rows are being copied.
  std::unique_ptr<CROWVANEDlg> StartConversion() {
    auto window = MakeWindow();
    FakeLogin(*window, {"shop"}, {"first", "second", "third"});
    window->SetFieldText(SourceField::kDestination, destination_);
    auto* tables = Find<QListWidget>(*window, Control::kTableList);
    ClickCheckBox(tables, 2);
    ClickCheckBox(tables, 0);
    QTest::mouseClick(Find(*window, Control::kConvert), Qt::LeftButton);
    EXPECT_TRUE(SpinUntil([&] { return stages_.entered.load(); })) << "the job never started";
    return window;
  }

  HeldStages stages_;
  std::filesystem::path folder_;
  std::string destination_;
};

TEST_F(WizardConversionTest, ConvertingPageThenBackToTheSelectionWithNothingChecked) {
  auto window = StartConversion();
  EXPECT_TRUE(window->JobRunning());
  EXPECT_EQ(DifferencesFromPage(*window, Page::kConverting, true), std::vector<std::string>{});
  EXPECT_EQ(window->windowTitle(), "Converting Table: [first] 0 rows converted...");
  EXPECT_EQ(Find<QLabel>(*window, Control::kStatusText)->text(), "0 of 2 Table(s) are converted.");
  // The upper bar names the table; with no estimate to measure against it is a busy indicator.
  auto* busy = Find<QProgressBar>(*window, Control::kBusyBar);
  EXPECT_TRUE(SpinUntil([&] { return busy->text().startsWith(QStringLiteral("first: ")); }, 2000))
      << busy->text().toStdString();
  EXPECT_EQ(busy->maximum(), 0);
  EXPECT_TRUE(Find<QLabel>(*window, Control::kProgressDetails)
                  ->text()
                  .startsWith(QStringLiteral("Schema: classic")));
  EXPECT_FALSE(Find(*window, Control::kSchemaBox)->isEnabled());

  // A second press of Convert while the job runs changes nothing.
  window->OnConvert();
  // Escape while converting asks, naming the conversion, with No as the answer Enter gives; No
  // leaves the job and the page alone.
  QTest::keyClick(Find(*window, Control::kStop), Qt::Key_Escape);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text.toStdString(),
            std::string(kExitQuestion) +
                "\nA conversion is running. Exiting stops it; the file "
                "keeps the rows copied so far.");
  EXPECT_EQ(services_.messages[0].default_answer, BoxAnswer::kNo);
  EXPECT_TRUE(window->JobRunning());
  EXPECT_EQ(DifferencesFromPage(*window, Page::kConverting, true), std::vector<std::string>{});

  stages_.release = true;
  ASSERT_TRUE(SpinUntil([&] { return !window->JobRunning(); }));
  window->WaitForJob();
  EXPECT_EQ(stages_.converted, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(DifferencesFromPage(*window, Page::kSelectionPage, true), std::vector<std::string>{});
  EXPECT_EQ(Checks(Find<QListWidget>(*window, Control::kTableList)),
            (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(Find<QCheckBox>(*window, Control::kSelectAll)->isChecked());
  EXPECT_EQ(window->windowTitle(), "Rowvane");
  // One end box: how it ended, and the report with what was converted, where and how long.
  EXPECT_EQ(services_.messages.size(), 1u);
  ASSERT_EQ(services_.end_reports.size(), 1u);
  const EndReport& end = services_.end_reports[0];
  EXPECT_EQ(end.summary, "MySQL to MS Access conversion completed successfully.");
  EXPECT_EQ(end.icon, BoxIcon::kInformation);
  EXPECT_EQ(end.destination.toStdString(), destination_);
  EXPECT_TRUE(end.details.contains(QString::fromStdString(
      "Destination: " + destination_ + "\n2 of 2 tables created, 2 rows copied.\nTime taken: ")))
      << end.details.toStdString();
  EXPECT_TRUE(Find(*window, Control::kSchemaBox)->isEnabled());
  EXPECT_TRUE(std::filesystem::exists(destination_));
}

// The whole choice from the keyboard: the keyboard is in the table list after the login,
// Insert checks the table under the cursor (Space still does nothing there), Alt+C converts.
TEST_F(WizardConversionTest, TablesAreChosenAndConvertedFromTheKeyboard) {
  stages_.hold = false;
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"first", "second", "third"});
  window->SetFieldText(SourceField::kDestination, destination_);
  auto* tables = Find<QListWidget>(*window, Control::kTableList);
  ASSERT_EQ(QApplication::focusWidget(), tables);
  QTest::keyClick(tables, Qt::Key_Insert);  // checks "first" and moves on
  QTest::keyClick(tables, Qt::Key_Space);   // nothing
  QTest::keyClick(tables, Qt::Key_Down);
  QTest::keyClick(tables, Qt::Key_Insert);
  EXPECT_EQ(Checks(tables), (std::vector<bool>{true, false, true}));
  QTest::keyClick(tables, Qt::Key_A, Qt::AltModifier);  // Select All
  EXPECT_TRUE(SpinUntil(
      [&] {
        return Checks(tables) == std::vector<bool>{true, true, true};
      },
      2000));
  QTest::keyClick(tables, Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(SpinUntil(
      [&] {
        return Checks(tables) == std::vector<bool>{false, false, false};
      },
      2000));
  tables->setFocus();
  tables->setCurrentRow(1);
  QTest::keyClick(tables, Qt::Key_Insert);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(SpinUntil([&] { return !services_.end_reports.empty() && !window->JobRunning(); }));
  window->WaitForJob();
  EXPECT_EQ(stages_.converted, std::vector<std::string>{"second"});
  EXPECT_EQ(services_.end_reports[0].summary,
            "MySQL to MS Access conversion completed successfully.");
}

TEST_F(WizardConversionTest, StopEndsTheRowCopyAndTheJobReportsIt) {
  auto window = StartConversion();
  auto* stop = Find(*window, Control::kStop);
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return !window->JobRunning(); }));
  window->WaitForJob();
  EXPECT_TRUE(stages_.saw_stop);
  // The later table is still created.
  EXPECT_EQ(stages_.converted, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(DifferencesFromPage(*window, Page::kSelectionPage, true), std::vector<std::string>{});
  EXPECT_EQ(window->windowTitle(), "Rowvane");
  ASSERT_EQ(services_.end_reports.size(), 1u) << "a stopped job says what it left out";
  EXPECT_TRUE(
      services_.end_reports[0].summary.startsWith(QStringLiteral("The conversion was stopped.")));
  // No table arrived whole, and the count and the bar said so to the end.
  EXPECT_EQ(Find<QLabel>(*window, Control::kStatusText)->text(), "0 of 2 Table(s) are converted.");
  EXPECT_EQ(Find<QProgressBar>(*window, Control::kTablesBar)->value(), 0);
}

TEST_F(WizardConversionTest, ExitDuringAConversionEndsTheJobFirstAndSaysNothingMore) {
  stages_.hold_after_stop = true;
  auto window = StartConversion();
  services_.answers = {BoxAnswer::kYes};
  // The window is gone at once, while the job still ends its statement out of sight.
  bool gone_while_ending = false;
  QTimer::singleShot(100, [&] {
    gone_while_ending = !window->isVisible() && window->JobRunning();
    stages_.release = true;
  });
  QTest::mouseClick(Find(*window, Control::kExit), Qt::LeftButton);
  EXPECT_TRUE(gone_while_ending);
  // The click returns only once the worker has ended and the window has closed.
  EXPECT_FALSE(window->JobRunning());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Rejected);
  EXPECT_TRUE(stages_.saw_stop);
  EXPECT_EQ(stages_.converted, std::vector<std::string>{"first"})
      << "a table was begun after the exit";
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_TRUE(services_.messages[0].text.startsWith(QString::fromLatin1(kExitQuestion)));
  EXPECT_TRUE(services_.reports.empty());
  EXPECT_EQ(services_.opened.size(), 1u);
}

}  // namespace
}  // namespace rowvane::app
