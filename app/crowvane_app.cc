// The application object's start-up.
#include "app/crowvane_app.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

#include "app/artwork.h"
#include "app/crowvane_dlg.h"

namespace rowvane::app {

void CROWVANEApp::SetUpLook() {
  // The window is laid out in fixed pixels; one style everywhere keeps the controls the size
  // they were laid out for.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);
  InstallFontSubstitutes();
  QApplication::setWindowIcon(ProgramIcon());
  KeepNoSettings();
}

void CROWVANEApp::KeepNoSettings() {
  static QTemporaryDir* folder = [] {
    auto* made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/rowvane-XXXXXX"));
    // Removed with the application, before the process ends.
    QObject::connect(qApp, &QObject::destroyed, [made] { delete made; });
    return made;
  }();
  if (!folder->isValid()) return;
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, folder->path());
  }
}

bool CROWVANEApp::InitInstance() {
  SetUpLook();
  {
    CROWVANEDlg dialog;
    dialog.exec();  // the value it ends with is not used
  }
  return false;
}

}  // namespace rowvane::app
