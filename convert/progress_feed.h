// The job's side of progress: builds the records the window shows (which table, how many rows of
// the server's estimate, what the job is doing, how long it has taken) and hands each to the
// window as it changes. The job names the tables and phases; the copy reports its rows.
#ifndef ROWVANE_CONVERT_PROGRESS_FEED_H_
#define ROWVANE_CONVERT_PROGRESS_FEED_H_

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/job_progress.h"
#include "convert/job_window.h"

namespace rowvane::convert {

// The server's estimate of the rows of every table of the connection's current database, by
// name; a table the server gives no estimate for (a view) is missing. Empty when the server
// could not be asked. Thread: the one that uses the connection.
std::map<std::string, int64_t> ReadRowEstimates(MYSQL* connection);

// The sum of the estimates of `tables`, or none when one of them has no estimate.
std::optional<int64_t> SumOfEstimates(const std::map<std::string, int64_t>& estimates,
                                      const std::vector<std::string>& tables);

// Used by the job's worker thread only; `window` must outlive it.
class ProgressFeed {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressFeed(JobWindow& window, int table_count, std::optional<int64_t> job_rows_estimate);

  // The next checked table begins (it is being created); its estimate, if the server gave one.
  void StartTable(const std::string& table, std::optional<int64_t> rows_estimate);
  // Rows of the current table now in the file.
  void Rows(int64_t table_rows);
  // The job moves on to `phase` for the current table (or, for kRelationships, the job).
  void SetPhase(JobProgress::Phase phase);
  // A stop was honoured: the counts stay what arrived.
  void Stopped();

  const JobProgress& progress() const { return progress_; }

 private:
  void Send();

  JobWindow& window_;
  JobProgress progress_;
  Clock::time_point job_started_;
  Clock::time_point table_started_;
  int64_t rows_before_table_ = 0;  // rows of the tables before the current one
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_PROGRESS_FEED_H_
