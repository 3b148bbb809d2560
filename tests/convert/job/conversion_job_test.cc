// The conversion job against a fake window and fake stages, with the real engine creating and
// opening the destination: checks, the destination probe, the overwrite question, the table
// loop's progress, stop, exit, a second start, and the restore after every end.
#include "convert/conversion_job.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "target/target_database.h"
#include "tests/convert/job/fake_job_window.h"

namespace rowvane::convert {
namespace {

namespace fs = std::filesystem;
using testing::FakeJobWindow;
using ::testing::ElementsAre;

constexpr char kInUse[] =
    "Either specified source file is opened or file is in use with another application.\n"
    "Please close all other applications and opened files and try again.";
constexpr char kOverwrite[] = "Are you sure you want to overwrite?";
constexpr char kCompleted[] = "MySQL to MS Access conversion completed successfully.";

// Stages that plan, create and fill tables by a script, without a server.
class FakeStages : public TableStages {
 public:
  std::set<std::string> undescribable;
  std::map<std::string, int64_t> rows;           // rows per table (default 3)
  std::function<void(const std::string&)> on_copy;  // runs inside CopyTableRows, before rows
  std::vector<std::string> calls;

  std::vector<std::optional<TablePlan>> PlanTables(StageContext&, const SchemaMapping&,
                                                   const std::vector<std::string>& tables) override {
    std::vector<std::optional<TablePlan>> plans;
    for (const std::string& table : tables) {
      calls.push_back("plan " + table);
      if (undescribable.count(table) != 0) {
        plans.emplace_back();
        continue;
      }
      TablePlan plan;
      plan.source_name = plan.access_name = table;
      plan.row_estimate = rows.count(table) ? rows[table] : 3;
      plans.push_back(std::move(plan));
    }
    return plans;
  }
  void CreateTable(StageContext& context, TablePlan& plan, TableReport* report) override {
    calls.push_back("create " + plan.source_name);
    report->described = true;
    const Status status = context.sink.Execute("CREATE TABLE `" + plan.access_name + "` (`id` LONG)");
    report->created = status.ok();
    report->create_error = status.message();
  }
  void CopyTableRows(StageContext& context, TablePlan& plan, TableReport* report) override {
    const std::string& table = plan.source_name;
    calls.push_back("rows " + table);
    context.window.StartTimer1();
    if (on_copy) on_copy(table);
    const int64_t count = rows.count(table) ? rows[table] : 3;
    for (int64_t i = 0; i < count; ++i) {
      ++report->rows_read;
      if (context.stop_requested.load()) {
        report->stopped = true;
        return;
      }
      ++report->rows_inserted;
      context.window.SetCaption("Converting Table: [" + table + "] " + std::to_string(i + 1) +
                                " rows converted...");
      if (context.progress != nullptr) context.progress->SetRows(i + 1);
    }
  }
};

class ConversionJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rowvane-job-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "shop.mdb").string();
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  JobSource Source(std::vector<std::string> names) {
    return JobSource{nullptr, [names](int i) { return names.at(i); }, {}, {}};
  }
  JobOutcome Run(FakeJobWindow& window, std::vector<std::string> names) {
    ConversionJob job({&stages_, std::chrono::milliseconds(0)});
    return job.Run(window, Source(std::move(names)));
  }

  // The selection page after the restore: every table and Select All unchecked, the caption
  // back, progress hidden, inputs enabled, Convert and Back back in place.
  static void ExpectRestored(const FakeJobWindow& window) {
    EXPECT_FALSE(window.AnyChecked());
    EXPECT_GE(window.select_all_unchecked, 1);
    EXPECT_EQ(window.caption_, "Rowvane");
    EXPECT_FALSE(window.timer_running);
    for (JobControl c : {JobControl::kBusyBar, JobControl::kTablesBar, JobControl::kWaitText,
                         JobControl::kStop, JobControl::kStatusText, JobControl::kConvertGreyed}) {
      EXPECT_FALSE(window.Shown(c)) << static_cast<int>(c);
    }
    EXPECT_TRUE(window.Shown(JobControl::kConvert));
    EXPECT_TRUE(window.Shown(JobControl::kBack));
    for (JobControl c : {JobControl::kDatabaseList, JobControl::kTableList, JobControl::kSelectAll,
                         JobControl::kDestination, JobControl::kBrowse}) {
      EXPECT_TRUE(window.Enabled(c)) << static_cast<int>(c);
    }
  }

  // An early end: the message only, and the window exactly as the user left it.
  static void ExpectUntouched(const FakeJobWindow& window, std::vector<bool> checks) {
    EXPECT_EQ(window.checks_, checks);
    EXPECT_EQ(window.select_all_unchecked, 0);
    EXPECT_TRUE(window.captions.empty());
    EXPECT_TRUE(window.Shown(JobControl::kConvert));
    EXPECT_FALSE(window.Shown(JobControl::kConvertGreyed));
    for (const std::string& entry : window.log) {
      EXPECT_TRUE(entry.rfind("Show ", 0) != 0 && entry.rfind("Hide ", 0) != 0 &&
                  entry.rfind("Disable ", 0) != 0)
          << entry;
    }
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  FakeStages stages_;
  fs::path dir_;
  std::string path_;
};

TEST_F(ConversionJobTest, EarlyEndsShowTheirMessageAndLeaveTheWindowAlone) {
  {
    FakeJobWindow window(0, {}, path_);
    const JobOutcome outcome = Run(window, {});
    EXPECT_EQ(outcome.end, JobEnd::kEmptyDatabase);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "Database is empty.");
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kWarning);
    ExpectUntouched(window, {});
  }
  {
    FakeJobWindow window(2, {}, path_);
    const JobOutcome outcome = Run(window, {"a", "b"});
    EXPECT_EQ(outcome.end, JobEnd::kNothingChecked);
    EXPECT_THAT(window.MessageTexts(),
                ElementsAre("Please select at least one table to continue the conversion."));
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(window.texts_[JobControl::kStatusText], "0 of 0 Table(s) are converted.");
    ExpectUntouched(window, {false, false});
  }
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_TRUE(stages_.calls.empty());
}

TEST_F(ConversionJobTest, DestinationThatCannotBeTakenGivesTheInUseMessage) {
  struct Case {
    const char* what;
    std::function<std::string(const fs::path&)> prepare;  // returns the destination
  };
  int locked_fd = -1;
  const Case cases[] = {
      {"locked by another open file",
       [&](const fs::path& dir) {
         const std::string p = (dir / "locked.mdb").string();
         std::ofstream(p) << "held";
         locked_fd = ::open(p.c_str(), O_RDWR);
         EXPECT_EQ(::flock(locked_fd, LOCK_EX | LOCK_NB), 0);
         return p;
       }},
      {"read-only",
       [](const fs::path& dir) {
         const std::string p = (dir / "readonly.mdb").string();
         std::ofstream(p) << "keep";
         ::chmod(p.c_str(), 0444);
         return p;
       }},
      {"a folder",
       [](const fs::path& dir) {
         const fs::path p = dir / "folder.mdb";
         fs::create_directory(p);
         return p.string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string destination = c.prepare(dir_);
    const std::string before = fs::is_regular_file(destination) ? ReadFile(destination) : "";
    FakeJobWindow window(2, {1}, destination);
    const JobOutcome outcome = Run(window, {"a", "b"});
    EXPECT_EQ(outcome.end, JobEnd::kDestinationInUse);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, kInUse);
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kError);
    ExpectUntouched(window, {false, true});
    if (fs::is_regular_file(destination)) {
      EXPECT_EQ(ReadFile(destination), before);
    }
  }
  ::close(locked_fd);
  EXPECT_TRUE(stages_.calls.empty());
}

TEST_F(ConversionJobTest, ExistingFreeDestinationAsksToOverwrite) {
  // No: nothing is written, the window is restored, no completion message.
  std::ofstream(path_) << "an older file";
  {
    FakeJobWindow window(1, {0}, path_);
    const JobOutcome outcome = Run(window, {"a"});
    EXPECT_EQ(outcome.end, JobEnd::kOverwriteDeclined);
    EXPECT_TRUE(outcome.declined);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(kOverwrite));
    EXPECT_EQ(window.messages[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kNone);
    ExpectRestored(window);
    EXPECT_EQ(ReadFile(path_), "an older file");
    EXPECT_TRUE(stages_.calls.empty());
  }
  // Yes: the file is replaced and the conversion runs to the completion message.
  {
    FakeJobWindow window(1, {0}, path_);
    window.answers = {MessageAnswer::kYes};
    const JobOutcome outcome = Run(window, {"a"});
    EXPECT_EQ(outcome.end, JobEnd::kFinished);
    EXPECT_TRUE(outcome.success);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(kOverwrite, kCompleted));
    EXPECT_EQ(window.messages[1].icon, MessageIcon::kInformation);
    ExpectRestored(window);
    EXPECT_NE(ReadFile(path_), "an older file");
    target::TargetDatabase reopened;  // the file is a database again, and released
    EXPECT_TRUE(reopened.Open(path_).ok());
  }
}

// Another converter takes the file between the probe and the Yes (two runs with --force on
// one path): its file stays where it is, and this job ends with the in-use message instead of
// deleting it and reporting a conversion into a file that no longer exists.
TEST_F(ConversionJobTest, FileLockedWhileTheQuestionIsOpenIsNeverDeleted) {
  std::ofstream(path_) << "another converter's file";
  FakeJobWindow window(1, {0}, path_);
  window.answers = {MessageAnswer::kYes};
  int held = -1;
  window.on_event = [&](const std::string& entry) {
    if (entry == std::string("ShowMessage ") + kOverwrite && held < 0) {
      held = ::open(path_.c_str(), O_RDWR);
      EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
  };
  const JobOutcome outcome = Run(window, {"a"});
  EXPECT_EQ(outcome.end, JobEnd::kDestinationInUse);
  EXPECT_FALSE(outcome.success);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(kOverwrite, kInUse));
  EXPECT_EQ(ReadFile(path_), "another converter's file");
  ExpectRestored(window);
  EXPECT_TRUE(stages_.calls.empty());
  ::close(held);
}

TEST_F(ConversionJobTest, CreationFailuresAreMappedAndTheQuestionRecurs) {
  // A rejected name: its message, then the restore, without the question or completion.
  {
    FakeJobWindow window(1, {0}, "");
    const JobOutcome outcome = Run(window, {"a"});
    EXPECT_EQ(outcome.end, JobEnd::kNameRejected);
    EXPECT_THAT(window.MessageTexts(), ElementsAre("Please select valid file name."));
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kNone);
    ExpectRestored(window);
  }
  // A folder that does not exist: its message and the question after every Yes, until No.
  {
    const std::string missing = (dir_ / "no-such-folder" / "shop.mdb").string();
    FakeJobWindow window(1, {0}, missing);
    window.answers = {MessageAnswer::kYes};
    const JobOutcome outcome = Run(window, {"a"});
    EXPECT_EQ(outcome.end, JobEnd::kOverwriteDeclined);
    EXPECT_NE(outcome.create_error.find("Could not find file"), std::string::npos);
    EXPECT_THAT(window.MessageTexts(),
                ElementsAre("Please select valid MS Access Database.", kOverwrite,
                            "Please select valid MS Access Database.", kOverwrite));
    ExpectRestored(window);
  }
  EXPECT_TRUE(stages_.calls.empty());
}

TEST_F(ConversionJobTest, TableLoopGoesInListOrderAndSkipsAnUndescribableTable) {
  // Four entries; the user checked d, then a, then c; c cannot be described.
  stages_.undescribable = {"c"};
  FakeJobWindow window(4, {3, 0, 2}, path_);
  const JobOutcome outcome = Run(window, {"a", "b", "c", "d"});

  EXPECT_THAT(stages_.calls, ElementsAre("plan a", "plan c", "plan d", "create a", "rows a",
                                         "create d", "rows d"));
  EXPECT_THAT(window.status_texts,
              ElementsAre("0 of 3 Table(s) are converted.", "1 of 3 Table(s) are converted.",
                          "2 of 3 Table(s) are converted."));
  EXPECT_EQ(window.range_[JobControl::kTablesBar], std::make_pair(0, 3));
  EXPECT_EQ(window.position_[JobControl::kTablesBar], 2);
  // The caption names each copied table from 0 rows up, and nothing for c.
  EXPECT_THAT(window.captions,
              ElementsAre("Converting Table: [a] 0 rows converted...",
                          "Converting Table: [a] 1 rows converted...",
                          "Converting Table: [a] 2 rows converted...",
                          "Converting Table: [a] 3 rows converted...",
                          "Converting Table: [d] 0 rows converted...",
                          "Converting Table: [d] 1 rows converted...",
                          "Converting Table: [d] 2 rows converted...",
                          "Converting Table: [d] 3 rows converted...", "Rowvane"));

  // c did not arrive, so the end is a warning that names it, not the success message.
  EXPECT_FALSE(outcome.success);
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].text, "c table is not in expected format.");
  EXPECT_TRUE(window.messages[1].is_report);
  EXPECT_EQ(window.messages[1].icon, MessageIcon::kWarning);
  EXPECT_NE(window.messages[1].text.find("c: not created"), std::string::npos);
  EXPECT_NE(window.messages[1].details.find("Table c"), std::string::npos);
  ASSERT_EQ(outcome.tables.size(), 3u);
  EXPECT_EQ(outcome.RowsInserted(), 6);
  ExpectRestored(window);

  // The order of entering and leaving the converting state.
  auto at = [&](const std::string& entry) {
    return std::find(window.log.begin(), window.log.end(), entry) - window.log.begin();
  };
  EXPECT_LT(at("Show 1024"), at("Hide 1019"));
  EXPECT_LT(at("Hide 1019"), at("Hide 1028"));
  EXPECT_LT(at("Hide 1028"), at("Disable 1016"));
  EXPECT_LT(at("Show 1021"), at("StartTimer1"));
}

// The window hears of every table and phase: which table of how many, the rows that arrived of
// the server's estimate, for the table and the job.
TEST_F(ConversionJobTest, ProgressFollowsTheTablesAndTheirPhases) {
  stages_.undescribable = {"b"};
  stages_.rows = {{"a", 2}, {"c", 1}};
  FakeJobWindow window(3, {0, 1, 2}, path_);
  Run(window, {"a", "b", "c"});
  std::vector<std::string> seen;
  for (const JobProgress& p : window.progress) {
    seen.push_back(p.table + " " + std::to_string(p.table_number) + "/" +
                   std::to_string(p.table_count) + " " +
                   std::to_string(static_cast<int>(p.phase)) + " " +
                   std::to_string(p.table_rows) + " " + std::to_string(p.job_rows));
  }
  // Phases: 0 starting, 1 copying, 2 writing indexes, 3 done.
  EXPECT_THAT(seen, ElementsAre("a 1/3 0 0 0", "a 1/3 1 1 1", "a 1/3 1 2 2", "a 1/3 2 2 2",
                                "a 1/3 3 2 2", "c 3/3 0 0 2", "c 3/3 1 1 3", "c 3/3 2 1 3",
                                "c 3/3 3 1 3"));
  ASSERT_FALSE(window.progress.empty());
  EXPECT_EQ(window.progress.front().table_rows_estimate, 2);
  // One table could not be described, so the job's total is not known.
  EXPECT_EQ(window.progress.front().job_rows_estimate, std::nullopt);
  EXPECT_FALSE(window.progress.back().stopped);
}

TEST_F(ConversionJobTest, StopLeavesRowsOutButStillCreatesLaterTables) {
  ConversionJob job({&stages_, std::chrono::milliseconds(0)});
  stages_.rows = {{"a", 5}, {"b", 5}, {"c", 5}};
  stages_.on_copy = [&](const std::string& table) {
    if (table == "b") job.RequestStop();
  };
  FakeJobWindow window(3, {0, 1, 2}, path_);
  const JobOutcome outcome = job.Run(window, Source({"a", "b", "c"}));

  EXPECT_THAT(stages_.calls, ElementsAre("plan a", "plan b", "plan c", "create a", "rows a",
                                         "create b", "rows b", "create c", "rows c"));
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.RowsInserted(), 5);
  EXPECT_EQ(outcome.TablesCreated(), 3);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_TRUE(window.messages[0].is_report);
  EXPECT_NE(window.messages[0].text.find("The conversion was stopped."), std::string::npos);
  EXPECT_NE(window.messages[0].text.find("5 rows copied"), std::string::npos);
  // Only the table that arrived whole counts as converted, on the status line and the bar.
  EXPECT_EQ(window.status_texts.back(), "1 of 3 Table(s) are converted.");
  EXPECT_EQ(window.position_[JobControl::kTablesBar], 1);
  EXPECT_FALSE(job.stop_requested().load());  // cleared at the end
  ExpectRestored(window);

  // A stop left over from before does not carry into the next job.
  job.RequestStop();
  stages_.on_copy = nullptr;
  FakeJobWindow again(1, {0}, (dir_ / "again.mdb").string());
  EXPECT_TRUE(job.Run(again, Source({"a"})).success);
}

// An unexpected failure inside a stage ends the job, never the process: the tables before it
// stay in a file that is closed and whole, and the report says what happened.
TEST_F(ConversionJobTest, AStageThatThrowsEndsTheJobAsAFailureWithTheFileClosed) {
  ConversionJob job({&stages_, std::chrono::milliseconds(0)});
  stages_.on_copy = [](const std::string& table) {
    if (table == "b") throw std::runtime_error("the copy broke");
  };
  FakeJobWindow window(3, {0, 1, 2}, path_);
  ASSERT_TRUE(job.Start(window, Source({"a", "b", "c"})));
  const JobOutcome outcome = job.Wait();

  EXPECT_EQ(outcome.failure, "the copy broke");
  EXPECT_FALSE(outcome.success);
  EXPECT_THAT(stages_.calls, ElementsAre("plan a", "plan b", "plan c", "create a", "rows a",
                                         "create b", "rows b"));
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].icon, MessageIcon::kError);
  EXPECT_NE(window.messages[0].text.find("The conversion failed: the copy broke"),
            std::string::npos);
  ExpectRestored(window);
  target::TargetDatabase reopened;  // closed, released and readable
  ASSERT_TRUE(reopened.Open(path_).ok());
  EXPECT_TRUE(reopened.Execute("INSERT INTO `a` VALUES (1)").ok());
  EXPECT_TRUE(reopened.Execute("INSERT INTO `b` VALUES (1)").ok());
}

TEST_F(ConversionJobTest, WorkerRunsTheJobAndIgnoresASecondStart) {
  ConversionJob job({&stages_, std::chrono::milliseconds(0)});
  std::promise<void> copying;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  stages_.on_copy = [&](const std::string&) {
    copying.set_value();
    released.wait();
  };
  FakeJobWindow window(1, {0}, path_);
  ASSERT_TRUE(job.Start(window, Source({"a"})));
  copying.get_future().wait();
  EXPECT_TRUE(job.IsRunning());

  FakeJobWindow second(1, {0}, (dir_ / "second.mdb").string());
  EXPECT_FALSE(job.Start(second, Source({"a"})));
  EXPECT_FALSE(job.WaitFor(std::chrono::milliseconds(1)));
  release.set_value();

  const JobOutcome outcome = job.Wait();
  EXPECT_FALSE(job.IsRunning());
  EXPECT_TRUE(outcome.success);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(kCompleted));
  EXPECT_TRUE(second.log.empty());
  EXPECT_FALSE(fs::exists(dir_ / "second.mdb"));

  // A finished worker is released and the next start runs.
  stages_.on_copy = nullptr;
  ASSERT_TRUE(job.Start(second, Source({"a"})));
  EXPECT_TRUE(job.Wait().success);
}

TEST_F(ConversionJobTest, ExitEndsAtTheNextStatementQuietlyAndClosesTheFile) {
  ConversionJob job({&stages_, std::chrono::milliseconds(0)});
  stages_.undescribable = {"c"};
  stages_.on_copy = [&](const std::string& table) {
    if (table == "b") job.RequestExit();
  };
  FakeJobWindow window(3, {0, 1, 2}, path_);
  ASSERT_TRUE(job.Start(window, Source({"a", "b", "c"})));
  while (!job.WaitFor(std::chrono::milliseconds(10))) {
  }
  const JobOutcome outcome = job.Wait();

  EXPECT_EQ(outcome.end, JobEnd::kExited);
  EXPECT_FALSE(outcome.success);
  // b's copy stopped at its first row; c was not touched, so its message never came.
  EXPECT_THAT(stages_.calls, ElementsAre("plan a", "plan b", "plan c", "create a", "rows a",
                                         "create b", "rows b"));
  EXPECT_EQ(outcome.tables.at(1).rows_inserted, 0);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(window.timer_running);
  target::TargetDatabase reopened;  // closed and released
  EXPECT_TRUE(reopened.Open(path_).ok());
}

}  // namespace
}  // namespace rowvane::convert
