// The conversion job: checks, creation of the destination, the table loop, the end of the job.
#include "convert/conversion_job.h"

#include <unistd.h>

#include <optional>
#include <utility>

#include "convert/column_mapping.h"
#include "convert/job_destination.h"
#include "convert/job_window_guard.h"
#include "convert/progress_feed.h"
#include "convert/sink_stages.h"
#include "target/target_database.h"

namespace rowvane::convert {
namespace {

constexpr char kEmptyDatabaseMessage[] = "Database is empty.";
constexpr char kNothingCheckedMessage[] =
    "Please select at least one table to continue the conversion.";
constexpr char kInUseMessage[] =
    "Either specified source file is opened or file is in use with another application.\n"
    "Please close all other applications and opened files and try again.";
constexpr char kOverwriteQuestion[] = "Are you sure you want to overwrite?";
constexpr char kProgramTitle[] = "Rowvane";

// The controls disabled while the tables are converted, in the order the window expects.
constexpr JobControl kInputControls[] = {JobControl::kDatabaseList, JobControl::kTableList,
                                         JobControl::kSelectAll, JobControl::kDestination,
                                         JobControl::kBrowse};
// The progress controls shown while the tables are converted, in order.
constexpr JobControl kProgressControls[] = {JobControl::kBusyBar, JobControl::kTablesBar,
                                            JobControl::kWaitText, JobControl::kStop,
                                            JobControl::kStatusText};

// The name the structure stage gives the table in the destination.
std::string TargetTableName(const std::string& table_name) {
  std::string out = table_name;
  for (char& c : out) {
    if (c == '`' || c == '!' || c == '[' || c == ']' || c == '.') c = '_';
  }
  return out;
}

// Adds the indexes the engine left out to the reports of their tables, unless a stage has
// already recorded them.
void AddDeclinedIndexes(const std::vector<target::DeclinedIndex>& declined,
                        std::vector<TableReport>& tables) {
  for (const target::DeclinedIndex& index : declined) {
    for (TableReport& t : tables) {
      const std::string name =
          t.access_name.empty() ? TargetTableName(t.table_name) : t.access_name;
      if (name != index.table) continue;
      bool known = false;
      for (const std::string& entry : t.indexes_declined) {
        if (entry.compare(0, index.index.size(), index.index) == 0) known = true;
      }
      if (!known) t.indexes_declined.push_back(index.index + ": " + index.reason);
      break;
    }
  }
}

// Step 1 of entering the converting state: Convert swapped for its greyed image, Back hidden.
void SwapConvertButton(JobWindow& window) {
  window.ShowControl(JobControl::kConvertGreyed, true);
  window.ShowControl(JobControl::kConvert, false);
  window.ShowControl(JobControl::kBack, false);
}

// Step 2: inputs disabled, progress shown, the tables bar ready, timer 1 running.
void EnterConverting(JobWindow& window, int checked) {
  for (JobControl control : kInputControls) window.EnableControl(control, false);
  window.SetProgressPosition(JobControl::kBusyBar, 0);
  window.SetProgressPosition(JobControl::kTablesBar, 0);
  for (JobControl control : kProgressControls) window.ShowControl(control, true);
  window.SetProgressRange(JobControl::kTablesBar, 0, checked);
  window.StartTimer1();
  window.SetProgressStep(JobControl::kTablesBar, 1);
}

// The window back in the selection state with every table unchecked.
void RestoreSelection(JobWindow& window, int table_count) {
  window.ShowControl(JobControl::kConvertGreyed, false);
  window.ShowControl(JobControl::kConvert, true);
  window.ShowControl(JobControl::kBack, true);
  for (JobControl control : kProgressControls) window.ShowControl(control, false);
  for (JobControl control : kInputControls) window.EnableControl(control, true);
  window.SetCaption(kProgramTitle);
  for (int i = 0; i < table_count; ++i) window.SetTableChecked(i, false);
  window.UncheckSelectAll();
}

}  // namespace

std::string ConvertedStatusText(int converted, const std::string& total) {
  return std::to_string(converted) + " of " + total + " Table(s) are converted.";
}

ConversionJob::ConversionJob(JobOptions options)
    : stages_(options.stages != nullptr ? *options.stages : DefaultTableStages()),
      caption_interval_(options.caption_interval),
      stop_grace_(options.stop_grace) {}

ConversionJob::~ConversionJob() {
  if (worker_.joinable()) {
    RequestExit();
    worker_.join();
  }
}

bool ConversionJob::Start(JobWindow& window, JobSource source) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return false;
  if (worker_.joinable()) worker_.join();  // finished: release it before the next one
  running_ = true;
  exiting_ = false;
  worker_ = std::thread([this, &window, source = std::move(source)] {
    mysql_thread_init();
    JobOutcome outcome = Run(window, source);
    mysql_thread_end();
    std::lock_guard<std::mutex> done(mutex_);
    outcome_ = std::move(outcome);
    running_ = false;
    ended_.notify_all();
  });
  return true;
}

bool ConversionJob::IsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void ConversionJob::RequestStop() { stop_requested_ = true; }

void ConversionJob::RequestExit() {
  exiting_ = true;
  stop_requested_ = true;
}

bool ConversionJob::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return !running_; });
}

JobOutcome ConversionJob::Wait() {
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

JobOutcome ConversionJob::Run(JobWindow& outer_window, const JobSource& source) {
  JobWindowGuard window(outer_window, exiting_, caption_interval_);
  JobOutcome outcome;
  const auto started = std::chrono::steady_clock::now();

  // A stop left over from an earlier job or a stray press does not carry into this one; an
  // exit already asked for does.
  stop_requested_ = exiting_.load();
  int converted = 0;

  const int table_count = window.TableCount();
  int checked = 0;
  for (int i = 0; i < table_count; ++i) {
    if (window.IsTableChecked(i)) ++checked;
  }
  outcome.checked_count = checked;
  outcome.schema = source.schema;
  const bool faithful = source.schema == SchemaMode::kFaithful;
  outcome.views_skipped = source.views_skipped;
  outcome.views_hint = source.views_hint;
  const std::string total = std::to_string(checked);
  window.SetControlText(JobControl::kStatusText, ConvertedStatusText(0, total));

  // Early ends leave the window as it was.
  if (table_count == 0) {
    window.ShowMessage(kEmptyDatabaseMessage, MessageIcon::kWarning, MessageButtons::kOk);
    outcome.end = JobEnd::kEmptyDatabase;
    return outcome;
  }
  if (checked == 0) {
    window.ShowMessage(kNothingCheckedMessage, MessageIcon::kWarning, MessageButtons::kOk);
    outcome.end = JobEnd::kNothingChecked;
    return outcome;
  }
  const std::string path = window.ControlText(JobControl::kDestination);
  outcome.destination = path;
  if (DestinationExists(path) && !ProbeDestinationFree(path)) {
    window.ShowMessage(kInUseMessage, MessageIcon::kError, MessageButtons::kOk);
    outcome.end = JobEnd::kDestinationInUse;
    return outcome;
  }
  if (exiting_) {
    outcome.end = JobEnd::kExited;
    return outcome;
  }

  // Creation, repeated for as long as the user agrees to overwrite.
  bool created = false;
  for (;;) {
    SwapConvertButton(window);
    const Status status = target::CreateDatabaseFile(path);
    if (status.ok()) {
      created = true;
      break;
    }
    outcome.create_error = status.message();
    const CreationFailure failure = MapCreationFailure(status.message());
    if (!failure.message.empty()) {
      window.ShowMessage(failure.message, MessageIcon::kNone, MessageButtons::kOk);
    }
    if (exiting_) {
      outcome.end = JobEnd::kExited;
      break;
    }
    if (!failure.ask_overwrite) {
      outcome.end = JobEnd::kNameRejected;
      break;
    }
    if (window.ShowMessage(kOverwriteQuestion, MessageIcon::kNone, MessageButtons::kYesNo) !=
        MessageAnswer::kYes) {
      outcome.end = exiting_ ? JobEnd::kExited : JobEnd::kOverwriteDeclined;
      break;
    }
    // A failed delete shows up as the next creation failure; a file someone else took in the
    // meantime is theirs.
    if (DeleteUnlockedDestination(path) == DeleteOutcome::kInUse) {
      window.ShowMessage(kInUseMessage, MessageIcon::kError, MessageButtons::kOk);
      outcome.end = JobEnd::kDestinationInUse;
      break;
    }
  }
  outcome.declined = outcome.end == JobEnd::kNameRejected ||
                     outcome.end == JobEnd::kOverwriteDeclined;
  if (created) outcome.create_error.clear();

  if (created && !exiting_) {
    EnterConverting(window, checked);
    target::TargetDatabase target;
    // Properties set after CREATE TABLE (descriptions, Allow Zero Length) need room on the
    // catalog's pages; the classic schema sets none and packs the catalog as Jet does.
    const Status opened = target.Open(path, /*room_for_properties=*/faithful);
    outcome.opened = opened.ok();
    if (!opened.ok()) {
      // Every statement would fail; reading the whole source for nothing helps no one.
      outcome.open_error = opened.message();
      outcome.end = JobEnd::kNotOpened;
    } else {
      // The source server enforced the keys the tables are created with.
      target.SetUniqueChecksDeferred(true);
      AccessNameSet table_names;  // two source tables never share one destination table
      // What the window measures the progress against: the server's row estimates, read
      // while the connection still has its short listing timeout.
      std::vector<std::string> checked_names;
      for (int i = 0; i < table_count; ++i) {
        if (window.IsTableChecked(i)) checked_names.push_back(source.table_name(i));
      }
      const std::map<std::string, int64_t> estimates = ReadRowEstimates(source.connection);
      ProgressFeed progress(window, checked, SumOfEstimates(estimates, checked_names));
      source::SetSourceReadTimeout(source.connection, source.read_timeout_seconds);
      std::optional<SourceWatch> watch;
      if (source.connection != nullptr) {
        watch.emplace(source.connection, source.control, stop_requested_, stop_grace_);
      }
      StageContext context{window, source.connection, target, stop_requested_,
                           &table_names, watch ? &*watch : nullptr, &progress};
      // The faithful schema plans every checked table before the first is created: a foreign
      // key's column takes the type of the column it refers to, in whichever table that is.
      std::vector<std::optional<TablePlan>> plans;
      if (faithful) plans = PlanSourceTables(source.connection, context.watch, checked_names);
      std::vector<TablePlan> planned;  // the plans of the tables created, for their relationships
      std::vector<size_t> planned_reports;  // index into outcome.tables of each
      size_t plan_index = 0;
      for (int i = 0; i < table_count; ++i) {
        if (exiting_) {
          outcome.end = JobEnd::kExited;
          break;
        }
        if (watch && watch->cut()) {
          // The connection was cut to honour the stop: no later table can be read.
          outcome.source_cut = true;
          break;
        }
        if (!window.IsTableChecked(i)) continue;
        TableReport report;
        report.table_name = source.table_name(i);
        ++converted;
        const auto estimate = estimates.find(report.table_name);
        progress.StartTable(report.table_name, estimate == estimates.end()
                                                   ? std::nullopt
                                                   : std::optional<int64_t>(estimate->second));
        if (faithful) {
          std::optional<TablePlan>& plan = plans[plan_index++];
          if (!plan.has_value()) {
            window.StopTimer1();
            window.ShowMessage(report.table_name + " table is not in expected format.",
                               MessageIcon::kNone, MessageButtons::kOk);
            report.described = false;
            --converted;
            outcome.tables.push_back(std::move(report));
            continue;
          }
          CreatePlannedTable(context, &*plan, &report);
          window.SetCaption("Converting Table: [" + report.table_name + "] 0 rows converted...");
          CopyPlannedRows(context, *plan, &report);
          if (report.created) {
            planned.push_back(std::move(*plan));
            planned_reports.push_back(outcome.tables.size());
          }
        } else {
          const KeyClause key_clause =
              stages_.CreateTableIndexes(context, report.table_name, &report);
          const bool described =
              stages_.CreateTableStructure(context, report.table_name, key_clause, &report);
          if (!described) {
            report.described = false;
            --converted;
            outcome.tables.push_back(std::move(report));
            continue;
          }
          window.SetCaption("Converting Table: [" + report.table_name + "] 0 rows converted...");
          stages_.CopyTableRows(context, report.table_name, key_clause, &report);
        }
        // The table's indexes go to the file now, not at the close: a conversion cut off later
        // (killed, a full disk) leaves every finished table complete.
        // A failure here is a write failure, which the engine keeps: the close reports it.
        if (report.created) {
          if (!report.stopped) progress.SetPhase(JobProgress::Phase::kWritingIndexes);
          (void)target.FinishTable(report.access_name.empty() ? AccessTableName(report.table_name)
                                                              : report.access_name);
        }
        progress.SetPhase(JobProgress::Phase::kTableDone);
        // A table whose rows a stop cut short is not converted: the count and the bar say
        // only what arrived whole, as for a table that could not be described.
        if (report.stopped) {
          --converted;
        } else {
          window.StepProgress(JobControl::kTablesBar);
        }
        window.SetControlText(JobControl::kStatusText, ConvertedStatusText(converted, total));
        outcome.tables.push_back(std::move(report));
      }
      // Relationships join filled tables: each checks its rows once, and none refuses a row of a
      // table copied before the table it refers to.
      if (!planned.empty() && !exiting_) {
        progress.SetPhase(JobProgress::Phase::kRelationships);
        std::vector<TableReport*> reports;
        for (size_t index : planned_reports) reports.push_back(&outcome.tables[index]);
        CreatePlannedRelationships(context, planned, reports);
      }
      if (watch && watch->cut()) outcome.source_cut = true;
      watch.reset();
      source::SetSourceReadTimeout(source.connection, source.restore_timeout_seconds);
      const Status closed = target.Close();
      if (!closed.ok()) outcome.close_error = closed.message();
      AddDeclinedIndexes(target.declined_indexes(), outcome.tables);
    }
  }

  for (const TableReport& t : outcome.tables) {
    if (t.stopped) outcome.stopped = true;
  }
  if (stop_requested_ && outcome.opened && !exiting_) outcome.stopped = true;

  window.StopTimer1();
  if (exiting_) {
    // The window is closing: nothing more to restore or say.
    outcome.end = JobEnd::kExited;
    window.Flush();
    return outcome;
  }
  RestoreSelection(window, table_count);
  stop_requested_ = false;
  outcome.elapsed = std::chrono::steady_clock::now() - started;
  DecideSuccess(outcome);
  if (!outcome.declined) {
    const OutcomeText text = DescribeOutcome(outcome);
    if (outcome.success && text.details.empty()) {
      window.ShowMessage(text.summary, text.icon, MessageButtons::kOk);
    } else if (text.show) {
      window.ShowReport(text.summary, text.details, text.icon);
    }
  }
  window.Flush();
  return outcome;
}

}  // namespace rowvane::convert
