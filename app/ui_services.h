// The wizard's doors to the desktop: message boxes, the end box, the save dialog, opening a URL
// and running a modal dialog. The window reaches them only through this interface, so tests can
// answer them without a person at the screen.
#ifndef ROWVANE_APP_UI_SERVICES_H_
#define ROWVANE_APP_UI_SERVICES_H_

#include <QtCore/QString>
#include <functional>

class QDialog;
class QUrl;
class QWidget;

namespace rowvane::app {

enum class BoxIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class BoxButtons { kOk, kYesNo };
enum class BoxAnswer { kOk, kYes, kNo };

// The title of every message box the program shows.
inline constexpr char kMessageTitle[] = "Message";

// What the end box of a conversion shows.
struct EndReport {
  QString summary;  // the outcome in a few lines; its first line says how the job ended
  QString details;  // the full report: totals, time, file, every finding and value change
  BoxIcon icon = BoxIcon::kInformation;
  QString destination;  // the file the job wrote: Open Folder and Save Report start from it
};

// Called on the UI thread only. Every call returns when the user has answered.
class UiServices {
 public:
  virtual ~UiServices() = default;

  // A message box titled "Message", modal to `parent`. `default_answer` is the button Enter
  // presses (kOk: the platform's choice).
  virtual BoxAnswer ShowMessage(QWidget* parent, const QString& text, BoxIcon icon,
                                BoxButtons buttons, BoxAnswer default_answer = BoxAnswer::kOk) = 0;
  // The end box of a conversion (see EndBox).
  virtual void ShowReport(QWidget* parent, const EndReport& report) = 0;
  // The save form of the file dialog: asks before replacing an existing file. A name typed
  // without an extension gets `default_suffix` (none when empty). Returns the chosen full path,
  // or empty text when cancelled.
  virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& initial_path,
                               const QString& filter, const QString& default_suffix = {}) = 0;
  // Opens a file, mail address or web address with the desktop's handler. When no handler takes
  // it, `when_not_opened` runs on the UI thread, at once or once the desktop has said so.
  virtual void OpenUrl(const QUrl& url, std::function<void()> when_not_opened = {}) = 0;
  // Runs `dialog` modally and returns its result.
  virtual int ExecDialog(QDialog& dialog) = 0;
};

// The real desktop: QMessageBox, EndBox, QFileDialog, QDesktopServices. Lives for the whole
// program.
UiServices& DesktopUiServices();

}  // namespace rowvane::app

#endif  // ROWVANE_APP_UI_SERVICES_H_
