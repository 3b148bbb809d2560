// One run of the conversion, from a press of Convert to the closing report: the checks, the
// creation of the destination file, the table loop with its progress, and the restore of the
// window. Runs on a worker thread of its own and reaches the window only through JobWindow.
#ifndef ROWVANE_CONVERT_CONVERSION_JOB_H_
#define ROWVANE_CONVERT_CONVERSION_JOB_H_

#include <mysql.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/job_window.h"
#include "convert/outcome_report.h"
#include "convert/schema_mode.h"
#include "convert/source_watch.h"
#include "convert/table_stages.h"
#include "source/source_connection.h"

namespace rowvane::convert {

// What the job reads besides the window.
struct JobSource {
  MYSQL* connection = nullptr;  // not owned; its current database is the one converted
  // The table name of entry i of the window's table list (the listing's slot i).
  std::function<std::string(int)> table_name;
  // Views the front end leaves unchecked by default, and how to include them; the job's report
  // names them.
  std::vector<std::string> views_skipped;
  std::string views_hint;
  // A second connection with the same login, used only to end the running query when a stop
  // comes; null when there is none (a stop then cuts a read that outlasts the grace period).
  MYSQL* control = nullptr;
  // How long a read from the server may wait while converting; the connection gets this for
  // the job and `restore_timeout_seconds` again afterwards.
  unsigned int read_timeout_seconds = source::kRowReadTimeoutSeconds;
  unsigned int restore_timeout_seconds = source::kListingTimeoutSeconds;
  // The schema the destination gets; the outcome names it.
  SchemaMode schema = SchemaMode::kClassic;
};

struct JobOptions {
  TableStages* stages = nullptr;  // null: the real stages
  // Captions closer together than this are held back (the last one is always shown).
  std::chrono::milliseconds caption_interval{50};
  // How long a read may go on after a stop before its connection is cut.
  std::chrono::milliseconds stop_grace = kStopGrace;
};

// At most one job runs at a time per ConversionJob object. Start, IsRunning, RequestStop,
// RequestExit, WaitFor and Wait may be called from any thread; the window given to Start must
// stay alive, and keep serving its operations, until the worker has ended. While waiting on a
// thread that serves the window's operations, use WaitFor in a loop that keeps serving them.
class ConversionJob {
 public:
  explicit ConversionJob(JobOptions options = {});
  ~ConversionJob();  // asks a running job to exit and waits for it
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Starts the job on a new worker thread, unless one is running: then nothing happens and
  // false is returned. A worker that has finished is released first.
  bool Start(JobWindow& window, JobSource source);
  bool IsRunning() const;

  // The Stop button: the row copy stops at the next row, and the table's query is ended on the
  // server; every later table is still created and the job ends with its usual report. A read
  // blocked on a silent server is cut after the stop grace; the source connection is then lost
  // and no later table is created. Cleared by the job at its start and its end.
  void RequestStop();

  // The program is closing: the worker finishes the statement it is in, converts no further
  // table, closes the destination, shows nothing, skips the restore of the window and ends.
  void RequestExit();

  // Waits up to `timeout` for the worker to end; true when no job is running.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Waits for the worker to end, releases it and returns the outcome of the last job.
  JobOutcome Wait();

  // Runs the job on the calling thread (the command-line converter and tests use this).
  JobOutcome Run(JobWindow& window, const JobSource& source);

  // The stop request the stages see.
  const std::atomic<bool>& stop_requested() const { return stop_requested_; }

 private:
  // The table loop of a job whose destination was created: opens it, plans, creates, copies and
  // finishes every checked table, adds the relationships and closes the file. Any failure
  // nothing else reports ends it as outcome->failure, with the file closed.
  void ConvertTables(JobWindow& window, const JobSource& source, const std::string& path,
                     int checked, JobOutcome* outcome);

  TableStages& stages_;
  const std::chrono::milliseconds caption_interval_;
  const std::chrono::milliseconds stop_grace_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> exiting_{false};

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;  // guarded by mutex_
  JobOutcome outcome_;    // guarded by mutex_
  std::thread worker_;
};

// The status line after `converted` of `total` tables: "1 of 3 Table(s) are converted.".
std::string ConvertedStatusText(int converted, const std::string& total);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_CONVERSION_JOB_H_
