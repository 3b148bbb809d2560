// CROWVANEDlg: the wizard window. It owns the widgets of the three pages, carries out the
// window operations of the login/listing code and of the conversion job, and handles the
// buttons, lists, keys and close requests. Decisions live in source/, convert/ and the
// Qt-free rules of app/; this class is the view.
#ifndef ROWVANE_APP_CROWVANE_DLG_H_
#define ROWVANE_APP_CROWVANE_DLG_H_

#include <QtGui/QBrush>
#include <QtWidgets/QDialog>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/page_state.h"
#include "convert/job_window.h"
#include "convert/progress_meter.h"
#include "source/source_window.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace rowvane::convert {
class ConversionJob;
class TableStages;
struct JobSource;
}  // namespace rowvane::convert
namespace rowvane::source {
struct SourceState;
}  // namespace rowvane::source

namespace rowvane::app {

class ImageButton;
class SourceWorker;
class TextBar;
class UiServices;

// The page opened after a confirmed exit, as this build was configured; empty opens nothing.
QString DefaultExitWebPage();

struct DialogOptions {
  UiServices* services = nullptr;                // null: the desktop's own dialogs
  std::vector<unsigned int> ports;               // empty: the login's usual ports
  convert::TableStages* stages = nullptr;        // null: the real conversion stages
  QString exit_web_page = DefaultExitWebPage();  // empty: open nothing
  QString program_path;                          // empty: this program's own file (help lookup)
};

class CROWVANEDlg final : public QDialog, public source::SourceWindow, public convert::JobWindow {
  Q_OBJECT

 public:
  explicit CROWVANEDlg(DialogOptions options = {}, QWidget* parent = nullptr);
  // Waits for a running conversion to end before the widgets go.
  ~CROWVANEDlg() override;

  // The widget of a control, for the page rules and for tests.
  QWidget* ControlWidget(Control control) const;
  // True while a conversion job runs.
  bool JobRunning() const;
  // True while the login or a table listing runs (on its own thread).
  bool SourceBusy() const;
  // Waits until no job runs, still serving the job's window operations (tests and exit).
  void WaitForJob();
  // The path Help opens.
  QString HelpFilePath() const;
  // The login's state: the connection, the chosen database and the table names. Tests fill
  // it to drive the window without a server. Not to be touched while SourceBusy().
  source::SourceState& Source() { return *source_; }
  // What Convert hands the job: the login's connections, the table names, and the schema the
  // selection page's check box (and the context menu's item) gives the destination. UI thread
  // only.
  convert::JobSource JobSourceForConvert();

  // source::SourceWindow (UI thread only).
  std::string FieldText(source::SourceField field) override;
  std::string FormatText() override;
  void ShowMessage(const std::string& text, source::SourceMessageIcon icon) override;
  void SetFieldText(source::SourceField field, const std::string& text) override;
  void FocusField(source::SourceField field) override;
  void ClearList(source::SourceList list) override;
  void AddListItem(source::SourceList list, const std::string& text) override;
  std::string ListItemText(source::SourceList list, int index) override;
  std::optional<int> SelectedListItem(source::SourceList list) override;
  void SelectListItemQuietly(source::SourceList list, int index) override;
  void SetListScrollExtent(source::SourceList list, int pixels) override;
  int ListTextWidth(source::SourceList list, const std::string& text) override;
  int ListAverageCharWidth(source::SourceList list) override;
  void SetLabelText(source::SourceLabel label, const std::string& text) override;
  void ShowSelectAll(bool shown) override;
  // Shared by both interfaces.
  void UncheckSelectAll() override;
  void ShowSelectionPage() override;
  std::string DesktopFolder() override;
  std::string HomeFolder() override;

  // convert::JobWindow (any thread; carried out on the UI thread).
  int TableCount() override;
  bool IsTableChecked(int index) override;
  void SetTableChecked(int index, bool checked) override;
  std::string ControlText(convert::JobControl control) override;
  void SetControlText(convert::JobControl control, const std::string& text) override;
  void SetCaption(const std::string& text) override;
  void ShowControl(convert::JobControl control, bool shown) override;
  void EnableControl(convert::JobControl control, bool enabled) override;
  void SetProgressPosition(convert::JobControl bar, int position) override;
  void SetProgressRange(convert::JobControl bar, int low, int high) override;
  void SetProgressStep(convert::JobControl bar, int step) override;
  void StepProgress(convert::JobControl bar) override;
  void StartTimer1() override;
  void StopTimer1() override;
  convert::MessageAnswer ShowMessage(const std::string& text, convert::MessageIcon icon,
                                     convert::MessageButtons buttons) override;
  void ShowReport(const std::string& summary, const std::string& details,
                  convert::MessageIcon icon) override;
  void ShowProgress(const convert::JobProgress& progress) override;

 public slots:
  // The actions of the buttons and keys, callable by tests as a click would.
  void OnNext();
  void OnBack();
  void OnConvert();
  void OnStop();
  void OnBrowse();
  void OnHelp();
  void OnAbout();
  void OnExit();
  void OnSelectAll();
  void OnTableListClicked();
  // A change of the chosen database: its tables are listed once the choice has rested a moment
  // (moving through the list by keys lists only where it stops); a click lists at once.
  void OnDatabaseSelectionChanged();
  void OnDatabaseClicked();

 protected:
  // The keyboard filter: sees every key event of this window's widgets first.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A close request asks first, like Exit.
  void closeEvent(QCloseEvent* event) override;
  // Escape in the base dialog would close the window unasked.
  void reject() override;

 private:
  void BuildControls();
  void BuildImageButtons();
  void ApplyColours();
  void Apply(std::span<const Step> steps);
  // Runs `task` on the UI thread and returns when it is done; direct when already there.
  void RunOnUi(const std::function<void()>& task);
  // Runs a handler so that no exception leaves it.
  void Guarded(const char* what, const std::function<void()>& handler);
  QWidget* JobWidget(convert::JobControl control) const;
  QListWidget* List(source::SourceList list) const;
  QProgressBar* Bar(convert::JobControl bar) const;
  void OnTimer1Tick();
  void GoBack();  // transition T2
  // Runs login or listing work on the source worker, with the wait indicator showing `what`.
  void StartSourceWork(const QString& what,
                       std::function<void(source::SourceState&, source::SourceWindow&)> work);
  void EndSourceWait();  // hides the wait indicator, if shown
  void ListChosenDatabase();
  // The ports a login tries.
  std::vector<unsigned int> LoginPorts() const;
  void Exit();    // the confirmed exit
  bool HandleKey(QObject* watched, QKeyEvent* event);
  void ToggleCurrentTable();
  // Shows the last progress record, its times carried forward to now.
  void RefreshProgress();
  void ResetProgress();
  void SetSchemaChoice(bool faithful);

  DialogOptions options_;
  UiServices& services_;
  // Shared with the source worker, which may still hold it after an exit abandoned it.
  std::shared_ptr<source::SourceState> source_;
  std::unique_ptr<convert::ConversionJob> job_;
  std::unique_ptr<SourceWorker> source_worker_;
  QAction* faithful_schema_ = nullptr;  // checked: the next job keeps the source's schema
  bool exiting_ = false;
  bool listing_pending_ = false;  // a database was chosen while the source worker was busy
  QTimer* listing_timer_ = nullptr;

  // The progress of the running job, and when its last record came.
  convert::ProgressMeter meter_;
  std::chrono::steady_clock::time_point meter_updated_{};
  std::chrono::steady_clock::time_point details_shown_{};

  // The two colours of the controls, made once and kept for the window's life.
  QBrush window_brush_;
  QBrush field_brush_;

  std::map<Control, QWidget*> controls_;
  QGroupBox* mysql_frame_ = nullptr;
  QGroupBox* access_frame_ = nullptr;
  QGroupBox* database_frame_ = nullptr;
  QGroupBox* table_frame_ = nullptr;
  QLineEdit* server_field_ = nullptr;
  QLineEdit* login_field_ = nullptr;
  QLineEdit* password_field_ = nullptr;
  QLineEdit* destination_field_ = nullptr;
  QComboBox* format_list_ = nullptr;
  QListWidget* database_list_ = nullptr;
  QListWidget* table_list_ = nullptr;
  QLabel* database_count_ = nullptr;
  QLabel* table_count_ = nullptr;
  QLabel* status_text_ = nullptr;
  QLabel* wait_text_ = nullptr;
  QCheckBox* select_all_ = nullptr;
  QCheckBox* faithful_box_ = nullptr;
  QLabel* progress_details_ = nullptr;
  QLabel* wait_message_ = nullptr;
  QProgressBar* wait_indicator_ = nullptr;
  TextBar* busy_bar_ = nullptr;
  QProgressBar* tables_bar_ = nullptr;
  QPushButton* browse_ = nullptr;
  ImageButton* stop_ = nullptr;
  ImageButton* logo_ = nullptr;
  ImageButton* next_ = nullptr;
  ImageButton* convert_ = nullptr;
  ImageButton* help_ = nullptr;
  ImageButton* exit_ = nullptr;
  ImageButton* convert_greyed_ = nullptr;
  ImageButton* back_ = nullptr;
  QTimer* timer1_ = nullptr;
  std::map<QProgressBar*, int> bar_steps_;
  std::map<QListWidget*, int> scroll_extents_;
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_CROWVANE_DLG_H_
