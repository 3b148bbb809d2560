// GUI test helpers and the test programs' main: a QApplication on the offscreen platform.
#include "tests/app/gui_support.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <chrono>
#include <thread>

#include "app/crowvane_app.h"

namespace rowvane::app::testing {

// Drives list widgets the way a user's mouse would, compares a window with the state its page
// should have, and starts the test process. The click helpers turn a row into viewport coordinates
// and send a mouse click there, so the list's own input handling runs. The page comparison looks
// controls up by object name and gathers a text for each mismatch instead of stopping at the
// first. The main function prepares the client library, the platform choice and the application
// object before the tests run.
std::vector<std::string> Items(QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

std::vector<bool> Checks(QListWidget* list) {
  std::vector<bool> checks;
  for (int i = 0; i < list->count(); ++i) {
    checks.push_back(list->item(i)->checkState() == Qt::Checked);
  }
  return checks;
}

void ClickCheckBox(QListWidget* list, int row) {
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = list->visualItemRect(list->item(row));
  // Without this feature the style sees no check box in the item and gives no usable rectangle for
  // it.
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box =
      list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

void ClickItem(QListWidget* list, int row) {
  const QRect item = list->visualItemRect(list->item(row));
  // Right of any check box, on the item's text.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(item.left() + 40, item.center().y()));
}

std::vector<std::string> DifferencesFromPage(QWidget& window, Page page, bool has_tables) {
  std::vector<std::string> differences;
  for (Control control : AllControls()) {
    QWidget* widget = Find(window, control);
    const std::string name(ControlObjectName(control));
    if (!widget) {
      differences.push_back(name + " missing");
      continue;
    }
    const ControlState expected = StateIn(page, control, has_tables);
    // Equal values mean a mismatch, since one says hidden and the other shown. isHidden() also
    // works while the window itself was never shown, where isVisible() would be false.
    if (widget->isHidden() == expected.shown) {
      differences.push_back(name + (expected.shown ? " hidden" : " shown"));
    }
    if (widget->isEnabled() != expected.enabled) {
      differences.push_back(name + (expected.enabled ? " disabled" : " enabled"));
    }
  }
  return differences;
}

bool SpinUntil(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace rowvane::app::testing

int main(int argc, char** argv) {
  // The client library is set up before any worker thread can start.
  if (mysql_library_init(0, nullptr, nullptr) != 0) return 1;
  // Must precede the QApplication, which picks its platform on construction; a value already set
  // wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  rowvane::app::CROWVANEApp::SetUpLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
