// The wizard window on the offscreen platform, without a server: the start state and focus,
// tab order, format list, the selection page and Back, Select All, the keyboard filter, Browse,
// Help, the About box, window operations from another thread, and a conversion (with Stop,
// Escape and Exit) driven through the window over stand-in stages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/about_dlg.h"
#include "app/crowvane_dlg.h"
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
  };
  for (const Row& row :
       {Row{0, "MS Access(*.mdb)"}, Row{1, "MS Access(*.mdb)"}, Row{2, "MS Access(*.accdb)"}}) {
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
    const std::string desktop = window->DesktopFolder();
    const std::string folder = desktop.empty() ? window->HomeFolder() : desktop;
    EXPECT_EQ(services_.saves[0].initial_path.toStdString(), folder + "/shop");
    EXPECT_EQ(destination->text(), "/home/ann/Desktop/first.mdb");

    services_.save_answer = QStringLiteral("/srv/out/chosen name.mdb");
    QTest::mouseClick(Find(*window, Control::kBrowse), Qt::LeftButton);
    EXPECT_EQ(destination->text(), "/srv/out/chosen name.mdb");
  }
}

TEST_F(WizardTest, HelpAndF1OpenThePageBesideTheProgram) {
  auto window = MakeWindow();
  QTest::mouseClick(Find(*window, Control::kHelp), Qt::LeftButton);
  QTest::keyClick(Find(*window, Control::kLoginField), Qt::Key_F1);
  ASSERT_EQ(services_.opened.size(), 2u);
  EXPECT_EQ(services_.opened[0], QUrl(QStringLiteral("file:///opt/rowvane/bin/rowvane-help.html")));
  EXPECT_EQ(services_.opened[1], services_.opened[0]);

  // A program path without a separator: the folder is the separator alone.
  options_.program_path = QStringLiteral("rowvane");
  auto bare = MakeWindow();
  EXPECT_EQ(bare->HelpFilePath(), "//rowvane-help.html");
  QTest::mouseClick(Find(*bare, Control::kHelp), Qt::LeftButton);
  EXPECT_EQ(services_.opened.back(), QUrl(QStringLiteral("file:///rowvane-help.html")));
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

  services_.on_exec = nullptr;
  auto* about = window->findChild<QAction*>(QStringLiteral("aboutAction"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About Rowvane");
  about->trigger();
  EXPECT_EQ(services_.dialogs_run, 2);
  EXPECT_EQ(DifferencesFromPage(*window, Page::kServerPage, false), std::vector<std::string>{});
}

// The context menu holds the schema choice beside About; it starts unchecked (the classic
// schema) and decides the schema of the source the next Convert hands the job.
TEST_F(WizardTest, ContextMenuChoosesTheSchemaOfTheNextJob) {
  auto window = MakeWindow();
  FakeLogin(*window, {"shop"}, {"a"});
  auto* faithful = window->findChild<QAction*>(QStringLiteral("faithfulSchemaAction"));
  ASSERT_NE(faithful, nullptr);
  EXPECT_EQ(faithful->text(), "Keep MySQL types, AutoNumber and relationships");
  EXPECT_TRUE(window->actions().contains(faithful));
  EXPECT_TRUE(window->actions().contains(
      window->findChild<QAction*>(QStringLiteral("aboutAction"))));
  EXPECT_EQ(window->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(faithful->isCheckable());
  EXPECT_FALSE(faithful->isChecked());
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kClassic);

  faithful->trigger();
  EXPECT_TRUE(faithful->isChecked());
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kFaithful);
  EXPECT_EQ(window->JobSourceForConvert().table_name(0), "a");
  // The choice is no page of the wizard: the page shown stays as it was.
  EXPECT_EQ(DifferencesFromPage(*window, Page::kSelectionPage, true), std::vector<std::string>{});

  faithful->trigger();
  EXPECT_EQ(window->JobSourceForConvert().schema, convert::SchemaMode::kClassic);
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
  void CopyTableRows(convert::StageContext& context, const convert::TablePlan& plan,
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
    }
    ++report->rows_read;
    if (context.sink.Execute("INSERT INTO `" + table_name + "` VALUES (1)").ok()) {
      ++report->rows_inserted;
    }
    if (saw_stop) report->stopped = true;
  }

  bool hold = true;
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
  // Timer 1 keeps the busy bar moving while the worker is busy.
  auto* busy = Find<QProgressBar>(*window, Control::kBusyBar);
  const int before = busy->value();
  EXPECT_TRUE(SpinUntil([&] { return busy->value() != before; }, 2000));

  // A second press of Convert while the job runs changes nothing.
  window->OnConvert();
  // Escape while converting asks, and No leaves the job and the page alone.
  QTest::keyClick(Find(*window, Control::kStop), Qt::Key_Escape);
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{kExitQuestion});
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
  EXPECT_EQ(services_.MessageTexts(),
            (std::vector<std::string>{kExitQuestion,
                                      "MySQL to MS Access conversion completed successfully."}))
      << (services_.reports.empty() ? "" : services_.reports[0].toStdString());
  EXPECT_TRUE(std::filesystem::exists(destination_));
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
  EXPECT_EQ(services_.reports.size(), 1u) << "a stopped job says what it left out";
}

TEST_F(WizardConversionTest, ExitDuringAConversionEndsTheJobFirstAndSaysNothingMore) {
  auto window = StartConversion();
  services_.answers = {BoxAnswer::kYes};
  QTest::mouseClick(Find(*window, Control::kExit), Qt::LeftButton);
  // The click returns only once the worker has ended and the window has closed.
  EXPECT_FALSE(window->JobRunning());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Rejected);
  EXPECT_TRUE(stages_.saw_stop);
  EXPECT_EQ(stages_.converted, std::vector<std::string>{"first"})
      << "a table was begun after the exit";
  EXPECT_EQ(services_.MessageTexts(), std::vector<std::string>{kExitQuestion});
  EXPECT_TRUE(services_.reports.empty());
  EXPECT_EQ(services_.opened.size(), 1u);
}

}  // namespace
}  // namespace rowvane::app
