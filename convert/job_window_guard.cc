// Caption coalescing and exit silencing in front of the job's window.
#include "convert/job_window_guard.h"

#include <utility>

namespace rowvane::convert {

// Sits between the job and its window, thinning out captions and muting message boxes. A caption
// that comes too soon waits in a one-place store, where a newer one replaces it; the other
// forwarding calls empty that store before they pass on. No timer does so, so after the last
// operation the owner must call Flush. The window and the exit flag are held by reference and must
// outlive the guard.
JobWindowGuard::JobWindowGuard(JobWindow& inner, const std::atomic<bool>& exiting,
                               std::chrono::milliseconds caption_interval)
    : inner_(inner), exiting_(exiting), caption_interval_(caption_interval) {}

void JobWindowGuard::Flush() {
  if (!pending_caption_) return;
  std::string text = std::move(*pending_caption_);
  // A moved-from optional still counts as filled; without the reset the next Flush would send a
  // leftover string.
  pending_caption_.reset();
  // Sending a held caption restarts the interval for the next one.
  last_caption_time_ = Clock::now();
  inner_.SetCaption(text);
}

void JobWindowGuard::SetCaption(const std::string& text) {
  const Clock::time_point now = Clock::now();
  // With 50 ms, of captions at 0, 20, 40 and 60 ms the first and last are shown: 20 is held, 40
  // replaces it, 60 supersedes it. The very first finds no stored time and passes at once.
  if (last_caption_time_ && now - *last_caption_time_ < caption_interval_) {
    pending_caption_ = text;
    return;
  }
  // Without this the next Flush would put the older caption back over this one.
  pending_caption_.reset();
  last_caption_time_ = now;
  inner_.SetCaption(text);
}

// Every other operation first shows the caption held back, so the window never reports a
// later step next to an older count.
int JobWindowGuard::TableCount() {
  Flush();
  return inner_.TableCount();
}
bool JobWindowGuard::IsTableChecked(int index) {
  Flush();
  return inner_.IsTableChecked(index);
}
void JobWindowGuard::SetTableChecked(int index, bool checked) {
  Flush();
  inner_.SetTableChecked(index, checked);
}
std::string JobWindowGuard::ControlText(JobControl control) {
  Flush();
  return inner_.ControlText(control);
}
void JobWindowGuard::SetControlText(JobControl control, const std::string& text) {
  Flush();
  inner_.SetControlText(control, text);
}
void JobWindowGuard::ShowControl(JobControl control, bool shown) {
  Flush();
  inner_.ShowControl(control, shown);
}
void JobWindowGuard::EnableControl(JobControl control, bool enabled) {
  Flush();
  inner_.EnableControl(control, enabled);
}
void JobWindowGuard::SetProgressPosition(JobControl bar, int position) {
  Flush();
  inner_.SetProgressPosition(bar, position);
}
void JobWindowGuard::SetProgressRange(JobControl bar, int low, int high) {
  Flush();
  inner_.SetProgressRange(bar, low, high);
}
void JobWindowGuard::SetProgressStep(JobControl bar, int step) {
  Flush();
  inner_.SetProgressStep(bar, step);
}
void JobWindowGuard::StepProgress(JobControl bar) {
  Flush();
  inner_.StepProgress(bar);
}
void JobWindowGuard::ShowProgress(const JobProgress& progress) {
  Flush();
  inner_.ShowProgress(progress);
}
void JobWindowGuard::StartTimer1() {
  Flush();
  inner_.StartTimer1();
}
void JobWindowGuard::StopTimer1() {
  Flush();
  inner_.StopTimer1();
}
void JobWindowGuard::UncheckSelectAll() {
  Flush();
  inner_.UncheckSelectAll();
}

MessageAnswer JobWindowGuard::ShowMessage(const std::string& text, MessageIcon icon,
                                          MessageButtons buttons) {
  Flush();
  // Read once, after the held caption has gone out; setting the flag later does not close an open
  // box here.
  if (exiting_.load()) {
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
  }
  return inner_.ShowMessage(text, icon, buttons);
}

void JobWindowGuard::ShowReport(const std::string& summary, const std::string& details,
                                MessageIcon icon) {
  Flush();
  if (exiting_.load()) return;
  inner_.ShowReport(summary, details, icon);
}

}  // namespace rowvane::convert
