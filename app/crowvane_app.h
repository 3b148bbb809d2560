// CROWVANEApp: the application object. Sets up what the whole process shares (style, fonts,
// icon), runs the wizard window modally, and ends the program when the window closes.
#ifndef ROWVANE_APP_CROWVANE_APP_H_
#define ROWVANE_APP_CROWVANE_APP_H_

namespace rowvane::app {

class CROWVANEApp {
 public:
  // Call once the QApplication exists. Runs the wizard until it closes; returns false, so that
  // the program ends without a message loop of its own.
  bool InitInstance();

  // The process-wide look shared by the wizard, its tests and its screenshots: the Fusion
  // style, the font substitutes and the program icon.
  static void SetUpLook();
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_CROWVANE_APP_H_
