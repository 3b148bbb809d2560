// The application object's start-up.
#include "app/crowvane_app.h"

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
