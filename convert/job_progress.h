// What the job tells its window about its progress beyond the caption: which table, how many rows
// of the server's estimate have arrived, and what the job is doing now. Plain data; the window
// decides how to show it (bars, percent, rate, time left).
#ifndef ROWVANE_CONVERT_JOB_PROGRESS_H_
#define ROWVANE_CONVERT_JOB_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace rowvane::convert {

struct JobProgress {
  enum class Phase {
    kStarting,        // the table is being created; no row yet
    kCopying,         // rows are arriving
    kWritingIndexes,  // the rows are in; the table's indexes are being written
    kTableDone,       // the table is finished (or stopped: `stopped` says so)
    kRelationships,   // every table is filled; relationships are being added
  };
  Phase phase = Phase::kStarting;
  std::string table;      // the source name of the current table
  int table_number = 0;   // 1-based among the checked tables
  int table_count = 0;    // the checked tables
  // Rows of the current table that have arrived in the file, and the server's estimate of the
  // table's rows (an estimate: the real count may differ either way; nullopt when unknown).
  int64_t table_rows = 0;
  std::optional<int64_t> table_rows_estimate;
  // The same over the whole job: the rows of every table so far, and the sum of the estimates
  // of the checked tables (nullopt when one is unknown).
  int64_t job_rows = 0;
  std::optional<int64_t> job_rows_estimate;
  std::chrono::steady_clock::duration table_elapsed{};
  std::chrono::steady_clock::duration job_elapsed{};
  bool stopped = false;  // a stop was honoured; the counts are what arrived
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_JOB_PROGRESS_H_
