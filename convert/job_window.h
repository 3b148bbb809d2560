// The window operations the conversion job and its stages need. The wizard implements them on
// its UI thread (each call returns once carried out); tests implement them with fakes; the
// command-line converter implements them for a terminal.
#ifndef ROWVANE_CONVERT_JOB_WINDOW_H_
#define ROWVANE_CONVERT_JOB_WINDOW_H_

#include <string>

#include "convert/job_progress.h"

namespace rowvane::convert {

// Controls of the wizard window the job drives, by their template numbers.
enum class JobControl : int {
  kDestination = 1013,
  kDatabaseList = 1016,
  kTableList = 1017,
  kSelectAll = 1020,
  kStatusText = 1021,
  kConvert = 1019,
  kConvertGreyed = 1024,
  kWaitText = 1025,
  kBusyBar = 1026,
  kTablesBar = 1027,
  kBack = 1028,
  kStop = 1029,
  kBrowse = 1031,
};

enum class MessageIcon { kNone, kInformation, kWarning, kError };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

// Called from the job's worker thread. Every operation returns only after the window has
// carried it out. Message boxes are titled "Message" and modal to the window.
class JobWindow {
 public:
  virtual ~JobWindow() = default;

  virtual int TableCount() = 0;
  virtual bool IsTableChecked(int index) = 0;
  virtual void SetTableChecked(int index, bool checked) = 0;

  virtual std::string ControlText(JobControl control) = 0;
  virtual void SetControlText(JobControl control, const std::string& text) = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void ShowControl(JobControl control, bool shown) = 0;
  virtual void EnableControl(JobControl control, bool enabled) = 0;

  virtual void SetProgressPosition(JobControl bar, int position) = 0;
  virtual void SetProgressRange(JobControl bar, int low, int high) = 0;
  virtual void SetProgressStep(JobControl bar, int step) = 0;
  virtual void StepProgress(JobControl bar) = 0;

  // Timer 1 ticks every 10 ms while started and steps the busy bar; starting restarts it.
  virtual void StartTimer1() = 0;
  virtual void StopTimer1() = 0;

  virtual void UncheckSelectAll() = 0;

  // The job's progress, at least as often as the caption changes and at every change of phase.
  // Windows that show only the caption ignore it.
  virtual void ShowProgress(const JobProgress& progress) { (void)progress; }

  virtual MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                                    MessageButtons buttons) = 0;

  // Shows the outcome of a job that did not fully succeed: `summary` is short enough to read in
  // a message box (OK only, titled "Message"); `details` is the full report, which the user can
  // read in full, copy or save. Returns once the user has closed it. Windows that cannot show a
  // long report fall back to the summary alone.
  virtual void ShowReport(const std::string& summary, const std::string& details,
                          MessageIcon icon) {
    (void)details;
    ShowMessage(summary, icon, MessageButtons::kOk);
  }
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_JOB_WINDOW_H_
