// A JobWindow in front of the real one for the duration of a job: it holds back captions that
// come faster than the eye can read, and silences every message once the program is exiting.
#ifndef ROWVANE_CONVERT_JOB_WINDOW_GUARD_H_
#define ROWVANE_CONVERT_JOB_WINDOW_GUARD_H_

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "convert/job_window.h"

namespace rowvane::convert {

// Forwards every operation to `inner`, with two differences:
// - SetCaption is passed on at most once per `caption_interval`; a caption held back is passed
//   on before the next other operation, at the next caption after the interval, or by Flush,
//   so the last caption set is always the one shown.
// - While `exiting` is set, ShowMessage and ShowReport show nothing; a question is answered No.
// Used by the job's worker thread only.
class JobWindowGuard final : public JobWindow {
 public:
  JobWindowGuard(JobWindow& inner, const std::atomic<bool>& exiting,
                 std::chrono::milliseconds caption_interval = std::chrono::milliseconds(50));

  // Passes on a caption still held back.
  void Flush();

  int TableCount() override;
  bool IsTableChecked(int index) override;
  void SetTableChecked(int index, bool checked) override;
  std::string ControlText(JobControl control) override;
  void SetControlText(JobControl control, const std::string& text) override;
  void SetCaption(const std::string& text) override;
  void ShowControl(JobControl control, bool shown) override;
  void EnableControl(JobControl control, bool enabled) override;
  void SetProgressPosition(JobControl bar, int position) override;
  void SetProgressRange(JobControl bar, int low, int high) override;
  void SetProgressStep(JobControl bar, int step) override;
  void StepProgress(JobControl bar) override;
  void ShowProgress(const JobProgress& progress) override;
  void StartTimer1() override;
  void StopTimer1() override;
  void UncheckSelectAll() override;
  MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override;
  void ShowReport(const std::string& summary, const std::string& details,
                  MessageIcon icon) override;

 private:
  using Clock = std::chrono::steady_clock;

  JobWindow& inner_;
  const std::atomic<bool>& exiting_;
  const std::chrono::milliseconds caption_interval_;
  std::optional<Clock::time_point> last_caption_time_;
  std::optional<std::string> pending_caption_;
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_JOB_WINDOW_GUARD_H_
