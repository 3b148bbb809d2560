// rowvane-render-screens: draws the wizard's pages, its end box and the About box to PNG files,
// with sample lists and a sample job instead of a server, for the documentation and for
// checking the artwork.
// Usage: rowvane-render-screens [output folder]   (default: docs/screens)
#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <chrono>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/crowvane_app.h"
#include "app/crowvane_dlg.h"
#include "app/end_box.h"
#include "app/ui_services.h"
#include "convert/job_progress.h"

namespace {

using rowvane::app::BoxAnswer;
using rowvane::app::BoxButtons;
using rowvane::app::BoxIcon;
using rowvane::app::Control;
using rowvane::app::EndReport;

// Nothing reaches the desktop while drawing.
class QuietServices final : public rowvane::app::UiServices {
 public:
  BoxAnswer ShowMessage(QWidget*, const QString&, BoxIcon, BoxButtons, BoxAnswer) override {
    // Answers at once, since no one is there to press a button and an open modal box would stall
    // the run. A yes/no question therefore counts as declined.
    return BoxAnswer::kNo;
  }
  void ShowReport(QWidget*, const EndReport&) override {}
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&,
                       const QString&) override {
    // Empty text is the interface's answer for a cancelled save dialog, so no destination is ever
    // chosen here.
    return {};
  }
  // The callback is dropped, so a caller is never told that the address was not opened.
  void OpenUrl(const QUrl&, std::function<void()>) override {}
  // Zero equals QDialog::Rejected, so the caller sees the dialog as dismissed without it having
  // been shown.
  int ExecDialog(QDialog&) override { return 0; }
};

// Returns false after a failed write instead of ending the program, so the caller can go on to the
// next picture. Pending events are handled first, because layout and visibility changes just made
// may still be queued and would be missing from the picture.
bool Save(QWidget& widget, const QDir& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name));
  // The image format is taken from the file name's extension, so each name passed in has to end in
  // one Qt can write.
  if (!widget.grab().save(path)) {
    std::fprintf(stderr, "rowvane-render-screens: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen while QApplication is being constructed, so this has to come
  // first. A value already in the environment wins, which lets the pages be drawn on a real
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  rowvane::app::CROWVANEApp::SetUpLook();
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screens"));
  // A folder that already exists counts as success, so repeated runs write to the same place.
  if (!QDir().mkpath(folder.path())) return 1;

  // Declared before the dialog, which is handed its address through the options: locals are
  // destroyed in reverse order, so the services outlive every window that uses them.
  QuietServices services;
  rowvane::app::DialogOptions options;
  options.services = &services;
  rowvane::app::CROWVANEDlg dialog(std::move(options));
  dialog.show();
  bool ok = Save(dialog, folder, "server-page.png");

  // The login waiting for a server, as the window shows it while the login runs.
  dialog.findChild<QLineEdit*>(QStringLiteral("loginField"))->setText(QStringLiteral("ada"));
  dialog.findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("secret"));
  // These lookups go by object name, and the results are used without a null check, so the strings
  // must match the names the dialog gives its widgets.
  auto* wait_message = dialog.findChild<QLabel*>(QStringLiteral("waitMessage"));
  auto* wait_indicator = dialog.findChild<QProgressBar*>(QStringLiteral("waitIndicator"));
  wait_message->setText(QStringLiteral("Connecting to localhost..."));
  wait_message->show();
  wait_indicator->show();
  auto* format_list = dialog.findChild<QWidget*>(QStringLiteral("formatList"));
  format_list->setEnabled(false);  // what the login reads stays as it was read
  // Save stands on the left of && so that it runs even when an earlier picture failed; the other
  // order would skip the remaining ones.
  ok = Save(dialog, folder, "logging-in.png") && ok;
  // The same dialog serves for the next pictures, so the waiting state is undone by hand before
  // moving on.
  wait_message->hide();
  wait_indicator->hide();
  format_list->setEnabled(true);

  // The selection page as a login would leave it.
  using rowvane::source::SourceLabel;
  using rowvane::source::SourceList;
  for (const char* name : {"world", "inventory", "Sales", "shop_2024", "archive"}) {
    dialog.AddListItem(SourceList::kDatabases, name);
  }
  // The count is plain text set apart from the list: five names were added above, and a change
  // there needs a change here. The table count below follows the same rule with seven.
  dialog.SetLabelText(SourceLabel::kDatabaseCount, "5");
  const char* tables[] = {"customers", "orders",      "order_items",  "products",
                          "suppliers", "stock_moves", "price_history"};
  for (const char* name : tables) dialog.AddListItem(SourceList::kTables, name);
  dialog.SetLabelText(SourceLabel::kTableCount, "7");
  dialog.ShowSelectAll(true);
  dialog.SetFieldText(rowvane::source::SourceField::kDestination, "/home/ada/Desktop/archive.mdb");
  dialog.ShowSelectionPage();
  // Rows 0, 1 and 3 are customers, orders and products, the three tables that the converting
  // picture and the end box report go on to use.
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
  dialog.SetProgressPosition(JobControl::kBusyBar, 0);
  dialog.SetProgressRange(JobControl::kTablesBar, 0, 3);
  // One table of three is finished, so the bar stands at a third, in agreement with the status
  // text below and with table_number 2 in the progress reports.
  dialog.SetProgressPosition(JobControl::kTablesBar, 1);
  dialog.SetControlText(JobControl::kStatusText, "1 of 3 Table(s) are converted.");
  // Shown only after their ranges, positions and text are set, so they appear with the sample
  // values already in place.
  for (JobControl control : {JobControl::kBusyBar, JobControl::kTablesBar, JobControl::kWaitText,
                             JobControl::kStop, JobControl::kStatusText}) {
    dialog.ShowControl(control, true);
  }
  dialog.SetCaption("Converting Table: [orders] 412000 rows converted...");
  // Six seconds into the table, at about 72,000 rows a second.
  rowvane::convert::JobProgress progress;
  progress.phase = rowvane::convert::JobProgress::Phase::kCopying;
  progress.table = "orders";
  progress.table_number = 2;
  progress.table_count = 3;
  progress.table_rows_estimate = 1'000'000;
  progress.job_rows_estimate = 1'250'000;
  // Thirteen reports go in, half a second apart, as a running job would send them. The last has
  // tenth = 60: 414,000 table rows after 6,000 ms, and 432,500 job rows after 7,400 ms.
  for (int tenth = 0; tenth <= 60; tenth += 5) {
    progress.table_rows = tenth * 6'900;
    // The 18,500 rows are those of customers, the table already finished, and match its entry in
    // the end box report. The 1,400 ms added to the job's time below likewise precede the current
    // table.
    progress.job_rows = 18'500 + progress.table_rows;
    progress.table_elapsed = std::chrono::milliseconds(tenth * 100);
    progress.job_elapsed = std::chrono::milliseconds(1'400 + tenth * 100);
    dialog.ShowProgress(progress);
  }
  ok = Save(dialog, folder, "converting.png") && ok;

  // The end box of a clean conversion.
  EndReport report;
  report.summary = QStringLiteral("MySQL to MS Access conversion completed successfully.");
  report.destination = QStringLiteral("/home/ada/Desktop/archive.mdb");
  // The sample figures have to add up: 18,500 + 1,012,004 + 7,037 = 1,037,541 rows copied.
  report.details = QStringLiteral(
      "Rowvane conversion report\n"
      "Destination: /home/ada/Desktop/archive.mdb\n"
      "3 of 3 tables created, 1,037,541 rows copied.\n"
      "Time taken: 16 s\n\n"
      "Table customers\n  created; rows read 18500, copied 18500, not copied 0\n  complete\n"
      "  changed by the value rules (nothing lost):\n"
      "    column phone: 212 empty strings written as NULL.\n\n"
      "Table orders\n  created; rows read 1012004, copied 1012004, not copied 0\n  complete\n\n"
      "Table products\n  created; rows read 7037, copied 7037, not copied 0\n  complete\n");
  rowvane::app::EndBox end_box(&dialog, services, report);
  // Uses show rather than exec, which would wait for someone to close the box.
  end_box.show();
  ok = Save(end_box, folder, "end-box.png") && ok;

  rowvane::app::CAboutDlg about(&dialog, services);
  about.show();
  ok = Save(about, folder, "about-box.png") && ok;
  // One failed picture is enough for exit status 1, so a calling script notices.
  return ok ? 0 : 1;
}
