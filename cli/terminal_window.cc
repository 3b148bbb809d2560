// Terminal progress and answers for the conversion job.
#include "cli/terminal_window.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/utf8.h"

namespace rowvane::cli {
namespace {

using convert::JobControl;
using convert::MessageAnswer;
using convert::MessageButtons;
using convert::MessageIcon;

// ParseProgressCaption compares both literals byte for byte, so they must stay identical to the
// caption text the job sets. A caption that differs counts as no progress and clears the bar.
constexpr char kCaptionPrefix[] = "Converting Table: [";
constexpr char kCaptionSuffix[] = " rows converted...";
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int TerminalColumns() {
  winsize size{};
  // The width is asked of standard error, not of standard output. A failed call or a width under
  // 20, zero included, gives 80, so callers can subtract one and still have a positive width.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// Cuts `text` to `width` characters, never inside a UTF-8 sequence.
std::string FitWidth(const std::string& text, size_t width) {
  return std::string(Utf8FirstChars(text, width));
}

std::string Seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text, bool keep_newlines) {
  std::string out;
  out.reserve(text.size());
  char buffer[8];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // Tab and carriage return are escaped too. A backslash in the text stays as it is, so the
      // result cannot be turned back into the original with certainty.
      if ((c < 0x20 && !(keep_newlines && c == '\n')) || c == 0x7F) {
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
      // Only one byte is skipped after a malformed sequence, so a valid character right behind it
      // is still recognised.
      ++i;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, which some terminals obey like ESC sequences.
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
      out += buffer;
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string TerminalProgressLine(const convert::ProgressMeter& meter) {
  // Until the first record arrives there is no last record to describe, so the line is empty.
  if (!meter.started()) return "";
  using Phase = convert::JobProgress::Phase;
  const convert::JobProgress& p = meter.last();
  // Time left is rounded up to whole seconds: 8.2 becomes 9.
  const auto left = [](convert::Seconds span) {
    return "~" + convert::FormatDuration(convert::Seconds(std::ceil(span.count()))) + " left";
  };
  // The bar is the whole job: its share of the estimate, or else the tables behind it.
  constexpr int kBarWidth = 20;
  double done = 0;
  if (const std::optional<int> percent = meter.JobPercent()) {
    done = *percent / 100.0;
  } else if (p.table_count > 0) {
    const bool table_in = p.phase == Phase::kTableDone;
    // A table counts only once it is done. Without an estimate, table 2 of 4 gives 1/4 while
    // copying, or 5 marks of 20, and 2/4 when done, or 10 marks.
    done = (p.table_number - (table_in ? 0 : 1)) / static_cast<double>(p.table_count);
  }
  // Truncation keeps the bar short of full until the end: 99% gives 19 marks. The clamp keeps both
  // string lengths below from going negative, as table number 0 would otherwise make them.
  const int filled = std::clamp(static_cast<int>(done * kBarWidth), 0, kBarWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  if (p.phase == Phase::kRelationships) {
    line += "adding relationships";
  } else {
    line +=
        std::to_string(p.table_number) + "/" + std::to_string(p.table_count) + " " + p.table + " ";
    const std::string rows =
        convert::FormatCount(p.table_rows) + (p.table_rows == 1 ? " row" : " rows");
    // Tested before the phase, so a stopped table never reads as done. Zero rows while still
    // copying reads "stopped after 0 rows"; zero rows in another phase means that the table was
    // created without them.
    if (p.stopped) {
      line += p.table_rows == 0 && p.phase != Phase::kCopying ? "created without its rows"
                                                              : "stopped after " + rows;
    } else if (p.phase == Phase::kStarting) {
      line += "creating the table";
    } else if (p.phase == Phase::kWritingIndexes) {
      line += rows + ", writing indexes";
    } else if (p.phase == Phase::kTableDone) {
      line += rows + ", done";
    } else {
      // Reading the estimate below relies on TablePercent having a value only when the record
      // carries one. Pace and time left are each added only when the meter can give them.
      if (const std::optional<int> percent = meter.TablePercent()) {
        line += std::to_string(*percent) + "% " + convert::FormatCount(p.table_rows) + "/~" +
                convert::FormatCount(*p.table_rows_estimate) + " rows";
      } else {
        line += rows;
      }
      if (const std::optional<double> pace = meter.RowsPerSecond()) {
        line += ", " + convert::FormatRate(*pace);
      }
      if (const std::optional<convert::Seconds> table_left = meter.TableTimeLeft()) {
        line += ", " + left(*table_left);
      }
    }
  }
  // This tail follows every phase, relationships included. Without a job percentage it falls back
  // to the plain count of rows so far.
  if (const std::optional<int> percent = meter.JobPercent()) {
    line += " | all " + std::to_string(*percent) + "%";
    if (const std::optional<convert::Seconds> job_left = meter.JobTimeLeft()) {
      line += ", " + left(*job_left);
    }
  } else {
    line += " | all " + convert::FormatCount(p.job_rows) + " rows";
  }
  return line;
}

// Returns false for any other caption and leaves both outputs untouched, since they are written
// only after the last digit has been checked.
bool ParseProgressCaption(const std::string& caption, std::string* table, int64_t* rows) {
  const std::string prefix = kCaptionPrefix;
  const std::string suffix = kCaptionSuffix;
  // The 3 is the least that can stand between the literals: "] " and one digit, with an empty
  // name. Checking the size first also keeps the subtractions below from wrapping around.
  if (caption.size() < prefix.size() + suffix.size() + 3 ||
      caption.compare(0, prefix.size(), prefix) != 0 ||
      caption.compare(caption.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  // For "Converting Table: [a] b] 12 rows converted..." the middle is "a] b] 12", which gives the
  // table "a] b" and the count 12.
  const std::string middle =
      caption.substr(prefix.size(), caption.size() - prefix.size() - suffix.size());
  // The name may hold "] " itself; the count follows the last one.
  const size_t close = middle.rfind("] ");
  if (close == std::string::npos || close + 2 >= middle.size()) return false;
  int64_t count = 0;
  for (size_t i = close + 2; i < middle.size(); ++i) {
    // Signs and thousands separators are refused, so "1,200" does not parse.
    if (middle[i] < '0' || middle[i] > '9') return false;
    count = count * 10 + (middle[i] - '0');
  }
  *table = middle.substr(0, close);
  *rows = count;
  return true;
}

// `err` is kept as a reference, so the stream must outlive the window.
TerminalWindow::TerminalWindow(std::vector<Table> tables, std::string destination, bool force,
                               ProgressStyle style, bool quiet, std::ostream& err)
    : tables_(std::move(tables)),
      destination_(std::move(destination)),
      force_(force),
      style_(style),
      quiet_(quiet),
      err_(err) {}

int TerminalWindow::TableCount() { return static_cast<int>(tables_.size()); }

// A bad index throws std::out_of_range, here and in SetTableChecked.
bool TerminalWindow::IsTableChecked(int index) { return tables_.at(index).checked; }

void TerminalWindow::SetTableChecked(int index, bool checked) {
  tables_.at(index).checked = checked;
}

std::string TerminalWindow::ControlText(JobControl control) {
  return control == JobControl::kDestination ? destination_ : std::string();
}

// Ignored: the destination stays as the constructor received it.
void TerminalWindow::SetControlText(JobControl, const std::string&) {}

void TerminalWindow::SetCaption(const std::string& text) {
  std::string table;
  int64_t rows = 0;
  if (!ParseProgressCaption(text, &table, &rows)) {
    ClearBar();
    return;
  }
  if (meter_.started()) return;  // the job's records tell more than the caption
  // A new name starts the table's clock again, and so does a count that falls under the same name.
  // The comparison needs the previous count, which is why current_rows_ is stored only afterwards.
  if (table != current_table_ || rows < current_rows_) {
    current_table_ = table;
    table_started_ = Clock::now();
  }
  current_rows_ = rows;
  DrawBar(/*force=*/false);
}

void TerminalWindow::SetProgressRange(JobControl bar, int, int high) {
  if (bar == JobControl::kTablesBar) tables_total_ = high;
}

void TerminalWindow::StepProgress(JobControl bar) {
  if (bar != JobControl::kTablesBar) return;
  // Counted before the early returns, so the total stays right in every style.
  ++tables_done_;
  if (meter_.started()) return;  // each table's line comes with its last record
  if (style_ == ProgressStyle::kNone) return;
  // The name is escaped here as well because Print lets line feeds through. Print's second pass
  // leaves the escapes alone, as they are plain printable characters.
  const double seconds = std::chrono::duration<double>(Clock::now() - table_started_).count();
  Print("[" + std::to_string(tables_done_) + "/" + std::to_string(tables_total_) + "] " +
        EscapeForTerminal(current_table_, /*keep_newlines=*/false) + ": " +
        std::to_string(current_rows_) + " rows read (" + Seconds(seconds) + ")");
  DrawBar(/*force=*/true);
}

MessageAnswer TerminalWindow::ShowMessage(const std::string& text, MessageIcon icon,
                                          MessageButtons buttons) {
  if (buttons == MessageButtons::kYesNo) {
    // The only question is whether to overwrite: --force says Yes, once. A failure that comes
    // back after a Yes would otherwise ask for ever.
    const bool yes = force_ && !answered_yes_;
    answered_yes_ = answered_yes_ || yes;
    // Recorded even when quiet, so the caller can still read the question and its answer
    // afterwards.
    messages_.push_back({text, icon, true, yes});
    // The error_code overload makes a failed lookup return false instead of throwing; the message
    // is then "could not create". With --force, a second question ends there too, because its
    // answer is No.
    std::error_code error;
    if (yes) {
      if (!quiet_) Print("rowvane-convert: replacing " + destination_);
    } else if (!force_ && std::filesystem::exists(destination_, error)) {
      Print("rowvane-convert: " + destination_ + " already exists; use --force to replace it");
    } else {
      Print("rowvane-convert: could not create " + destination_);
    }
    return yes ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  messages_.push_back({text, icon, false, false});
  if (icon != MessageIcon::kInformation || !quiet_) Print("rowvane-convert: " + text);
  return MessageAnswer::kOk;
}

void TerminalWindow::ShowReport(const std::string& summary, const std::string& details,
                                MessageIcon icon) {
  messages_.push_back({summary, icon, false, false});
  // The details are only stored for the caller; just the summary is printed.
  report_summary_ = summary;
  report_details_ = details;
  // A success that carries notes is still a success: --quiet keeps it silent.
  if (icon != MessageIcon::kInformation || !quiet_) Print(summary);
}

void TerminalWindow::ShowProgress(const convert::JobProgress& progress) {
  // Must be worked out before Update, which replaces the record it is compared with.
  const bool new_phase = !meter_.started() || meter_.last().phase != progress.phase ||
                         meter_.last().table_number != progress.table_number;
  meter_.Update(progress);
  // Requiring a new phase prints the table's line once, even if its final record is repeated.
  if (progress.phase == convert::JobProgress::Phase::kTableDone && new_phase &&
      style_ != ProgressStyle::kNone) {
    const double seconds = std::chrono::duration<double>(progress.table_elapsed).count();
    std::string line = "[" + std::to_string(progress.table_number) + "/" +
                       std::to_string(progress.table_count) + "] " + progress.table + ": ";
    const std::string rows =
        convert::FormatCount(progress.table_rows) + (progress.table_rows == 1 ? " row" : " rows");
    if (!progress.stopped) {
      line += rows + " copied";
    } else if (progress.table_rows == 0) {
      line += "created without its rows";
    } else {
      line += "stopped after " + rows;
    }
    Print(line + " (" + Seconds(seconds) + ")");
  }
  DrawBar(/*force=*/new_phase);
}

void TerminalWindow::ShowValueChanges(const std::string& changes) {
  if (quiet_ || changes.empty()) return;
  // One trailing line feed is dropped because Print adds its own.
  Print("Changed by the value rules (nothing lost):\n" +
        (changes.back() == '\n' ? changes.substr(0, changes.size() - 1) : changes));
}

void TerminalWindow::DrawBar(bool force) {
  if (style_ != ProgressStyle::kBar) return;
  if (meter_.started()) {
    const Clock::time_point now = Clock::now();
    // The limit applies only while a bar is on screen, so after Print has cleared it the next draw
    // is immediate.
    if (!force && bar_drawn_ && now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    // Carriage return and erase-to-end remove what is left of a longer earlier line. Escaping
    // comes before cutting because escapes lengthen the text. One column stays free so the line
    // cannot wrap, since a carriage return would then reach only the last row.
    err_ << "\r\033[K"
         << FitWidth(EscapeForTerminal(TerminalProgressLine(meter_), /*keep_newlines=*/false),
                     TerminalColumns() - 1)
         << std::flush;
    bar_drawn_ = true;
    return;
  }
  if (current_table_.empty()) return;
  const Clock::time_point now = Clock::now();
  if (!force && bar_drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  constexpr int kBarWidth = 20;
  // Integer division: 1 table of 3 gives 20 / 3, or 6 marks. A total of zero leaves the bar empty.
  const int filled = tables_total_ > 0 ? kBarWidth * tables_done_ / tables_total_ : 0;
  const double seconds = std::chrono::duration<double>(now - table_started_).count();
  // No rate is shown in the first 0.2 seconds, when the division would give wild figures. Later,
  // 500 rows in 0.5 seconds give 1000 rows/s.
  const int64_t rate = seconds > 0.2 ? static_cast<int64_t>(current_rows_ / seconds) : 0;
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                     std::to_string(tables_done_) + "/" + std::to_string(tables_total_) + " " +
                     current_table_ + " " + std::to_string(current_rows_) + " rows";
  if (rate > 0) line += ", " + std::to_string(rate) + " rows/s";
  err_ << "\r\033[K"
       << FitWidth(EscapeForTerminal(line, /*keep_newlines=*/false), TerminalColumns() - 1)
       << std::flush;
  bar_drawn_ = true;
}

void TerminalWindow::ClearBar() {
  // Only the kBar style ever sets bar_drawn_, so logs and pipes receive no erase sequence.
  if (!bar_drawn_) return;
  err_ << "\r\033[K" << std::flush;
  bar_drawn_ = false;
}

void TerminalWindow::Print(const std::string& line) {
  // Clearing first lets the message start on an empty row; the bar returns with the next DrawBar.
  ClearBar();
  err_ << EscapeForTerminal(line, /*keep_newlines=*/true) << "\n" << std::flush;
}

}  // namespace rowvane::cli
