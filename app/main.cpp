// Rowvane: the wizard that copies MySQL tables into a new Access database file.
#include <mysql.h>

#include <QtWidgets/QApplication>

#include "app/crowvane_app.h"
#include "app/source_worker.h"

int main(int argc, char** argv) {
  // The client library is set up before any thread can start.
  if (mysql_library_init(0, nullptr, nullptr) != 0) return 1;
  {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rowvane"));
    QApplication::setApplicationVersion(QStringLiteral("4.0.1.6"));
    QApplication::setDesktopFileName(QStringLiteral("rowvane"));
    rowvane::app::CROWVANEApp app;
    app.InitInstance();  // false: the program ends with the window
  }
  // A login abandoned at exit may still wait on the network; the library stays up under it
  // and the process ends with it.
  if (!rowvane::app::AbandonedSourceWorkRunning()) mysql_library_end();
  return 0;
}
