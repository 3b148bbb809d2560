// CAboutDlg: the small modal box with the program's title, version and three links (support
// mail and two web sites), opened from the logo and the window's "About Rowvane" entry.
#ifndef ROWVANE_APP_ABOUT_DLG_H_
#define ROWVANE_APP_ABOUT_DLG_H_

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QLabel;

namespace rowvane::app {

class UiServices;

inline constexpr char kVersionText[] = "Version : 4.0.1.6";

// The addresses the box links to. An empty address hides its label.
struct AboutLinks {
  QString support_mail;  // shown bare, opened as "mailto:" + address
  QString web_site;
  QString second_web_site;
};

// The addresses this build was configured with.
AboutLinks BuildAboutLinks();

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(QWidget* parent, UiServices& services, AboutLinks links = BuildAboutLinks());

 protected:
  // Clicks on the three link labels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* AddLabel(const QString& text, int x, int y, int width, int height);
  void OpenLink(QLabel* label);

  UiServices& services_;
  AboutLinks links_;
  QLabel* mail_link_ = nullptr;
  QLabel* web_link_ = nullptr;
  QLabel* second_web_link_ = nullptr;
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_ABOUT_DLG_H_
