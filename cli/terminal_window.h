// The conversion job's window, for a terminal: the table list and destination come from the
// command line, progress goes to standard error, and questions are answered by the options.
#ifndef ROWVANE_CLI_TERMINAL_WINDOW_H_
#define ROWVANE_CLI_TERMINAL_WINDOW_H_

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/job_window.h"
#include "convert/progress_meter.h"

namespace rowvane::cli {

enum class ProgressStyle {
  kNone,   // quiet
  kLines,  // one line per table, for logs and pipes
  kBar,    // a live line redrawn in place, for a terminal: the table's rows against the
           // server's estimate, percent, pace and time left, and the same for the whole job
};

struct TerminalMessage {
  std::string text;
  convert::MessageIcon icon = convert::MessageIcon::kNone;
  bool question = false;
  bool answered_yes = false;
};

// Used by the job's worker thread only; read by the caller after the job has ended.
class TerminalWindow final : public convert::JobWindow {
 public:
  struct Table {
    std::string name;
    bool checked = false;
  };

  TerminalWindow(std::vector<Table> tables, std::string destination, bool force,
                 ProgressStyle style, bool quiet, std::ostream& err);

  // What the job said, in order, and the report it ended with.
  const std::vector<TerminalMessage>& messages() const { return messages_; }
  const std::string& report_summary() const { return report_summary_; }
  const std::string& report_details() const { return report_details_; }

  int TableCount() override;
  bool IsTableChecked(int index) override;
  void SetTableChecked(int index, bool checked) override;
  std::string ControlText(convert::JobControl control) override;
  void SetControlText(convert::JobControl control, const std::string& text) override;
  void SetCaption(const std::string& text) override;
  void ShowControl(convert::JobControl, bool) override {}
  void EnableControl(convert::JobControl, bool) override {}
  void SetProgressPosition(convert::JobControl, int) override {}
  void SetProgressRange(convert::JobControl bar, int low, int high) override;
  void SetProgressStep(convert::JobControl, int) override {}
  void StepProgress(convert::JobControl bar) override;
  void StartTimer1() override {}
  void StopTimer1() override {}
  void UncheckSelectAll() override {}
  convert::MessageAnswer ShowMessage(const std::string& text, convert::MessageIcon icon,
                                     convert::MessageButtons buttons) override;
  void ShowReport(const std::string& summary, const std::string& details,
                  convert::MessageIcon icon) override;
  void ShowProgress(const convert::JobProgress& progress) override;

  // What the value rules changed in a run that lost nothing, under its heading (unless quiet).
  void ShowValueChanges(const std::string& changes);

 private:
  using Clock = std::chrono::steady_clock;

  void DrawBar(bool force);
  void ClearBar();
  void Print(const std::string& line);

  std::vector<Table> tables_;
  std::string destination_;
  bool force_;
  bool answered_yes_ = false;
  ProgressStyle style_;
  bool quiet_;
  std::ostream& err_;

  std::vector<TerminalMessage> messages_;
  std::string report_summary_;
  std::string report_details_;

  int tables_total_ = 0;
  int tables_done_ = 0;
  // The job's progress records; until the first arrives, the caption is read instead.
  convert::ProgressMeter meter_;
  std::string current_table_;
  int64_t current_rows_ = 0;
  Clock::time_point table_started_{};
  Clock::time_point last_draw_{};
  bool bar_drawn_ = false;
};

// `text` made safe to print on a terminal: control characters (C0, DEL and the C1 range) and
// bytes that are not UTF-8 are written as \xHH or \u00HH, so names from the server can never
// move the cursor, retitle the window or rewrite the screen. With `keep_newlines`, line feeds
// stay (for multi-line messages and reports). Everything else is kept as it is.
std::string EscapeForTerminal(std::string_view text, bool keep_newlines);

// Reads "Converting Table: [NAME] N rows converted..." back into the name and the count.
bool ParseProgressCaption(const std::string& caption, std::string* table, int64_t* rows);

// The live progress line of a terminal, from the job's records, not yet escaped or cut to the
// terminal's width: a bar of the whole job, the table with its rows against the estimate
// (estimates marked "~"), percent, pace and time left, then the tables done and the job's
// time left. "[#######.............] 2/3 orders 41% 412,000/~1,000,000 rows, 69,000 rows/s,
// ~9 s left | all 34%, ~14 s left".
std::string TerminalProgressLine(const convert::ProgressMeter& meter);

}  // namespace rowvane::cli

#endif  // ROWVANE_CLI_TERMINAL_WINDOW_H_
