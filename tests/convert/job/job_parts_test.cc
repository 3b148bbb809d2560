// The job's smaller parts: the creation-failure mapping, the window guard's caption coalescing
// and exit silencing, the outcome report's words, and how indexes the file declined reach it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "convert/job_destination.h"
#include "convert/job_window_guard.h"
#include "convert/outcome_report.h"
#include "convert/table_stages.h"
#include "tests/convert/job/fake_job_window.h"

namespace rowvane::convert {
namespace {

using testing::FakeJobWindow;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Feeds hand-built inputs to a job's helpers and compares the words and flags they return, so no
// database or real window is needed. The window guard runs over a FakeJobWindow, whose log shows
// what got through and in which order. The report tests start from a table without losses, change
// single fields and have the success flag decided before they read the text, because that flag
// does not follow later changes. Declined indexes are first noted in a table's report and then
// read back through the same report text.
TEST(MapCreationFailureTest, DescriptionDecidesMessageAndQuestion) {
  const std::string kPassword =
      "Selected database is Password Protected.\nPlease enter valid password to open database.";
  const std::string kNotAccess = "Please select valid MS Access Database.";
  // An empty message means the description matched none of the known texts. Among these cases only
  // the invalid file name drops the overwrite question; unknown and empty descriptions keep it.
  struct Case {
    std::string description;
    std::string message;
    bool ask_overwrite;
  };
  const Case cases[] = {
      {"Not a valid password.", kPassword, true},
      {"Authentication failed.", kNotAccess, true},
      {"Unrecognized database format 'x.mdb'.", kNotAccess, true},
      {"Unrecognized database forma", "", true},  // shorter than the 28 characters
      {"The folder of x.mdb does not exist: Could not find file 'x.mdb'.", kNotAccess, true},
      {"Not a valid file name.", "Please select valid file name.", false},
      {"not a valid file name.", "", true},  // exact and case-sensitive
      {"Not a valid password. ", "", true},
      {"The file already exists.", "", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const CreationFailure failure = MapCreationFailure(c.description);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.ask_overwrite, c.ask_overwrite);
  }
}

TEST(JobWindowGuardTest, HoldsBackFastCaptionsButAlwaysShowsTheLast) {
  FakeJobWindow inner(1, {0}, "");
  std::atomic<bool> exiting{false};
  // With an hour between captions nothing falls due by the clock during the test, so a later
  // caption reaches the inner window only when another call or Flush pushes it out.
  JobWindowGuard guard(inner, exiting, std::chrono::hours(1));
  guard.SetCaption("row 1");
  guard.SetCaption("row 2");
  // Row 3 takes the place of the held row 2, which therefore never appears in the log below.
  guard.SetCaption("row 3");
  EXPECT_THAT(inner.captions, ElementsAre("row 1"));
  guard.StepProgress(JobControl::kTablesBar);  // the held caption goes first
  guard.SetCaption("row 4");
  guard.Flush();
  // The control appears as the number behind its enum value, so the 1027 here has to change if
  // kTablesBar is renumbered.
  EXPECT_THAT(inner.log, ElementsAre("SetCaption row 1", "SetCaption row 3",
                                     "StepProgress 1027", "SetCaption row 4"));

  FakeJobWindow plain(1, {0}, "");
  // A zero interval holds nothing back: both captions arrive without a flush.
  JobWindowGuard unthrottled(plain, exiting, std::chrono::milliseconds(0));
  unthrottled.SetCaption("a");
  unthrottled.SetCaption("b");
  EXPECT_THAT(plain.captions, ElementsAre("a", "b"));
}

TEST(JobWindowGuardTest, ShowsNothingOnceExiting) {
  FakeJobWindow inner(1, {0}, "");
  // One Yes is still waiting in the script after exiting is set, so the No expected then can only
  // come from the guard. With an empty script the fake would answer No as well and the check would
  // prove nothing.
  inner.answers = {MessageAnswer::kYes, MessageAnswer::kYes};
  std::atomic<bool> exiting{false};
  JobWindowGuard guard(inner, exiting);
  EXPECT_EQ(guard.ShowMessage("q", MessageIcon::kNone, MessageButtons::kYesNo),
            MessageAnswer::kYes);
  // The guard was built while the flag was false, so it has to read the shared flag again at each
  // call and not keep its first value.
  exiting = true;
  EXPECT_EQ(guard.ShowMessage("q", MessageIcon::kNone, MessageButtons::kYesNo),
            MessageAnswer::kNo);
  EXPECT_EQ(guard.ShowMessage("m", MessageIcon::kWarning, MessageButtons::kOk),
            MessageAnswer::kOk);
  guard.ShowReport("s", "d", MessageIcon::kWarning);
  // Only the question asked before exiting was recorded; the later question, the plain message and
  // the report stopped at the guard.
  EXPECT_EQ(inner.messages.size(), 1u);
}

// The baseline without losses: described, created, and as many rows inserted as read. Tests change
// it a little at a time, so a lost success points to the changed fields.
TableReport CompleteTable(const std::string& name, int64_t rows) {
  TableReport t;
  t.table_name = name;
  t.described = t.created = true;
  t.rows_read = t.rows_inserted = rows;
  return t;
}

// Wraps the tables in a job that opened its file and ran to its end. DecideSuccess comes last
// because it judges the fields set above it; a test that changes the outcome afterwards has to
// call it again.
JobOutcome Finished(std::vector<TableReport> tables) {
  JobOutcome outcome;
  outcome.end = JobEnd::kFinished;
  outcome.opened = true;
  outcome.destination = "/tmp/shop.mdb";
  // Taken before the move below, after which the size of the vector can no longer be relied on.
  outcome.checked_count = static_cast<int>(tables.size());
  outcome.tables = std::move(tables);
  DecideSuccess(outcome);
  return outcome;
}

TEST(OutcomeReportTest, SuccessOnlyWhenEverythingArrived) {
  const JobOutcome all = Finished({CompleteTable("a", 2), CompleteTable("b", 0)});
  EXPECT_TRUE(all.success);
  const OutcomeText text = DescribeOutcome(all);
  EXPECT_EQ(text.summary, kCompletedMessage);
  EXPECT_EQ(text.icon, MessageIcon::kInformation);
  // Even a clean success tells what was converted, where to and how long it took.
  JobOutcome timed = all;
  // 75 s is 60 + 15, hence 1 min 15 s. The row total is 2 from table a plus 0 from table b.
  timed.elapsed = std::chrono::seconds(75);
  EXPECT_THAT(DescribeOutcome(timed).details,
              HasSubstr("Destination: /tmp/shop.mdb\n2 of 2 tables created, 2 rows copied.\n"
                        "Time taken: 1 min 15 s\n"));

  // Each kind of loss, alone, takes the success away and is named with its table.
  struct Case {
    const char* what;
    // Applied to a complete table of 2 rows, so a count in the expected text comes from that 2 or
    // from what the function sets.
    std::function<void(TableReport&)> spoil;
    const char* expected;
  };
  const Case cases[] = {
      {"not described", [](TableReport& t) { t.described = t.created = false; },
       "orders: not created; its field list could not be read."},
      {"not created",
       [](TableReport& t) {
         // The baseline's 2 read and 2 inserted rows stay as they are, yet the text counts 2 rows
         // as not copied, since a table that was not created holds none.
         t.created = false;
         t.create_error = "Too many columns.";
       },
       "orders: not created: Too many columns. 2 rows were not copied."},
      {"rows rejected",
       [](TableReport& t) {
         // Rejected and inserted together make up the 2 rows read, which gives "1 of 2 rows".
         t.rows_rejected = 1;
         t.rows_inserted = 1;
         t.first_insert_errors = {"Duplicate key in index PrimaryKey."};
       },
       "orders: 1 of 2 rows were not copied (Duplicate key in index PrimaryKey.)."},
      {"read failed",
       [](TableReport& t) {
         t.read_failed = true;
         t.read_error = "Lost connection";
       },
       "orders: reading its rows from the server failed after 2 rows: Lost connection."},
      {"key left out", [](TableReport& t) { t.keys_left_out = {"k1: prefix key"}; },
       "orders: key left out: k1: prefix key"},
      {"key made plain", [](TableReport& t) { t.keys_made_plain = {"u1: nullable"}; },
       "orders: unique key made a plain index: u1: nullable"},
      {"index declined", [](TableReport& t) { t.indexes_declined = {"ix: collation"}; },
       "orders: index not created: ix: collation"},
      {"rounded", [](TableReport& t) { t.values_rounded = {{"price", 3}}; },
       "orders: 3 values of column price rounded to the nearest Number."},
      {"nulled", [](TableReport& t) { t.values_nulled = {{"born", 1}}; },
       "orders: 1 value of column born the target cannot hold, stored as NULL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableReport spoiled = CompleteTable("orders", 2);
    c.spoil(spoiled);
    // A clean table goes beside the spoiled one, to show that one loss is enough for the whole job
    // and that the clean table is not listed.
    const JobOutcome outcome = Finished({CompleteTable("a", 2), spoiled});
    EXPECT_FALSE(outcome.success);
    const OutcomeText text = DescribeOutcome(outcome);
    EXPECT_EQ(text.icon, MessageIcon::kWarning);
    EXPECT_THAT(text.summary, HasSubstr("not everything arrived"));
    EXPECT_THAT(text.summary, HasSubstr("- " + std::string(c.expected)));
    // This looks for the bare text "a:", so a new expected line with a word such as "schema:"
    // would fail here even though table a is not named.
    EXPECT_THAT(text.summary, Not(HasSubstr("a:")));
    EXPECT_THAT(text.details, HasSubstr("Table orders"));
  }
}

TEST(OutcomeReportTest, ValueRuleChangesAreShownApartAndAreNoLoss) {
  TableReport changed = CompleteTable("people", 3);
  // Each entry pairs a column with the number of its values changed. The counts mix 1 with larger
  // numbers, so singular and plural wording are both checked: "1 zero date", "2 empty strings".
  changed.value_changes.empty_to_null = {{"note", 2}};
  changed.value_changes.zero_date_to_time = {{"born", 1}};
  changed.value_changes.bit_null_to_zero = {{"flag", 1}};
  changed.value_changes.cut = {{"seen", 1}};
  changed.value_changes.replaced = {{"name", 4}};
  const JobOutcome outcome = Finished({changed});
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(DescribeOutcome(outcome).summary, kCompletedMessage);
  EXPECT_THAT(FullReport(outcome),
              HasSubstr("Table people\n  created; rows read 3, copied 3, not copied 0\n  complete\n"
                        "  changed by the value rules (nothing lost):\n"
                        "    column note: 2 empty strings written as NULL.\n"
                        "    column born: 1 zero date written as the time 00:00:00.\n"
                        "    column flag: 1 NULL BIT(1) value written as 0.\n"
                        "    column seen: 1 value cut to whole milliseconds.\n"
                        "    column name: 4 texts changed: U+0000 removed, invalid UTF-8 replaced "
                        "by U+FFFD.\n"));
  EXPECT_THAT(ValueChangesText(outcome), HasSubstr("people: column note: 2 empty strings"));
  // Without changes the text is empty, with no heading left behind.
  EXPECT_EQ(ValueChangesText(Finished({CompleteTable("a", 1)})), "");

  // Beside a loss they stay out of the findings, which are about what did not arrive.
  changed.rows_rejected = 1;
  const OutcomeText lossy = DescribeOutcome(Finished({changed}));
  EXPECT_THAT(lossy.summary, Not(HasSubstr("empty strings")));
  EXPECT_THAT(lossy.details, HasSubstr("changed by the value rules (nothing lost):"));
}

TEST(OutcomeReportTest, SummaryStaysShortAndTheReportHasEverything) {
  TableReport t = CompleteTable("big", 100);
  t.rows_rejected = 20;
  // With the rejected rows these make 21 findings; the summary lists 8 of them and ends in "...
  // and 13 more."
  for (int i = 0; i < 20; ++i) t.keys_left_out.push_back("key" + std::to_string(i) + ": why");
  // The two escaped bytes are one UTF-8 character behind 400 x's. The summary must show "xxx...",
  // so its cut falls among the x's, before that character, while the details keep the whole text.
  t.first_insert_errors = {std::string(400, 'x') + "\xC3\xA9" + "tail", "second error"};
  const JobOutcome outcome = Finished({t});
  const OutcomeText text = DescribeOutcome(outcome);

  const auto lines = std::count(text.summary.begin(), text.summary.end(), '\n');
  // The extra 4 leaves room for the lines around the listed findings.
  EXPECT_LE(lines, kSummaryLines + 4);
  EXPECT_THAT(text.summary, HasSubstr("... and 13 more."));
  EXPECT_THAT(text.summary, Not(HasSubstr("tail")));  // long engine texts are cut
  EXPECT_THAT(text.summary, HasSubstr("xxx..."));
  for (int i = 0; i < 20; ++i) {
    // The colon after the number matters: without it, key1 would also be found in key10 to key19.
    EXPECT_THAT(text.details, HasSubstr("key left out: key" + std::to_string(i) + ": why"));
  }
  // The escape ends at the t because that is not a hex digit; a following letter from a to f would
  // be read as part of it.
  EXPECT_THAT(text.details, HasSubstr("\xC3\xA9tail"));
  EXPECT_THAT(text.details, HasSubstr("row not copied: second error"));
}

TEST(OutcomeReportTest, FailedOpenStopAndUnfinishedFileSaySo) {
  // Filled in by hand, because Finished would mark the file as opened and the job as finished.
  JobOutcome not_opened;
  not_opened.end = JobEnd::kNotOpened;
  not_opened.checked_count = 2;
  not_opened.open_error = "The file is locked by another program.";
  DecideSuccess(not_opened);
  OutcomeText text = DescribeOutcome(not_opened);
  EXPECT_FALSE(not_opened.success);
  EXPECT_EQ(text.icon, MessageIcon::kError);
  EXPECT_THAT(text.summary, HasSubstr("could not be opened (The file is locked"));

  TableReport stopped = CompleteTable("b", 2);
  // Three rows read but two inserted: the text counts the inserted ones, 2 for this table and 4 +
  // 2 = 6 for the job.
  stopped.rows_read = 3;
  stopped.stopped = true;
  JobOutcome halted = Finished({CompleteTable("a", 4), stopped});
  // The job has a stop flag of its own beside the table's. It is set after Finished has decided,
  // so the decision is made again.
  halted.stopped = true;
  DecideSuccess(halted);
  text = DescribeOutcome(halted);
  EXPECT_FALSE(halted.success);
  EXPECT_THAT(text.summary, HasSubstr("The conversion was stopped. 2 of 2 tables created, "
                                      "6 rows copied."));
  EXPECT_THAT(text.summary, HasSubstr("- b: stopped; 2 rows were copied."));

  JobOutcome unfinished = Finished({CompleteTable("a", 1)});
  // The only table is complete and the end is still kFinished, so the close error alone takes the
  // success away and makes the icon an error, not a warning.
  unfinished.close_error = "Disk full.";
  DecideSuccess(unfinished);
  text = DescribeOutcome(unfinished);
  EXPECT_FALSE(unfinished.success);
  EXPECT_EQ(text.icon, MessageIcon::kError);
  EXPECT_THAT(text.summary, HasSubstr("could not be finished (Disk full.)"));

  JobOutcome declined;
  // Nothing but the end is set, so that value alone must keep the report from being shown.
  declined.end = JobEnd::kOverwriteDeclined;
  EXPECT_FALSE(DescribeOutcome(declined).show);
}

TEST(OutcomeReportTest, RenamesMemoColumnsAndSkippedViewsAreNotesNotLosses) {
  TableReport renamed = CompleteTable("a_b", 2);
  // The report lines below still begin with the source name a_b; the new name appears only inside
  // the note.
  renamed.access_name = "a_b_2";
  renamed.table_renamed = "created as `a_b_2`: the name `a_b` is taken by table `a.b`";
  // The report puts the word "column" before this entry, while table_renamed is printed as it
  // stands.
  renamed.columns_renamed = {"`x.y` as `X_Y_2`: the name `X_Y` is taken by column `x_y`"};
  renamed.columns_made_long = {"`c7` as Memo: its rows could reach 15070 bytes"};
  JobOutcome outcome = Finished({CompleteTable("a.b", 1), renamed});
  // Added after Finished, so success is decided again to show that skipped views do not cost it.
  outcome.views_skipped = {"v1", "v2"};
  outcome.views_hint = "name them to include them";
  DecideSuccess(outcome);
  EXPECT_TRUE(outcome.success);
  OutcomeText text = DescribeOutcome(outcome);
  EXPECT_EQ(text.icon, MessageIcon::kInformation);
  EXPECT_THAT(text.summary, ::testing::StartsWith(std::string(kCompletedMessage) + "\n\n"));
  EXPECT_THAT(text.summary, HasSubstr("- a_b: created as `a_b_2`: the name `a_b` is taken"));
  EXPECT_THAT(text.summary, HasSubstr("- a_b: column `x.y` as `X_Y_2`"));
  EXPECT_THAT(text.summary, HasSubstr("- a_b: column `c7` as Memo"));
  EXPECT_THAT(text.summary,
              HasSubstr("- Views not converted: v1, v2 (name them to include them)."));
  EXPECT_THAT(text.details, HasSubstr("Table a_b\n  created; rows read 2, copied 2, not copied 0\n"
                                      "  complete\n  note: created as `a_b_2`"));
  EXPECT_THAT(text.details, HasSubstr("Views not converted: v1, v2"));

  // Beside a loss the notes keep a heading of their own.
  TableReport lost = CompleteTable("t", 1);
  lost.keys_left_out = {"u32: too many"};
  // This replaces the whole outcome, skipped views included, so the notes now come from table a_b
  // alone.
  outcome = Finished({lost, renamed});
  text = DescribeOutcome(outcome);
  EXPECT_FALSE(outcome.success);
  const size_t loss = text.summary.find("- t: key left out");
  const size_t notes = text.summary.find("Notes on names, types and views:");
  ASSERT_NE(loss, std::string::npos);
  // find returns npos, the largest size_t, for a missing text. Without this stop a missing heading
  // would pass the order check below.
  ASSERT_NE(notes, std::string::npos);
  EXPECT_LT(loss, notes);
  EXPECT_GT(text.summary.find("- a_b: column `c7` as Memo"), notes);

  // Without notes the success message stays the plain one.
  EXPECT_EQ(DescribeOutcome(Finished({CompleteTable("a", 1)})).summary, kCompletedMessage);
}

// Indexes the engine declined reach the report under the source's names, matched by exact name
// (UniqueKey1 is not UniqueKey10): one made plain for two keys taken as equal names both keys
// and no engine index name; one left out keeps its reason; a relationship's index is named by
// its foreign key; an index of another table is not this table's.
TEST(NoteDeclinedIndexesTest, EachIndexReachesItsSourceKeyByExactName) {
  using Outcome = target::DeclinedIndex::Outcome;
  TablePlan plan;
  plan.access_name = "T";
  for (const auto& [source, access] : {std::pair{"PRIMARY", "PrimaryKey"},
                                       std::pair{"u_first", "UniqueKey1"},
                                       std::pair{"u_tenth", "UniqueKey10"}}) {
    KeyPlanEntry key;
    key.source_name = source;
    key.access_name = access;
    // source is a plain char pointer, so it is wrapped in a string to compare the text and not the
    // addresses.
    key.kind = std::string(source) == "PRIMARY" ? KeyKind::kPrimary : KeyKind::kUnique;
    plan.keys.push_back(key);
  }
  RelationshipPlan relation;
  relation.source_name = "fk.owner";
  relation.access_name = "fk_owner";
  plan.relationships.push_back(relation);
  // The copy has the same key and relationship names and differs only in its table name, so an
  // index can be assigned correctly only by its table.
  TablePlan other = plan;
  other.access_name = "T_2";

  const auto declined = [](std::string index, Outcome outcome, bool primary = false) {
    target::DeclinedIndex d;
    d.table = "T";
    d.index = std::move(index);
    d.outcome = outcome;
    d.primary = primary;
    d.reason = "its keys cannot be ordered";
    // Only an index made plain carries the two keys that were taken as equal; the comma puts both
    // assignments under the one condition.
    if (outcome == Outcome::kMadePlain) d.first_key = "'A'", d.second_key = "'a'";
    return d;
  };
  const std::vector<target::DeclinedIndex> list = {
      declined("UniqueKey10", Outcome::kMadePlain),
      declined("PrimaryKey", Outcome::kMadePlain, true),
      declined("UniqueKey1", Outcome::kLeftOut),
      declined("fk_owner", Outcome::kLeftOut),
      declined("UniqueKey10", Outcome::kMadePlain),  // told twice, reported once
  };
  TableReport report = CompleteTable("t", 2);
  TableReport other_report;
  // Plans and reports are paired by position: other_report has no name and report is called "t",
  // not "T". The wrong table comes first, so taking the first plan with a matching index would be
  // caught.
  NoteDeclinedIndexes(list, {&other, &plan}, {&other_report, &report});

  const std::string equal =
      ": Access takes 'A' and 'a' as equal, which the source keeps apart; the key became a "
      "plain index so every row arrives";
  // The entries keep the order of the declined list, not that of the plan's keys, and the repeated
  // UniqueKey10 adds no second line.
  EXPECT_THAT(report.keys_made_plain, ElementsAre("u_tenth" + equal, "PRIMARY" + equal));
  EXPECT_THAT(report.indexes_declined, ElementsAre("u_first: its keys cannot be ordered",
                                                   "fk.owner: its keys cannot be ordered"));
  EXPECT_TRUE(other_report.keys_made_plain.empty());
  EXPECT_TRUE(other_report.indexes_declined.empty());
  const std::string lines = FullReport(Finished({report}));
  EXPECT_THAT(lines, HasSubstr("unique key made a plain index: u_tenth: Access takes 'A'"));
  // The engine's names must not appear anywhere in the full report, only the source's.
  EXPECT_THAT(lines, Not(HasSubstr("UniqueKey")));
  EXPECT_THAT(lines, Not(HasSubstr("PrimaryKey")));
}

}  // namespace
}  // namespace rowvane::convert
