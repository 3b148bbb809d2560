// The desktop implementation of the wizard's message boxes, end box, save dialog and URL opening.
#include "app/ui_services.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <memory>

#include "app/end_box.h"

namespace rowvane::app {
namespace {

QMessageBox::Icon ToQt(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kNone:
      return QMessageBox::NoIcon;
    case BoxIcon::kInformation:
      return QMessageBox::Information;
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kError:
      return QMessageBox::Critical;
    case BoxIcon::kQuestion:
      return QMessageBox::Question;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new icon is left out.
  return QMessageBox::NoIcon;
}

class DesktopServices final : public UiServices {
 public:
  BoxAnswer ShowMessage(QWidget* parent, const QString& text, BoxIcon icon, BoxButtons buttons,
                        BoxAnswer default_answer) override {
    QMessageBox box(
        ToQt(icon), QString::fromLatin1(kMessageTitle), text,
        buttons == BoxButtons::kYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
        parent);
    // Addresses and paths in a message can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With kOk neither condition holds, and Qt picks the default button itself.
    if (default_answer == BoxAnswer::kNo) box.setDefaultButton(QMessageBox::No);
    if (default_answer == BoxAnswer::kYes) box.setDefaultButton(QMessageBox::Yes);
    const int answer = box.exec();
    // A box with one button has one answer, however it was closed.
    if (buttons == BoxButtons::kOk) return BoxAnswer::kOk;
    // Only a press of Yes counts as consent; closing the box or pressing Escape gives kNo.
    return answer == QMessageBox::Yes ? BoxAnswer::kYes : BoxAnswer::kNo;
  }

  void ShowReport(QWidget* parent, const EndReport& report) override {
    // The box gets this same object, so what it asks of the desktop goes through these services
    // too.
    EndBox box(parent, *this, report);
    box.exec();
  }

  QString SaveFileName(QWidget* parent, const QString& title, const QString& initial_path,
                       const QString& filter, const QString& default_suffix) override {
    QFileDialog dialog(parent, title, initial_path, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before replacing a file
    dialog.setFileMode(QFileDialog::AnyFile);
    // The name the dialog confirms is the name that will be written.
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }

  void OpenUrl(const QUrl& url, std::function<void()> when_not_opened) override {
    // xdg-open starts whatever the desktop has for the address and says by its exit status
    // whether there was anything; Qt's own opening only knows whether xdg-open started.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Qt's own opening is enough when no one wants to hear of a failure, and is the fallback when
    // xdg-open is not installed. On this path the callback runs before the function returns.
    if (opener.isEmpty() || !when_not_opened) {
      if (!QDesktopServices::openUrl(url) && when_not_opened) when_not_opened();
      return;
    }
    // Owned by the application rather than a window, so closing the window does not kill the
    // opener. Each handler below deletes it once it has ended or failed to start.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    // A local file goes as a plain path, other addresses as URL text. No shell is involved, so
    // spaces and special characters need no quoting.
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    // Both handlers need the callback, so they share one copy, which lives as long as either
    // connection does.
    auto failed = std::make_shared<std::function<void()>>(std::move(when_not_opened));
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                       // A crash or a nonzero exit code means that nothing took the address.
                       if (status != QProcess::NormalExit || code != 0) (*failed)();
                       process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed](QProcess::ProcessError error) {
                       // A crash is also reported through finished, so acting on it here would run
                       // the callback twice. A failed start never reaches finished, which is why
                       // this handler must do the cleanup itself.
                       if (error != QProcess::FailedToStart) return;
                       (*failed)();
                       process->deleteLater();
                     });
    // Started only after both handlers are connected, so that no early failure is missed. It
    // returns without waiting, and the outcome arrives later through the event loop.
    process->start();
  }

  int ExecDialog(QDialog& dialog) override { return dialog.exec(); }
};

}  // namespace

UiServices& DesktopUiServices() {
  // Built on the first call and shared by all callers; the reference stays valid until static
  // objects are destroyed at exit.
  static DesktopServices services;
  return services;
}

}  // namespace rowvane::app
