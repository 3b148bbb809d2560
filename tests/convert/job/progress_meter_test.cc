// The progress meter: percent, pace and time left from a job's records over a timeline the
// test writes, the lines both front ends show, and the number and time formats.
#include "convert/progress_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace rowvane::convert {
namespace {

using Phase = JobProgress::Phase;
using std::chrono::milliseconds;

// A record of table `orders` (estimate 1,000 rows of a job estimated at 2,000) after `ms`
// milliseconds of copying with `rows` rows in.
JobProgress Orders(int64_t ms, int64_t rows, Phase phase = Phase::kCopying) {
  JobProgress p;
  p.phase = phase;
  p.table = "orders";
  p.table_number = 1;
  p.table_count = 2;
  // The table is the job's first, so its rows and time serve for the job as well; only the
  // estimates differ.
  p.table_rows = rows;
  p.table_rows_estimate = 1000;
  p.job_rows = rows;
  p.job_rows_estimate = 2000;
  p.table_elapsed = milliseconds(ms);
  p.job_elapsed = milliseconds(ms);
  return p;
}

TEST(ProgressMeterTest, SteadyCopyGivesPercentPaceAndTimeLeft) {
  ProgressMeter meter;
  // Before the first record there is no table to name, so the line is empty.
  EXPECT_EQ(TableProgressLine(meter), "");
  // 300 of 1,000 rows is 30% and 300 of 2,000 is 15%. At 100 rows/s the table's remaining 700 rows
  // take 7 s and the job's remaining 1,700 take 17 s.
  for (int64_t s = 0; s <= 3; ++s) meter.Update(Orders(s * 1000, s * 100));
  EXPECT_EQ(meter.TablePercent(), 30);
  ASSERT_TRUE(meter.RowsPerSecond().has_value());
  EXPECT_DOUBLE_EQ(*meter.RowsPerSecond(), 100.0);
  EXPECT_EQ(TableProgressLine(meter), "orders: 300 of about 1,000 rows (30%)");
  EXPECT_EQ(PaceLine(meter), "100 rows/s, about 7 s left");
  EXPECT_EQ(JobProgressLine(meter), "All tables: 15% of about 2,000 rows");
  EXPECT_EQ(JobTimeLine(meter), "3 s so far, about 17 s left");
}

TEST(ProgressMeterTest, PaceFollowsTheLatestSecondsAndNeedsOneSecond) {
  ProgressMeter meter;
  meter.Update(Orders(0, 0));
  meter.Update(Orders(500, 50));
  EXPECT_EQ(meter.RowsPerSecond(), std::nullopt);  // half a second says too little
  EXPECT_EQ(PaceLine(meter), "");
  // Fast for five seconds, then ten times slower: the pace follows the slow part.
  for (int64_t s = 1; s <= 5; ++s) meter.Update(Orders(s * 1000, s * 100));
  // From 500 rows at 5 s to 570 at 12 s is 70 rows in 7 s, or 10 a second. The whole run would
  // give 570 / 12 = 47.5, so the early records must no longer count.
  for (int64_t s = 6; s <= 12; ++s) meter.Update(Orders(s * 1000, 500 + (s - 5) * 10));
  ASSERT_TRUE(meter.RowsPerSecond().has_value());
  EXPECT_NEAR(*meter.RowsPerSecond(), 10.0, 0.01);
  // A new table starts its pace afresh.
  JobProgress next = Orders(13000, 0);
  next.table = "items";
  next.table_number = 2;
  // Only the table's clock goes back to zero; the job's stays at 13 s, so this is a new table in
  // the same job.
  next.table_elapsed = milliseconds(0);
  meter.Update(next);
  EXPECT_EQ(meter.RowsPerSecond(), std::nullopt);
}

TEST(ProgressMeterTest, WhatEachMomentOfATableSays) {
  struct Case {
    const char* what;
    JobProgress progress;
    std::string table_line;
    // nullopt means that no percentage can be given, which is not the same as 0.
    std::optional<int> percent;
  };
  JobProgress no_estimate = Orders(2000, 12);
  no_estimate.table_rows_estimate.reset();
  no_estimate.job_rows_estimate.reset();
  JobProgress stopped = Orders(2000, 300);
  stopped.stopped = true;
  // The phase is still kStarting, so the stop came before any row and gets other words than a stop
  // during copying.
  JobProgress created_after_stop = Orders(0, 0, Phase::kStarting);
  created_after_stop.stopped = true;
  // 1,200 rows are past the estimate of 1,000, so both estimate and percentage are dropped. A
  // finished table counts as 100% even with 998 rows.
  const Case cases[] = {
      {"created", Orders(0, 0, Phase::kStarting), "orders: creating the table", 0},
      {"past a low estimate", Orders(2000, 1200), "orders: 1,200 rows", std::nullopt},
      {"no estimate", no_estimate, "orders: 12 rows", std::nullopt},
      {"one row",
       [] {
         // The lambda is called on the spot, so the record can lose its estimate inside the
         // initializer.
         JobProgress p = Orders(10, 1);
         p.table_rows_estimate.reset();
         return p;
       }(),
       "orders: 1 row", std::nullopt},
      {"indexes", Orders(3000, 1000, Phase::kWritingIndexes), "orders: 1,000 rows, writing indexes",
       100},
      {"done", Orders(3000, 998, Phase::kTableDone), "orders: 998 rows, done", 100},
      {"stopped", stopped, "orders: stopped after 300 rows", 30},
      {"created after a stop", created_after_stop, "orders: created without its rows", 0},
      {"relationships", Orders(4000, 1000, Phase::kRelationships),
       "Adding relationships between the tables", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressMeter meter;
    meter.Update(c.progress);
    EXPECT_EQ(TableProgressLine(meter), c.table_line);
    // The relationships phase belongs to no single table, so its percentage is not compared.
    if (c.progress.phase != Phase::kRelationships) {
      EXPECT_EQ(meter.TablePercent(), c.percent);
    }
    EXPECT_EQ(meter.TableTimeLeft(), std::nullopt);  // one record gives no pace
  }
  ProgressMeter unknown;
  unknown.Update(no_estimate);
  EXPECT_EQ(JobProgressLine(unknown), "All tables: 12 rows");
  EXPECT_EQ(JobTimeLine(unknown), "2 s so far");
}

TEST(ProgressMeterTest, ANewJobStartsAfresh) {
  ProgressMeter meter;
  for (int64_t s = 0; s <= 3; ++s) meter.Update(Orders(s * 1000, s * 100));
  meter.Update(Orders(100, 10));  // the job's time went back: another job
  // The records of the earlier job are gone and one record alone gives no pace.
  EXPECT_EQ(meter.RowsPerSecond(), std::nullopt);
  EXPECT_EQ(meter.last().table_rows, 10);
}

TEST(ProgressFormatTest, CountsDurationsAndRates) {
  EXPECT_EQ(FormatCount(0), "0");
  EXPECT_EQ(FormatCount(999), "999");
  EXPECT_EQ(FormatCount(1000), "1,000");
  EXPECT_EQ(FormatCount(1234567), "1,234,567");
  EXPECT_EQ(FormatCount(-1234), "-1,234");
  // INT64_MIN has no positive counterpart in int64_t, so simply negating it would overflow.
  EXPECT_EQ(FormatCount(INT64_MIN), "-9,223,372,036,854,775,808");
  // Durations are cut, not rounded (59.9 gives 59 s), and negative ones become 0 s. From an hour
  // on the seconds are dropped: 7620 is 2 x 3600 + 420, so 2 h 07 min. Hours run past 24 without
  // turning into days.
  const struct {
    double seconds;
    const char* text;
  } spans[] = {{-3, "0 s"},          {0.9, "0 s"},         {59.9, "59 s"},
               {60, "1 min 00 s"},   {185, "3 min 05 s"},  {3599, "59 min 59 s"},
               {3600, "1 h 00 min"}, {7620, "2 h 07 min"}, {90000, "25 h 00 min"}};
  for (const auto& span : spans) EXPECT_EQ(FormatDuration(Seconds(span.seconds)), span.text);
  // Rates are rounded, unlike durations: 8199.6 becomes 8,200.
  EXPECT_EQ(FormatRate(8199.6), "8,200 rows/s");
  EXPECT_EQ(RowsAgainstEstimate(5, 4), "5 rows");
  EXPECT_EQ(RowsAgainstEstimate(5, 0), "5 rows");
  // With an estimate the noun follows the estimate, so one row still reads "rows".
  EXPECT_EQ(RowsAgainstEstimate(1, 40000), "1 of about 40,000 rows");
}

}  // namespace
}  // namespace rowvane::convert
