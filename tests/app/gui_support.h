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
    BoxAnswer default_answer = BoxAnswer::kOk;
  };
  struct SaveCall {
    QString title;
    QString initial_path;
    QString filter;
    QString default_suffix;
  };

  BoxAnswer ShowMessage(QWidget*, const QString& text, BoxIcon icon, BoxButtons buttons,
                        BoxAnswer default_answer) override {
    messages.push_back({text, icon, buttons, default_answer});
    if (on_message) on_message(messages.back());
    if (buttons == BoxButtons::kOk) return BoxAnswer::kOk;
    if (answers.empty()) return BoxAnswer::kNo;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowReport(QWidget*, const EndReport& report) override {
    end_reports.push_back(report);
    reports.push_back(report.summary + QStringLiteral("\n") + report.details);
  }
  QString SaveFileName(QWidget*, const QString& title, const QString& initial_path,
                       const QString& filter, const QString& default_suffix) override {
    saves.push_back({title, initial_path, filter, default_suffix});
    return save_answer;
  }
  void OpenUrl(const QUrl& url, std::function<void()> when_not_opened) override {
    opened.push_back(url);
    if (!handler_present && when_not_opened) when_not_opened();
  }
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
  std::function<void(const Message&)> on_message;  // runs as each box is shown
  std::vector<EndReport> end_reports;
  std::vector<QString> reports;  // each end report's summary and details, as one text
  std::vector<SaveCall> saves;
  QString save_answer;  // what the save dialog returns (empty: cancelled)
  std::vector<QUrl> opened;
  bool handler_present = true;  // false: the desktop has nothing to open addresses with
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
