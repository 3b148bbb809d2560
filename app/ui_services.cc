// The desktop implementation of the wizard's message boxes, save dialog and URL opening.
#include "app/ui_services.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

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
  return QMessageBox::NoIcon;
}

class DesktopServices final : public UiServices {
 public:
  BoxAnswer ShowMessage(QWidget* parent, const QString& text, BoxIcon icon,
                        BoxButtons buttons) override {
    QMessageBox box(
        ToQt(icon), QString::fromLatin1(kMessageTitle), text,
        buttons == BoxButtons::kYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
        parent);
    const int answer = box.exec();
    if (buttons == BoxButtons::kOk) return BoxAnswer::kOk;
    return answer == QMessageBox::Yes ? BoxAnswer::kYes : BoxAnswer::kNo;
  }

  void ShowReport(QWidget* parent, const QString& summary, const QString& details,
                  BoxIcon icon) override {
    QMessageBox box(ToQt(icon), QString::fromLatin1(kMessageTitle), summary, QMessageBox::Ok,
                    parent);
    box.setDetailedText(details);
    QPushButton* save = box.addButton(QStringLiteral("Save Report..."), QMessageBox::ActionRole);
    // Saving closes the box; it comes back so the report can still be read.
    for (box.exec(); box.clickedButton() == save; box.exec()) {
      const QString path =
          SaveFileName(&box, QStringLiteral("Save Report"), QStringLiteral("rowvane-report.txt"),
                       QStringLiteral("Text(*.txt)"));
      if (path.isEmpty()) continue;
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          file.write(details.toUtf8()) < 0) {
        ShowMessage(&box, QStringLiteral("The report could not be saved to %1.").arg(path),
                    BoxIcon::kError, BoxButtons::kOk);
      }
    }
  }

  QString SaveFileName(QWidget* parent, const QString& title, const QString& initial_path,
                       const QString& filter) override {
    // QFileDialog asks before replacing a file unless told otherwise.
    return QFileDialog::getSaveFileName(parent, title, initial_path, filter);
  }

  void OpenUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }

  int ExecDialog(QDialog& dialog) override { return dialog.exec(); }
};

}  // namespace

UiServices& DesktopUiServices() {
  static DesktopServices services;
  return services;
}

}  // namespace rowvane::app
