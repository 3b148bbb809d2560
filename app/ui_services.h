// The wizard's doors to the desktop: message boxes, the save dialog, opening a URL and running
// a modal dialog. The window reaches them only through this interface, so tests can answer
// them without a person at the screen.
#ifndef ROWVANE_APP_UI_SERVICES_H_
#define ROWVANE_APP_UI_SERVICES_H_

#include <QtCore/QString>

class QDialog;
class QUrl;
class QWidget;

namespace rowvane::app {

enum class BoxIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class BoxButtons { kOk, kYesNo };
enum class BoxAnswer { kOk, kYes, kNo };

// The title of every message box the program shows.
inline constexpr char kMessageTitle[] = "Message";

// Called on the UI thread only. Every call returns when the user has answered.
class UiServices {
 public:
  virtual ~UiServices() = default;

  // A message box titled "Message", modal to `parent`.
  virtual BoxAnswer ShowMessage(QWidget* parent, const QString& text, BoxIcon icon,
                                BoxButtons buttons) = 0;
  // A message box with a short summary and a full report the user can read, copy and save.
  virtual void ShowReport(QWidget* parent, const QString& summary, const QString& details,
                          BoxIcon icon) = 0;
  // The save form of the file dialog: asks before replacing an existing file and adds no
  // extension. Returns the chosen full path, or empty text when cancelled.
  virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& initial_path,
                               const QString& filter) = 0;
  // Opens a file, mail address or web address with the desktop's handler; the outcome is not
  // looked at.
  virtual void OpenUrl(const QUrl& url) = 0;
  // Runs `dialog` modally and returns its result.
  virtual int ExecDialog(QDialog& dialog) = 0;
};

// The real desktop: QMessageBox, QFileDialog, QDesktopServices. Lives for the whole program.
UiServices& DesktopUiServices();

}  // namespace rowvane::app

#endif  // ROWVANE_APP_UI_SERVICES_H_
