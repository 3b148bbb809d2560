// GUI test helpers and the test programs' main: a QApplication on the offscreen platform.
#include "tests/app/gui_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include "app/crowvane_app.h"

namespace rowvane::app::testing {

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
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  rowvane::app::CROWVANEApp::SetUpLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
