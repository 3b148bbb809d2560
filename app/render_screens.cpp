// rowvane-render-screens: draws the wizard's three pages and the About box to PNG files, with
// sample lists instead of a server, for the documentation and for checking the artwork.
// Usage: rowvane-render-screens [output folder]   (default: docs/screens)
#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/crowvane_app.h"
#include "app/crowvane_dlg.h"
#include "app/ui_services.h"

namespace {

using rowvane::app::BoxAnswer;
using rowvane::app::BoxButtons;
using rowvane::app::BoxIcon;
using rowvane::app::Control;

// Nothing reaches the desktop while drawing.
class QuietServices final : public rowvane::app::UiServices {
 public:
  BoxAnswer ShowMessage(QWidget*, const QString&, BoxIcon, BoxButtons) override {
    return BoxAnswer::kNo;
  }
  void ShowReport(QWidget*, const QString&, const QString&, BoxIcon) override {}
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  void OpenUrl(const QUrl&) override {}
  int ExecDialog(QDialog&) override { return 0; }
};

bool Save(QWidget& widget, const QDir& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (!widget.grab().save(path)) {
    std::fprintf(stderr, "rowvane-render-screens: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  rowvane::app::CROWVANEApp::SetUpLook();
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screens"));
  if (!QDir().mkpath(folder.path())) return 1;

  QuietServices services;
  rowvane::app::DialogOptions options;
  options.services = &services;
  rowvane::app::CROWVANEDlg dialog(std::move(options));
  dialog.show();
  bool ok = Save(dialog, folder, "server-page.png");

  // The selection page as a login would leave it.
  using rowvane::source::SourceLabel;
  using rowvane::source::SourceList;
  for (const char* name : {"world", "inventory", "Sales", "shop_2024", "archive"}) {
    dialog.AddListItem(SourceList::kDatabases, name);
  }
  dialog.SetLabelText(SourceLabel::kDatabaseCount, "5");
  const char* tables[] = {"customers", "orders",      "order_items",  "products",
                          "suppliers", "stock_moves", "price_history"};
  for (const char* name : tables) dialog.AddListItem(SourceList::kTables, name);
  dialog.SetLabelText(SourceLabel::kTableCount, "7");
  dialog.ShowSelectAll(true);
  dialog.SetFieldText(rowvane::source::SourceField::kDestination, "/home/ada/Desktop/archive.mdb");
  dialog.ShowSelectionPage();
  for (int i : {0, 1, 3}) dialog.SetTableChecked(i, true);
  ok = Save(dialog, folder, "selection-page.png") && ok;

  // Converting, part way through the second of three tables.
  using rowvane::convert::JobControl;
  dialog.ShowControl(JobControl::kConvertGreyed, true);
  dialog.ShowControl(JobControl::kConvert, false);
  dialog.ShowControl(JobControl::kBack, false);
  for (JobControl control :
       {JobControl::kDatabaseList, JobControl::kTableList, JobControl::kSelectAll,
        JobControl::kDestination, JobControl::kBrowse}) {
    dialog.EnableControl(control, false);
  }
  dialog.SetProgressPosition(JobControl::kBusyBar, 40);
  dialog.SetProgressRange(JobControl::kTablesBar, 0, 3);
  dialog.SetProgressPosition(JobControl::kTablesBar, 1);
  dialog.SetControlText(JobControl::kStatusText, "1 of 3 Table(s) are converted.");
  for (JobControl control : {JobControl::kBusyBar, JobControl::kTablesBar, JobControl::kWaitText,
                             JobControl::kStop, JobControl::kStatusText}) {
    dialog.ShowControl(control, true);
  }
  dialog.SetCaption("Converting Table: [orders] 1200 rows converted...");
  ok = Save(dialog, folder, "converting.png") && ok;

  rowvane::app::CAboutDlg about(&dialog, services);
  about.show();
  ok = Save(about, folder, "about-box.png") && ok;
  return ok ? 0 : 1;
}
