// HelpViewer: the help page shown inside the program, for a desktop that has nothing to open
// it with. Links within the page work; links elsewhere are opened by the desktop or shown.
#ifndef ROWVANE_APP_HELP_VIEWER_H_
#define ROWVANE_APP_HELP_VIEWER_H_

#include <QtCore/QString>
#include <QtWidgets/QDialog>

namespace rowvane::app {

class HelpViewer final : public QDialog {
  Q_OBJECT

 public:
  // Shows the HTML page at `path` (an absolute path to a file that exists).
  HelpViewer(QWidget* parent, const QString& path);
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_HELP_VIEWER_H_
