// A window and a statement sink that record what the stages do to them, for live tests that
// check the stages' statements without the engine.
#ifndef ROWVANE_TESTS_CONVERT_STAGES_STAGE_FAKES_H_
#define ROWVANE_TESTS_CONVERT_STAGES_STAGE_FAKES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/job_window.h"
#include "convert/table_report.h"
#include "convert/table_stages.h"
#include "target/sql/bound_literal.h"

namespace rowvane::convert::testing {

class RecordingWindow : public JobWindow {
 public:
  int TableCount() override { return 0; }
  bool IsTableChecked(int) override { return false; }
  void SetTableChecked(int, bool) override {}
  std::string ControlText(JobControl) override { return ""; }
  void SetControlText(JobControl, const std::string&) override {}
  void SetCaption(const std::string& text) override { captions.push_back(text); }
  void ShowControl(JobControl, bool) override {}
  void EnableControl(JobControl, bool) override {}
  void SetProgressPosition(JobControl, int) override {}
  void SetProgressRange(JobControl, int, int) override {}
  void SetProgressStep(JobControl, int) override {}
  void StepProgress(JobControl) override {}
  void StartTimer1() override { ++timer_starts; }
  void StopTimer1() override { ++timer_stops; }
  void UncheckSelectAll() override {}
  MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override {
    messages.push_back(text);
    last_icon = icon;
    last_buttons = buttons;
    return MessageAnswer::kOk;
  }

  std::vector<std::string> captions;
  std::vector<std::string> messages;
  MessageIcon last_icon = MessageIcon::kInformation;
  MessageButtons last_buttons = MessageButtons::kYesNo;
  int timer_starts = 0;
  int timer_stops = 0;
};

// Records every statement; `answer` (when set) decides each one's outcome, `flush_answer` that
// of each flush.
class RecordingSink : public StatementSink {
 public:
  Status Execute(std::string_view sql) override {
    statements.emplace_back(sql);
    return answer ? answer(sql) : Status::Ok();
  }
  // Prepared INSERTs are taken (unless `literal_only`) and their rows recorded as the literal
  // statements they render to, so a copy that binds records what a literal copy sends.
  bool PrepareInsert(std::string_view sql) override {
    if (literal_only) return false;
    prepared.assign(sql);
    return true;
  }
  Status ExecuteBoundDeferred(std::span<const target::BoundValue> values) override {
    const size_t open = prepared.rfind("VALUES(") + 7;
    std::string rendered = prepared.substr(0, open);
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) rendered.push_back(',');
      target::sql::AppendBoundLiteral(values[i], &rendered);
    }
    rendered.push_back(')');
    ++bound_rows;
    return ExecuteDeferred(rendered);
  }
  Status Flush() override {
    ++flushes;
    return flush_answer ? flush_answer() : Status::Ok();
  }
  const std::vector<target::DeclinedIndex>& DeclinedIndexes() const override { return declined; }

  std::vector<std::string> statements;
  bool literal_only = false;
  std::string prepared;
  int64_t bound_rows = 0;  // rows run as the prepared INSERT
  std::function<Status(std::string_view)> answer;
  std::function<Status()> flush_answer;
  int flushes = 0;
  std::vector<target::DeclinedIndex> declined;
};

// Calls `line(what, column, count)` for each count of values a copy changed, in `report`'s
// order: rounded, nulled, empty to null, zero date to time, null bit to zero, cut, replaced.
template <typename Line>
void ForEachValueChange(const TableReport& report, Line line) {
  const auto counts = [&](const std::string& what, const std::map<std::string, int64_t>& map) {
    for (const auto& [column, count] : map) line(what, column, count);
  };
  counts("rounded", report.values_rounded);
  counts("nulled", report.values_nulled);
  counts("empty to null", report.value_changes.empty_to_null);
  counts("zero date to time", report.value_changes.zero_date_to_time);
  counts("null bit to zero", report.value_changes.bit_null_to_zero);
  counts("cut", report.value_changes.cut);
  counts("replaced", report.value_changes.replaced);
}

}  // namespace rowvane::convert::testing

#endif  // ROWVANE_TESTS_CONVERT_STAGES_STAGE_FAKES_H_
