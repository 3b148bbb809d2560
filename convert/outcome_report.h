// What a conversion job achieved, and the words that tell the user: a plain success message
// only when everything arrived, otherwise a short summary and a full report of what did not.
#ifndef ROWVANE_CONVERT_OUTCOME_REPORT_H_
#define ROWVANE_CONVERT_OUTCOME_REPORT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/job_window.h"
#include "convert/schema_mode.h"
#include "convert/table_report.h"

namespace rowvane::convert {

// How a job ended.
enum class JobEnd {
  kFinished,           // the table loop ran (possibly stopped, possibly with losses)
  kEmptyDatabase,      // the table list had no entries
  kNothingChecked,     // no entry was checked
  kDestinationInUse,   // an existing destination could not be taken for exclusive use
  kNameRejected,       // the engine rejected the file name
  kOverwriteDeclined,  // the user answered No to the overwrite question
  kNotOpened,          // the file was created but the engine could not open it
  kExited,             // the program is closing; the job ended at the next statement boundary
};

struct JobOutcome {
  JobEnd end = JobEnd::kFinished;
  SchemaMode schema = SchemaMode::kClassic;  // the schema the destination was given
  std::string destination;       // the path the job worked on
  std::string create_error;      // the engine's text of the last failed creation, if any
  bool opened = false;           // the engine opened the created file
  std::string open_error;        // the engine's text when it could not
  std::string close_error;       // the engine's text when finishing the file failed
  bool stopped = false;          // a stop was requested while the tables were converted
  bool source_cut = false;       // the stop cut the source connection; later tables were skipped
  bool declined = false;         // declined overwrite or rejected name: no completion message
  int checked_count = 0;         // entries checked when the job started
  std::vector<TableReport> tables;  // the checked tables handed to the stages, in list order
  // Views the front end left unchecked by default, and how its user includes them; a note, not
  // a loss.
  std::vector<std::string> views_skipped;
  std::string views_hint;
  // What ended the job early when something went wrong that nothing else here says (the file
  // was closed; the tables before it stand); empty when nothing did.
  std::string failure;
  bool success = false;          // every checked table arrived complete and the file is whole
  // From the start of the job to its end; zero when not measured.
  std::chrono::steady_clock::duration elapsed{};

  int64_t RowsInserted() const;
  int TablesCreated() const;
};

// The message the job ends with.
struct OutcomeText {
  std::string summary;    // short: at most kSummaryLines lines of findings
  std::string details;    // the full report, for every outcome that is shown
  MessageIcon icon = MessageIcon::kInformation;
  bool show = true;       // false when the job ends without a closing message
};

inline constexpr char kCompletedMessage[] =
    "MySQL to MS Access conversion completed successfully.";
inline constexpr int kSummaryLines = 8;
// Said when a stop had to cut a read that the server did not answer.
inline constexpr char kSourceCutNote[] =
    "The server did not answer in time, so the connection to it was closed; the tables after "
    "the stop were not created.";

// Decides success (sets `success`) from the table reports and flags already in `outcome`.
void DecideSuccess(JobOutcome& outcome);

// Words for a job that reached its end (kFinished or kNotOpened); other ends have their own
// messages, shown where they happen. A success's summary is the completion message; with notes
// (renamed tables or columns, columns made long, views left out) they follow it. The details
// are the full report in every case, so the end box can always say what was converted.
OutcomeText DescribeOutcome(const JobOutcome& outcome);

// The notes of the outcome, one a line: what was renamed or retyped so that everything arrives,
// and the views left out.
std::vector<std::string> StructureNotes(const JobOutcome& outcome);

// The full report as plain text: the destination, the totals and the time taken, then one
// finding a line under a heading per table; below the findings of a table, under their own
// heading, the changes the value rules made to its values.
std::string FullReport(const JobOutcome& outcome);

// The changes the value rules made, one line per table, column and kind ("t: column c: 2 empty
// strings written as NULL."); empty when they changed nothing. They are not losses: they leave
// success and the closing message as they are.
std::string ValueChangesText(const JobOutcome& outcome);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_OUTCOME_REPORT_H_
