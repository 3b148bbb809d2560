// Helpers for the wizard's GUI tests: a UiServices fake that records every message box, file
// dialog, opened address and modal dialog and answers them from a script, and small widget
// lookups. Everything here runs on the UI thread.
#ifndef ROWVANE_TESTS_APP_GUI_SUPPORT_H_
#define ROWVANE_TESTS_APP_GUI_SUPPORT_H_

#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/crowvane_dlg.h"
#include "app/page_state.h"
#include "app/ui_services.h"

namespace rowvane::app::testing {

class FakeServices final : public UiServices {
 public:
  struct Message {
    QString text;
    BoxIcon icon;
    BoxButtons buttons;
    bool under_wait_cursor = false;  // an application wait cursor was shown over the box
  };
  struct SaveCall {
    QString title;
    QString initial_path;
    QString filter;
  };

  BoxAnswer ShowMessage(QWidget*, const QString& text, BoxIcon icon, BoxButtons buttons) override {
    messages.push_back({text, icon, buttons, QGuiApplication::overrideCursor() != nullptr});
    if (buttons == BoxButtons::kOk) return BoxAnswer::kOk;
    if (answers.empty()) return BoxAnswer::kNo;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowReport(QWidget*, const QString& summary, const QString& details, BoxIcon) override {
    reports.push_back(summary + QStringLiteral("\n") + details);
  }
  QString SaveFileName(QWidget*, const QString& title, const QString& initial_path,
                       const QString& filter) override {
    saves.push_back({title, initial_path, filter});
    return save_answer;
  }
  void OpenUrl(const QUrl& url) override { opened.push_back(url); }
  int ExecDialog(QDialog& dialog) override {
    ++dialogs_run;
    return on_exec ? on_exec(dialog) : QDialog::Rejected;
  }

  // The texts of the message boxes shown so far.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const Message& m : messages) texts.push_back(m.text.toStdString());
    return texts;
  }

  std::deque<BoxAnswer> answers;  // answers to Yes/No questions, in order; then No
  std::vector<Message> messages;
  std::vector<QString> reports;
  std::vector<SaveCall> saves;
  QString save_answer;  // what the save dialog returns (empty: cancelled)
  std::vector<QUrl> opened;
  int dialogs_run = 0;
  std::function<int(QDialog&)> on_exec;
};

// The widget of a control, found by its object name as a user of the window would.
template <typename T = QWidget>
T* Find(QWidget& window, Control control) {
  const std::string_view name = ControlObjectName(control);
  return window.findChild<T*>(
      QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

// The texts and check states of a list's items, first to last.
std::vector<std::string> Items(QListWidget* list);
std::vector<bool> Checks(QListWidget* list);
// A mouse click on the check box of item `row`, and one on its text, as a user makes them.
void ClickCheckBox(QListWidget* list, int row);
void ClickItem(QListWidget* list, int row);

// Describes every control whose shown or enabled state differs from `page` (empty: none).
std::vector<std::string> DifferencesFromPage(QWidget& window, Page page, bool has_tables);

// Runs the event loop until `done` holds or `timeout_ms` pass; true when it held.
bool SpinUntil(const std::function<bool()>& done, int timeout_ms = 20000);

}  // namespace rowvane::app::testing

#endif  // ROWVANE_TESTS_APP_GUI_SUPPORT_H_
