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
  // style, the font substitutes and the program icon. Also keeps Qt's own dialogs from
  // writing settings (see KeepNoSettings).
  static void SetUpLook();

  // The program keeps no settings, but Qt's file dialog stores its history and sizes in the
  // user's configuration folder when it closes. Its settings go to a folder of this process
  // instead, removed when the program ends. Call once the QApplication exists.
  static void KeepNoSettings();
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_CROWVANE_APP_H_
