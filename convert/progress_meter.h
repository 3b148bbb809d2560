// Turns the job's progress records into what a person watching wants to know: how far the table
// and the whole job are, how fast rows arrive and about how long is left. Shared by the wizard
// and the command line, so both say the same thing; plain text, no display.
#ifndef ROWVANE_CONVERT_PROGRESS_METER_H_
#define ROWVANE_CONVERT_PROGRESS_METER_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "convert/job_progress.h"

namespace rowvane::convert {

using Seconds = std::chrono::duration<double>;

// Follows the records of one job. Time is taken from the records themselves (their elapsed
// fields), never from a clock, so the figures depend only on what the job reported.
class ProgressMeter {
 public:
  // Takes the job's latest record; records of one job arrive in order. A record of a new job
  // (a job elapsed time that went back) starts afresh.
  void Update(const JobProgress& progress);

  bool started() const { return started_; }
  const JobProgress& last() const { return last_; }

  // Rows per second of the current table over its last few seconds of copying; none until a
  // second of copying has been seen.
  std::optional<double> RowsPerSecond() const;
  // Percent of the server's estimate: none when there is no estimate, or once the rows have
  // reached it while the copy goes on (the estimate was low, so nothing can be said).
  std::optional<int> TablePercent() const;
  std::optional<int> JobPercent() const;
  // Time left, from the rows still expected and the current pace; none when either is unknown.
  std::optional<Seconds> TableTimeLeft() const;
  std::optional<Seconds> JobTimeLeft() const;

 private:
  struct Sample {
    Seconds at;
    int64_t rows;
  };

  bool started_ = false;
  JobProgress last_;
  std::deque<Sample> table_samples_;  // the current table's copying, oldest first
};

// "12,345".
std::string FormatCount(int64_t count);
// A span of time in words a person reads at a glance: "0 s", "42 s", "3 min 05 s",
// "2 h 07 min". Fractions of a second are dropped.
std::string FormatDuration(Seconds span);
// "8,200 rows/s".
std::string FormatRate(double rows_per_second);
// The rows of a table or job against an estimate: "12,345 of about 50,000 rows" while below it,
// else "12,345 rows"; "1 row" for one.
std::string RowsAgainstEstimate(int64_t rows, std::optional<int64_t> estimate);

// One line on the current table for a progress display: its name and what it is doing
// ("orders: 12,345 of about 50,000 rows (25%)", "orders: 50,000 rows, writing indexes",
// "orders: stopped after 12,345 rows"; after a stop, a later table is "created without its
// rows").
std::string TableProgressLine(const ProgressMeter& meter);
// The pace and time left of the table ("8,200 rows/s, about 5 s left"); empty when nothing can
// be said yet.
std::string PaceLine(const ProgressMeter& meter);
// The whole job's rows: "All tables: 37% of about 120,000 rows", or without an estimate
// "All tables: 45,000 rows".
std::string JobProgressLine(const ProgressMeter& meter);
// The whole job's time: "12 s so far, about 9 s left" (without the estimate: "12 s so far").
std::string JobTimeLine(const ProgressMeter& meter);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_PROGRESS_METER_H_
