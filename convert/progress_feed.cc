// Progress records of the job and the server's row estimates they are measured against.
#include "convert/progress_feed.h"

#include <cstdlib>

#include "source/source_connection.h"

namespace rowvane::convert {

// Reads and sums the server's row estimates, and keeps the one progress record that goes to the
// window after each change. StartTable moves the previous table's rows into a running total, Rows
// replaces the current table's count, and Send works out the job's rows and the elapsed times just
// before it hands the record over.
std::map<std::string, int64_t> ReadRowEstimates(MYSQL* connection) {
  std::map<std::string, int64_t> estimates;
  if (connection == nullptr) return estimates;
  // TABLE_ROWS is the storage engine's estimate (exact for MyISAM, a guess for InnoDB); views
  // have none.
  static constexpr char kQuery[] =
      "SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_ROWS IS NOT NULL";
  if (mysql_real_query(connection, kQuery, sizeof kQuery - 1) != 0) return estimates;
  source::SourceResult result(mysql_store_result(connection));
  if (!result) return estimates;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    if (row[0] == nullptr || row[1] == nullptr) continue;
    estimates[std::string(row[0], lengths[0])] = std::strtoll(row[1], nullptr, 10);
  }
  return estimates;
}

std::optional<int64_t> SumOfEstimates(const std::map<std::string, int64_t>& estimates,
                                      const std::vector<std::string>& tables) {
  int64_t sum = 0;
  for (const std::string& table : tables) {
    const auto found = estimates.find(table);
    // A sum that skipped a table would be too low and make the job look further along than it is.
    if (found == estimates.end()) return std::nullopt;
    sum += found->second;
  }
  return sum;
}

ProgressFeed::ProgressFeed(JobWindow& window, int table_count,
                           std::optional<int64_t> job_rows_estimate)
    : window_(window), job_started_(Clock::now()), table_started_(job_started_) {
  progress_.table_count = table_count;
  progress_.job_rows_estimate = job_rows_estimate;
}

void ProgressFeed::StartTable(const std::string& table, std::optional<int64_t> rows_estimate) {
  // This must come before table_rows is reset. After tables of 100 and 50 rows the total is 150,
  // and Rows(20) then makes job_rows 170.
  rows_before_table_ += progress_.table_rows;
  table_started_ = Clock::now();
  progress_.table = table;
  ++progress_.table_number;
  progress_.table_rows = 0;
  progress_.table_rows_estimate = rows_estimate;
  progress_.phase = JobProgress::Phase::kStarting;
  Send();
}

void ProgressFeed::Rows(int64_t table_rows) {
  progress_.table_rows = table_rows;
  // Only kStarting moves on to kCopying, so a count reported during a later phase leaves that
  // phase as it is.
  if (progress_.phase == JobProgress::Phase::kStarting) {
    progress_.phase = JobProgress::Phase::kCopying;
  }
  Send();
}

void ProgressFeed::SetPhase(JobProgress::Phase phase) {
  progress_.phase = phase;
  Send();
}

void ProgressFeed::Stopped() {
  // A repeated call sends nothing. The flag stays set for tables started afterwards.
  if (progress_.stopped) return;
  progress_.stopped = true;
  Send();
}

void ProgressFeed::Send() {
  // One clock reading serves both times, so they agree within a record.
  const Clock::time_point now = Clock::now();
  progress_.table_elapsed = now - table_started_;
  progress_.job_elapsed = now - job_started_;
  progress_.job_rows = rows_before_table_ + progress_.table_rows;
  window_.ShowProgress(progress_);
}

}  // namespace rowvane::convert
