// Percent, pace and time left from the job's progress records, and the words that show them.
#include "convert/progress_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rowvane::convert {
namespace {

// The pace is measured over this much of the latest copying: long enough to smooth the
// batches rows arrive in, short enough to follow a table whose rows grow wider.
constexpr Seconds kPaceWindow{5.0};
// Samples closer together than this give no pace, because one batch over a tiny span would look
// like a huge rate. JobTimeLeft asks the same of the job's elapsed time.
constexpr Seconds kLeastPaceSpan{1.0};

Seconds ToSeconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<Seconds>(d);
}

std::optional<int> PercentOf(int64_t rows, std::optional<int64_t> estimate) {
  // The estimate may be too low, so once the rows reach it no percent is given rather than 100 or
  // more. This also rules out a division by zero.
  if (!estimate || *estimate <= 0 || rows >= *estimate || rows < 0) return std::nullopt;
  // Multiplying first keeps the fraction from vanishing: 1 of 3 rows is 100 / 3 = 33. Rounding
  // down means the result never passes 99.
  return static_cast<int>(rows * 100 / *estimate);
}

std::string Rows(int64_t rows) { return FormatCount(rows) + (rows == 1 ? " row" : " rows"); }

// "about 5 s left": a time left is never shown shorter than it may be.
std::string Left(Seconds left) {
  // FormatDuration drops fractions, so the time is rounded up first: 4.2 seconds shows as 5.
  return "about " + FormatDuration(Seconds(std::ceil(left.count()))) + " left";
}

}  // namespace

void ProgressMeter::Update(const JobProgress& progress) {
  // A job clock that went back means the records belong to another job, so everything kept from
  // the last one is dropped.
  if (started_ && progress.job_elapsed < last_.job_elapsed) {
    *this = ProgressMeter();
  }
  // Samples are only comparable within one table, as the row count starts again with the next.
  if (!started_ || progress.table_number != last_.table_number || progress.table != last_.table) {
    table_samples_.clear();
  }
  started_ = true;
  last_ = progress;
  // Only copying adds samples, so time spent creating a table or writing its indexes does not
  // lower the pace. The record itself is already stored.
  if (progress.phase != JobProgress::Phase::kCopying || progress.stopped) return;
  const Sample sample{ToSeconds(progress.table_elapsed), progress.table_rows};
  // Samples must stay in time order, or the span in RowsPerSecond could be negative.
  if (!table_samples_.empty() && sample.at < table_samples_.back().at) table_samples_.clear();
  table_samples_.push_back(sample);
  // Keep the window, and the one sample just before it as its start.
  while (table_samples_.size() > 2 && sample.at - table_samples_[1].at >= kPaceWindow) {
    // With samples at 0, 2, 6 and 7 s, the one at 0 goes because 7 - 2 reaches 5 s; the one at 2
    // stays, because 7 - 6 does not. At least two samples remain to measure between.
    table_samples_.pop_front();
  }
}

// The pace is the slope from the oldest kept sample to the newest: 1000 rows at 2 s and 6000 at 7
// s give 1000 rows per second. It is zero when no rows arrived in that span.
std::optional<double> ProgressMeter::RowsPerSecond() const {
  if (table_samples_.size() < 2) return std::nullopt;
  const Sample& first = table_samples_.front();
  const Sample& last = table_samples_.back();
  const Seconds span = last.at - first.at;
  if (span < kLeastPaceSpan) return std::nullopt;
  return static_cast<double>(last.rows - first.rows) / span.count();
}

std::optional<int> ProgressMeter::TablePercent() const {
  if (!started_) return std::nullopt;
  using Phase = JobProgress::Phase;
  const bool rows_in = last_.phase == Phase::kWritingIndexes || last_.phase == Phase::kTableDone;
  // Once the rows are in, the table counts as full whatever the estimate said, so 900 rows against
  // an estimate of 1000 still give 100.
  if (rows_in && !last_.stopped && last_.table_rows_estimate) return 100;
  return PercentOf(last_.table_rows, last_.table_rows_estimate);
}

std::optional<int> ProgressMeter::JobPercent() const {
  if (!started_) return std::nullopt;
  return PercentOf(last_.job_rows, last_.job_rows_estimate);
}

std::optional<Seconds> ProgressMeter::TableTimeLeft() const {
  // A percent exists while copying only if there is an estimate above the row count, so the
  // estimate can be read below and the time left is positive.
  if (!started_ || last_.phase != JobProgress::Phase::kCopying || last_.stopped ||
      !TablePercent()) {
    return std::nullopt;
  }
  const std::optional<double> pace = RowsPerSecond();
  // A stalled copy has a pace of zero, which would make the division meaningless.
  if (!pace || *pace <= 0) return std::nullopt;
  return Seconds(static_cast<double>(*last_.table_rows_estimate - last_.table_rows) / *pace);
}

std::optional<Seconds> ProgressMeter::JobTimeLeft() const {
  if (!JobPercent() || last_.stopped) return std::nullopt;
  // The job's own average pace: it counts what rows alone do not, such as writing indexes and
  // creating the tables, which the rest of the job will spend time on too.
  const Seconds spent = ToSeconds(last_.job_elapsed);
  if (spent < kLeastPaceSpan || last_.job_rows <= 0) return std::nullopt;
  const double pace = static_cast<double>(last_.job_rows) / spent.count();
  // 300 of 1200 rows in 60 s is 5 rows per second, so the other 900 need 180 s.
  return Seconds(static_cast<double>(*last_.job_rows_estimate - last_.job_rows) / pace);
}

std::string FormatCount(int64_t count) {
  const bool negative = count < 0;
  // The magnitude as unsigned, which also holds the most negative count.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes wherever a multiple of three digits remains: 1234567 gets them before indexes 1
    // and 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

// Fractions are dropped and a negative span counts as zero. 125 s gives "2 min 05 s", and 3725 s
// gives "1 h 02 min" without its seconds.
std::string FormatDuration(Seconds span) {
  const int64_t total = span.count() <= 0 ? 0 : static_cast<int64_t>(span.count());
  char buffer[48];
  if (total < 60) {
    std::snprintf(buffer, sizeof buffer, "%lld s", static_cast<long long>(total));
  } else if (total < 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld min %02lld s", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld h %02lld min", static_cast<long long>(total / 3600),
                  static_cast<long long>(total % 3600 / 60));
  }
  return buffer;
}

std::string FormatRate(double rows_per_second) {
  return FormatCount(static_cast<int64_t>(std::llround(std::max(0.0, rows_per_second)))) +
         " rows/s";
}

std::string RowsAgainstEstimate(int64_t rows, std::optional<int64_t> estimate) {
  // A count that has reached the estimate is shown alone, since "of about" a smaller number would
  // make no sense.
  if (estimate && *estimate > 0 && rows < *estimate) {
    return FormatCount(rows) + " of about " + Rows(*estimate);
  }
  return Rows(rows);
}

std::string TableProgressLine(const ProgressMeter& meter) {
  if (!meter.started()) return "";
  const JobProgress& p = meter.last();
  using Phase = JobProgress::Phase;
  // This phase belongs to the whole job, so it is tested before the table's name and the stop are
  // considered.
  if (p.phase == Phase::kRelationships) return "Adding relationships between the tables";
  const std::string name = p.table + ": ";
  if (p.stopped) {
    // After a stop the later tables are still created, without their rows.
    return p.table_rows == 0 && p.phase != Phase::kCopying
               ? name + "created without its rows"
               : name + "stopped after " + Rows(p.table_rows);
  }
  switch (p.phase) {
    case Phase::kStarting:
      return name + "creating the table";
    case Phase::kCopying: {
      std::string line = name + RowsAgainstEstimate(p.table_rows, p.table_rows_estimate);
      if (const std::optional<int> percent = meter.TablePercent()) {
        line += " (" + std::to_string(*percent) + "%)";
      }
      return line;
    }
    case Phase::kWritingIndexes:
      return name + Rows(p.table_rows) + ", writing indexes";
    case Phase::kTableDone:
      return name + Rows(p.table_rows) + ", done";
    case Phase::kRelationships:
      break;
  }
  return name;
}

std::string PaceLine(const ProgressMeter& meter) {
  if (!meter.started() || meter.last().phase != JobProgress::Phase::kCopying ||
      meter.last().stopped) {
    return "";
  }
  const std::optional<double> pace = meter.RowsPerSecond();
  // No pace leaves the line empty, while a pace without a time left is still shown alone.
  if (!pace) return "";
  std::string line = FormatRate(*pace);
  if (const std::optional<Seconds> left = meter.TableTimeLeft()) line += ", " + Left(*left);
  return line;
}

std::string JobProgressLine(const ProgressMeter& meter) {
  if (!meter.started()) return "";
  const JobProgress& p = meter.last();
  if (const std::optional<int> percent = meter.JobPercent()) {
    // JobPercent gives a value only when the job has an estimate, so reading it here is sound.
    return "All tables: " + std::to_string(*percent) + "% of about " + Rows(*p.job_rows_estimate);
  }
  return "All tables: " + Rows(p.job_rows);
}

std::string JobTimeLine(const ProgressMeter& meter) {
  if (!meter.started()) return "";
  std::string line = FormatDuration(ToSeconds(meter.last().job_elapsed)) + " so far";
  if (const std::optional<Seconds> left = meter.JobTimeLeft()) line += ", " + Left(*left);
  return line;
}

}  // namespace rowvane::convert
