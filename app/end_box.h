// EndBox: the one box that ends every conversion. It says how the job ended, shows the full
// report (what was converted, where to, how long it took, every loss and every value the rules
// changed) in a scrolling area of bounded size, and offers Save Report and Open Folder.
#ifndef ROWVANE_APP_END_BOX_H_
#define ROWVANE_APP_END_BOX_H_

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include "app/ui_services.h"

class QLabel;
class QPushButton;

namespace rowvane::app {

// Where Save Report proposes to save: beside the destination, named after it ("shop.mdb" gives
// "shop-report.txt"); the home folder when there is no destination.
QString ProposedReportPath(const QString& destination);

// The folder that holds `destination`.
QString DestinationFolderOf(const QString& destination);

class EndBox final : public QDialog {
  Q_OBJECT

 public:
  // `services` answers the save dialog, the folder opening and any message; it must outlive
  // the box.
  EndBox(QWidget* parent, UiServices& services, EndReport report);

 private:
  void SaveReport();
  void OpenFolder();

  UiServices& services_;
  EndReport report_;
  QLabel* saved_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_END_BOX_H_
