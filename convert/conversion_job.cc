// The conversion job: checks, creation of the destination, the table loop, the end of the job.
#include "convert/conversion_job.h"

#include <errmsg.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "convert/job_destination.h"
#include "convert/job_window_guard.h"
#include "convert/schema_mapping.h"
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

constexpr char kSourceLostText[] =
    "the connection to the server was lost before this table, so it could not be read";

// True when the connection's last statement failed because the connection itself is gone.
bool SourceLost(MYSQL* connection) {
  if (connection == nullptr) return false;
  const unsigned int error = mysql_errno(connection);
  return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST;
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
    JobOutcome outcome;
    // An unexpected failure ends the job, never the process.
    try {
      outcome = Run(window, source);
    } catch (const std::exception& error) {
      outcome.failure = error.what();
    } catch (...) {
      outcome.failure = "an unexpected error";
    }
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

  const int table_count = window.TableCount();
  int checked = 0;
  for (int i = 0; i < table_count; ++i) {
    if (window.IsTableChecked(i)) ++checked;
  }
  outcome.checked_count = checked;
  outcome.schema = source.schema;
  outcome.views_skipped = source.views_skipped;
  outcome.views_hint = source.views_hint;
  window.SetControlText(JobControl::kStatusText, ConvertedStatusText(0, std::to_string(checked)));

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
    ConvertTables(window, source, path, checked, &outcome);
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

void ConversionJob::ConvertTables(JobWindow& window, const JobSource& source,
                                  const std::string& path, int checked, JobOutcome* outcome) {
  // The mode picks the mapping, once; everything after runs the plans it makes.
  const SchemaMapping& mapping = MappingFor(source.schema);
  target::TargetDatabase target;
  const Status opened = target.Open(path, /*room_for_properties=*/mapping.SetsProperties());
  outcome->opened = opened.ok();
  if (!opened.ok()) {
    // Every statement would fail; reading the whole source for nothing helps no one.
    outcome->open_error = opened.message();
    outcome->end = JobEnd::kNotOpened;
    return;
  }
  // The source server enforced the keys the tables are created with.
  target.SetUniqueChecksDeferred(true);
  TargetSink sink(target);
  source::SetSourceReadTimeout(source.connection, source.read_timeout_seconds);
  std::optional<SourceWatch> watch;
  if (source.connection != nullptr) {
    watch.emplace(source.connection, source.control, stop_requested_, stop_grace_);
  }
  StageContext context{window, source.connection, sink, stop_requested_,
                       watch ? &*watch : nullptr, nullptr};
  const std::string total = std::to_string(checked);
  const int table_count = window.TableCount();
  try {
    std::vector<std::string> names;
    for (int i = 0; i < table_count; ++i) {
      if (window.IsTableChecked(i)) names.push_back(source.table_name(i));
    }
    // Every checked table is planned before the first is created: names are kept apart across
    // the file, and a foreign key's column may take the type of a column in another table.
    std::vector<std::optional<TablePlan>> plans = stages_.PlanTables(context, mapping, names);
    std::optional<int64_t> job_rows_estimate = 0;
    for (const std::optional<TablePlan>& plan : plans) {
      if (plan && plan->row_estimate && job_rows_estimate) {
        *job_rows_estimate += *plan->row_estimate;
      } else {
        job_rows_estimate.reset();
      }
    }
    ProgressTracker progress(window, checked, job_rows_estimate);
    context.progress = &progress;
    std::vector<const TablePlan*> created_plans;  // the plans of the tables created
    std::vector<TableReport*> created_reports;
    outcome->tables.reserve(plans.size());
    int converted = 0;
    size_t plan_index = 0;
    bool source_lost = false;  // a read lost the connection to the server
    for (int i = 0; i < table_count; ++i) {
      if (exiting_) {
        outcome->end = JobEnd::kExited;
        break;
      }
      if (watch && watch->cut()) {
        // The connection was cut to honour the stop: no later table can be read.
        outcome->source_cut = true;
        break;
      }
      if (!window.IsTableChecked(i)) continue;
      std::optional<TablePlan>& plan = plans[plan_index++];
      TableReport& report = outcome->tables.emplace_back();
      report.table_name = source.table_name(i);
      if (source_lost) {
        // No later table can be read; none is created empty as if it had no rows.
        report.described = true;
        report.create_error = kSourceLostText;
        continue;
      }
      if (!plan.has_value()) {
        window.StopTimer1();
        window.ShowMessage(report.table_name + " table is not in expected format.",
                           MessageIcon::kNone, MessageButtons::kOk);
        report.described = false;
        continue;
      }
      ++converted;
      progress.StartTable(report.table_name, static_cast<int>(plan_index), plan->row_estimate);
      stages_.CreateTable(context, *plan, &report);
      window.SetCaption("Converting Table: [" + report.table_name + "] 0 rows converted...");
      stages_.CopyTableRows(context, *plan, &report);
      if (!report.unexpected_failure.empty()) {
        // Whatever broke may have broken more than this table: the job ends here, as for a
        // failure on this thread, and the file is closed with what arrived.
        outcome->failure = report.table_name + ": " + report.unexpected_failure;
        break;
      }
      source_lost = report.read_failed && SourceLost(source.connection);
      // The table's indexes go to the file now, not at the close: a conversion cut off later
      // (killed, a full disk) leaves every finished table complete.
      progress.SetPhase(JobProgress::Phase::kWritingIndexes);
      stages_.FinishTable(context, *plan, &report);
      if (report.stopped) progress.SetStopped();
      progress.SetPhase(JobProgress::Phase::kTableDone);
      if (report.created) {
        created_plans.push_back(&*plan);
        created_reports.push_back(&report);
      }
      // A table whose rows a stop cut short is not converted: the count and the bar say only
      // what arrived whole, as for a table that could not be described.
      if (report.stopped) {
        --converted;
      } else {
        window.StepProgress(JobControl::kTablesBar);
      }
      window.SetControlText(JobControl::kStatusText, ConvertedStatusText(converted, total));
    }
    // Relationships join filled tables: each checks its rows once, and none refuses a row of a
    // table copied before the table it refers to.
    if (!exiting_ && outcome->failure.empty() &&
        std::any_of(created_plans.begin(), created_plans.end(),
                    [](const TablePlan* p) { return !p->relationships.empty(); })) {
      progress.SetPhase(JobProgress::Phase::kRelationships);
      std::vector<TablePlan> all;
      for (const TablePlan* plan : created_plans) all.push_back(*plan);
      stages_.CreateRelationships(context, all, created_reports);
    }
    if (watch && watch->cut()) outcome->source_cut = true;
    watch.reset();
    source::SetSourceReadTimeout(source.connection, source.restore_timeout_seconds);
    const Status closed = target.Close();
    if (!closed.ok()) outcome->close_error = closed.message();
    NoteDeclinedIndexes(target.declined_indexes(), created_plans, created_reports);
  } catch (const std::exception& error) {
    outcome->failure = error.what();
  } catch (...) {
    outcome->failure = "an unexpected error";
  }
  if (!outcome->failure.empty()) {
    // The tables done so far stay in the file; the session is closed so the file is whole.
    watch.reset();
    source::SetSourceReadTimeout(source.connection, source.restore_timeout_seconds);
    const Status closed = target.Close();
    if (!closed.ok()) outcome->close_error = closed.message();
  }
}

}  // namespace rowvane::convert
