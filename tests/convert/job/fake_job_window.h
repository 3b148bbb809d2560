// A JobWindow for tests: keeps the state of the controls the job drives, records the order of
// what happened, and answers message boxes from a script.
#ifndef ROWVANE_TESTS_CONVERT_JOB_FAKE_JOB_WINDOW_H_
#define ROWVANE_TESTS_CONVERT_JOB_FAKE_JOB_WINDOW_H_

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "convert/job_window.h"

namespace rowvane::convert::testing {

struct ShownMessage {
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  std::string details;  // set for ShowReport
  bool is_report = false;
};

// Used by the job's worker; tests read it after the worker has ended.
class FakeJobWindow : public JobWindow {
 public:
  // `checked` lists the entries checked when the job starts.
  FakeJobWindow(int table_count, std::vector<int> checked, std::string destination) {
    checks_.assign(table_count, false);
    for (int i : checked) checks_[i] = true;
    texts_[JobControl::kDestination] = destination;
    // The selection page as the job finds it.
    for (JobControl c : {JobControl::kConvert, JobControl::kBack}) shown_[c] = true;
    caption_ = "Rowvane";
  }

  // Answers to Yes/No questions, in order; when none is left the answer is No.
  std::deque<MessageAnswer> answers;
  // Called after every operation with its log entry (tests use it to act mid-job).
  std::function<void(const std::string&)> on_event;

  std::vector<std::string> log;  // every operation, in order
  std::vector<ShownMessage> messages;
  std::vector<std::string> captions;
  std::vector<JobProgress> progress;  // every progress record the job handed over
  std::vector<std::string> status_texts;
  std::map<JobControl, bool> shown_;
  std::map<JobControl, bool> enabled_;
  std::map<JobControl, std::string> texts_;
  std::map<JobControl, int> position_;
  std::map<JobControl, std::pair<int, int>> range_;
  std::vector<bool> checks_;
  std::string caption_;
  bool timer_running = false;
  int select_all_unchecked = 0;

  bool Shown(JobControl c) const { return shown_.count(c) != 0 && shown_.at(c); }
  bool Enabled(JobControl c) const { return enabled_.count(c) == 0 || enabled_.at(c); }
  bool AnyChecked() const {
    for (bool b : checks_) {
      if (b) return true;
    }
    return false;
  }

  int TableCount() override { return Note("TableCount"), static_cast<int>(checks_.size()); }
  bool IsTableChecked(int index) override { return Note("IsTableChecked"), checks_.at(index); }
  void SetTableChecked(int index, bool checked) override {
    checks_.at(index) = checked;
    Note("SetTableChecked " + std::to_string(index) + (checked ? " 1" : " 0"));
  }
  std::string ControlText(JobControl control) override {
    Note("ControlText " + Id(control));
    return texts_[control];
  }
  void SetControlText(JobControl control, const std::string& text) override {
    texts_[control] = text;
    if (control == JobControl::kStatusText) status_texts.push_back(text);
    Note("SetControlText " + Id(control) + " " + text);
  }
  void ShowProgress(const JobProgress& record) override { progress.push_back(record); }
  void SetCaption(const std::string& text) override {
    caption_ = text;
    captions.push_back(text);
    Note("SetCaption " + text);
  }
  void ShowControl(JobControl control, bool shown) override {
    shown_[control] = shown;
    Note((shown ? "Show " : "Hide ") + Id(control));
  }
  void EnableControl(JobControl control, bool enabled) override {
    enabled_[control] = enabled;
    Note((enabled ? "Enable " : "Disable ") + Id(control));
  }
  void SetProgressPosition(JobControl bar, int position) override {
    position_[bar] = position;
    Note("SetProgressPosition " + Id(bar) + " " + std::to_string(position));
  }
  void SetProgressRange(JobControl bar, int low, int high) override {
    range_[bar] = {low, high};
    Note("SetProgressRange " + Id(bar) + " " + std::to_string(low) + " " + std::to_string(high));
  }
  void SetProgressStep(JobControl bar, int step) override {
    Note("SetProgressStep " + Id(bar) + " " + std::to_string(step));
  }
  void StepProgress(JobControl bar) override {
    ++position_[bar];
    Note("StepProgress " + Id(bar));
  }
  void StartTimer1() override {
    timer_running = true;
    Note("StartTimer1");
  }
  void StopTimer1() override {
    timer_running = false;
    Note("StopTimer1");
  }
  void UncheckSelectAll() override {
    ++select_all_unchecked;
    Note("UncheckSelectAll");
  }
  MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override {
    messages.push_back({text, icon, buttons, "", false});
    MessageAnswer answer = MessageAnswer::kOk;
    if (buttons == MessageButtons::kYesNo) {
      answer = MessageAnswer::kNo;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
    }
    Note("ShowMessage " + text);
    return answer;
  }
  void ShowReport(const std::string& summary, const std::string& details,
                  MessageIcon icon) override {
    messages.push_back({summary, icon, MessageButtons::kOk, details, true});
    Note("ShowReport " + summary);
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const ShownMessage& m : messages) out.push_back(m.text);
    return out;
  }

 private:
  static std::string Id(JobControl c) { return std::to_string(static_cast<int>(c)); }
  void Note(const std::string& entry) {
    log.push_back(entry);
    if (on_event) on_event(entry);
  }
};

}  // namespace rowvane::convert::testing

#endif  // ROWVANE_TESTS_CONVERT_JOB_FAKE_JOB_WINDOW_H_
