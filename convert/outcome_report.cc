// Turns the table reports of a finished job into the closing message and the full report.
#include "convert/outcome_report.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "convert/progress_meter.h"

namespace rowvane::convert {
namespace {

constexpr size_t kEngineTextChars = 160;  // an engine text in the summary is cut to this

// Cuts `text` to at most `max_chars` characters, never inside a UTF-8 sequence, and marks the
// cut. Line breaks become spaces so one finding stays one line.
std::string Shorten(const std::string& text, size_t max_chars) {
  // Whether something was cut is told by comparing byte lengths before the line breaks are
  // replaced. The replacement swaps one byte for one byte, so it cannot upset that result.
  std::string out(Utf8FirstChars(text, max_chars));
  const bool cut = out.size() < text.size();
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // The dots come on top of `max_chars`: a text cut to 160 characters ends up 163 long.
  return cut ? out + "..." : out;
}

// Ends `text` with a full stop unless it already ends a sentence.
std::string EndSentence(std::string text) {
  // The empty test must come first, since back() on an empty string is undefined. An empty text
  // becomes a lone full stop.
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) {
    text += '.';
  }
  return text;
}

// Callers may pass the verb along with the noun, so that both agree with the count: 1 gives "1 row
// was", while 0 and 2 give "0 rows were" and "2 rows were".
std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line per thing of this table that did not arrive as it was. `cut` shortens engine texts.
std::vector<std::string> Findings(const TableReport& t, bool cut) {
  auto text = [cut](const std::string& s) { return cut ? Shorten(s, kEngineTextChars) : s; };
  std::vector<std::string> lines;
  // Each line built here must start with the table name followed by ": ". FullReport removes
  // exactly that many bytes, the name's size plus 2, before it prints the line under the table's
  // heading.
  const std::string& name = t.table_name;
  // With no field list there is nothing further to tell, so this one line stands alone and the
  // checks below are skipped.
  if (!t.described) {
    lines.push_back(name + ": not created; its field list could not be read.");
    return lines;
  }
  // Not created and rows rejected exclude each other here: when the table does not exist, the rows
  // read are reported once as not copied, not also as rejected.
  if (!t.created) {
    std::string line = name + ": not created";
    if (!t.create_error.empty()) line += ": " + text(t.create_error);
    // The sentence is closed before the row count is added, so an engine text that brings its own
    // full stop does not get a second one.
    line = EndSentence(line);
    if (t.rows_read > 0) line += " " + Plural(t.rows_read, "row was", "rows were") + " not copied.";
    lines.push_back(line);
  } else if (t.rows_rejected > 0) {
    std::string line = name + ": " + std::to_string(t.rows_rejected) + " of " +
                       std::to_string(t.rows_read) + " rows were not copied";
    if (!t.first_insert_errors.empty()) {
      line += " (" + text(t.first_insert_errors.front()) + ")";
    }
    lines.push_back(line + ".");
    // The summary shows just the first insert error, in the parentheses above. The full report
    // adds the remaining ones, hence the start at index 1.
    if (!cut) {
      for (size_t i = 1; i < t.first_insert_errors.size(); ++i) {
        lines.push_back(name + ": row not copied: " + t.first_insert_errors[i]);
      }
    }
  }
  // From here on the checks are independent of each other, so one table can add a line for
  // rejected rows, one for a failed read and one for a stop.
  if (t.read_failed) {
    std::string line = name + ": reading its rows from the server failed after " +
                       Plural(t.rows_read, "row", "rows");
    if (!t.read_error.empty()) line += ": " + text(t.read_error);
    lines.push_back(EndSentence(line));
  }
  if (t.stopped) {
    lines.push_back(name + ": stopped; " + Plural(t.rows_inserted, "row was", "rows were") +
                    " copied.");
  }
  for (const std::string& key : t.keys_left_out) {
    lines.push_back(name + ": key left out: " + text(key));
  }
  for (const std::string& key : t.keys_made_plain) {
    lines.push_back(name + ": unique key made a plain index: " + text(key));
  }
  for (const std::string& index : t.indexes_declined) {
    lines.push_back(name + ": index not created: " + text(index));
  }
  for (const std::string& relationship : t.relationships_left_out) {
    lines.push_back(name + ": foreign key not made a relationship: " + text(relationship));
  }
  for (const auto& [column, count] : t.values_rounded) {
    lines.push_back(name + ": " + Plural(count, "value", "values") + " of column " + column +
                    " rounded to the nearest Number.");
  }
  for (const auto& [column, count] : t.values_nulled) {
    lines.push_back(name + ": " + Plural(count, "value", "values") + " of column " + column +
                    " the target cannot hold, stored as NULL.");
  }
  return lines;
}

// One line per column and kind of change the value rules made in this table; these are not
// losses, so they stay apart from the findings.
std::vector<std::string> ValueChangeLines(const TableReport& t) {
  struct Kind {
    const std::map<std::string, int64_t>* counts;
    const char* one;
    const char* many;
    const char* what;
  };
  // Unlike findings and notes, these lines carry no table name. FullReport prints them under the
  // table's heading, and ValueChangesText puts the name in front itself.
  const TableReport::ValueChanges& c = t.value_changes;
  // The order of this array is the order of the lines in the report. The entries point into `t`,
  // which outlives them, so no counts are copied.
  const Kind kinds[] = {
      {&c.empty_to_null, "empty string", "empty strings", "written as NULL"},
      {&c.zero_date_to_time, "zero date", "zero dates", "written as the time 00:00:00"},
      {&c.bit_null_to_zero, "NULL BIT(1) value", "NULL BIT(1) values", "written as 0"},
      {&c.cut, "value", "values", "cut to whole milliseconds"},
      {&c.replaced, "text", "texts",
       "changed: U+0000 removed, invalid UTF-8 replaced by U+FFFD"},
  };
  std::vector<std::string> lines;
  for (const Kind& kind : kinds) {
    for (const auto& [column, count] : *kind.counts) {
      lines.push_back("column " + column + ": " + Plural(count, kind.one, kind.many) + " " +
                      kind.what + ".");
    }
  }
  return lines;
}

// One line per note on how this table was shaped so that everything arrives.
std::vector<std::string> TableNotes(const TableReport& t) {
  std::vector<std::string> lines;
  const std::string& name = t.table_name;
  // The new name is told just for a table that exists. For one that was not created, the finding
  // about the failure stands without it.
  if (t.created && !t.table_renamed.empty()) lines.push_back(name + ": " + t.table_renamed + ".");
  for (const std::string& column : t.columns_renamed) {
    lines.push_back(name + ": column " + column + ".");
  }
  for (const std::string& column : t.columns_made_long) {
    lines.push_back(name + ": column " + column + ".");
  }
  // These notes may already end as sentences, so the full stop is added conditionally. As in
  // Findings, the name and ": " must lead, because FullReport strips them.
  for (const std::string& note : t.schema_notes) lines.push_back(EndSentence(name + ": " + note));
  return lines;
}

std::string ViewsNote(const JobOutcome& outcome) {
  // An empty result means there is nothing to say, and both callers test for it before adding a
  // line.
  if (outcome.views_skipped.empty()) return "";
  std::string line =
      outcome.views_skipped.size() == 1 ? "View not converted: " : "Views not converted: ";
  // Two views a and b with the hint h give "Views not converted: a, b (h)."
  for (size_t i = 0; i < outcome.views_skipped.size(); ++i) {
    line += (i > 0 ? ", " : "") + outcome.views_skipped[i];
  }
  if (!outcome.views_hint.empty()) line += " (" + outcome.views_hint + ")";
  return line + ".";
}

// Appends up to kSummaryLines of `lines` as a list, and a count of the rest.
void AppendList(const std::vector<std::string>& lines, std::string* out) {
  // Ten lines give eight entries and "... and 2 more." The template argument is needed because
  // size() and the int constant have different types.
  const size_t shown = std::min<size_t>(lines.size(), kSummaryLines);
  // The line break goes before each entry, so the text already in `out` needs none at its end, and
  // an empty list leaves it unchanged.
  for (size_t i = 0; i < shown; ++i) *out += "\n- " + lines[i];
  if (lines.size() > shown) *out += "\n... and " + std::to_string(lines.size() - shown) + " more.";
}

constexpr char kNotesHeading[] = "Notes on names, types and views:";
constexpr char kFaithfulLine[] =
    "Schema: faithful (MySQL types, AutoNumber, required fields, defaults and relationships "
    "kept).";

// The total is the number of checked entries, not of table reports, so tables that were not
// reached still count: with five checked and a stop after two were created, it says "2 of 5 tables
// created".
std::string Totals(const JobOutcome& outcome) {
  return std::to_string(outcome.TablesCreated()) + " of " +
         std::to_string(outcome.checked_count) + " tables created, " +
         Plural(outcome.RowsInserted(), "row", "rows") + " copied.";
}

}  // namespace

int64_t JobOutcome::RowsInserted() const {
  int64_t rows = 0;
  for (const TableReport& t : tables) rows += t.rows_inserted;
  return rows;
}

int JobOutcome::TablesCreated() const {
  // A table counts once it exists, even if some of its rows did not arrive.
  return static_cast<int>(
      std::count_if(tables.begin(), tables.end(), [](const TableReport& t) { return t.created; }));
}

void DecideSuccess(JobOutcome& outcome) {
  // The comparison with `checked_count` matters because all_of is true for an empty list and for a
  // shortened one: a job that broke off after two complete tables out of five would otherwise
  // pass. The flags and reports must be final before this runs, and it must run before
  // DescribeOutcome, which reads `success`.
  outcome.success =
      outcome.end == JobEnd::kFinished && outcome.opened && outcome.close_error.empty() &&
      outcome.failure.empty() && !outcome.stopped && static_cast<int>(outcome.tables.size()) == outcome.checked_count &&
      std::all_of(outcome.tables.begin(), outcome.tables.end(),
                  [](const TableReport& t) { return t.Complete(); });
}

OutcomeText DescribeOutcome(const JobOutcome& outcome) {
  OutcomeText out;
  // The result goes back with `show` false and both texts empty, so the caller must look at `show`
  // first.
  if (outcome.end != JobEnd::kFinished && outcome.end != JobEnd::kNotOpened) {
    out.show = false;
    return out;
  }
  const std::vector<std::string> notes = StructureNotes(outcome);
  if (outcome.success) {
    out.summary = kCompletedMessage;
    if (outcome.schema == SchemaMode::kFaithful) out.summary += "\n" + std::string(kFaithfulLine);
    out.icon = MessageIcon::kInformation;
    if (!notes.empty()) {
      out.summary += "\n\n" + std::string(kNotesHeading);
      AppendList(notes, &out.summary);
    }
    out.details = FullReport(outcome);
    return out;
  }

  // The first branch that matches decides the headline and the icon, from the gravest cause down.
  // A job that was stopped and whose file could not be finished is thus reported as failed.
  // FullReport names each of these causes on its own line instead.
  std::string head;
  if (outcome.end == JobEnd::kNotOpened) {
    out.icon = MessageIcon::kError;
    head = "The conversion failed: the destination file could not be opened";
    if (!outcome.open_error.empty()) head += " (" + Shorten(outcome.open_error, kEngineTextChars) + ")";
    head += ".\nNo table was converted.";
  } else if (!outcome.failure.empty()) {
    out.icon = MessageIcon::kError;
    head = "The conversion failed: " + Shorten(outcome.failure, kEngineTextChars) +
           ".\nThe file was closed with the tables converted before. " + Totals(outcome);
  } else if (!outcome.close_error.empty()) {
    out.icon = MessageIcon::kError;
    head = "The conversion failed: the destination file could not be finished (" +
           Shorten(outcome.close_error, kEngineTextChars) + ").\nIt may be incomplete or unreadable. " +
           Totals(outcome);
  } else if (outcome.stopped) {
    out.icon = MessageIcon::kWarning;
    head = "The conversion was stopped. " + Totals(outcome) +
           "\nThe rows after the stop were not copied.";
    if (outcome.source_cut) head += "\n" + std::string(kSourceCutNote);
  } else {
    // This is what remains when no single cause ended the job, for example when a table has losses
    // of its own.
    out.icon = MessageIcon::kWarning;
    head = "The conversion finished, but not everything arrived. " + Totals(outcome);
  }

  std::vector<std::string> lines;
  // The findings of all tables go into one list, so the limit of kSummaryLines holds for the whole
  // message and not per table.
  for (const TableReport& t : outcome.tables) {
    for (std::string& line : Findings(t, /*cut=*/true)) lines.push_back(std::move(line));
  }
  out.summary = head;
  if (outcome.schema == SchemaMode::kFaithful) out.summary += "\n" + std::string(kFaithfulLine);
  // Together with the break AppendList puts before its first entry, this makes an empty line
  // between the headline and the list.
  if (!lines.empty()) out.summary += "\n";
  AppendList(lines, &out.summary);
  // The notes are a list of their own with their own limit, so a message can hold eight findings
  // and eight notes, each list followed by its count of the rest.
  if (!notes.empty()) {
    out.summary += "\n\n" + std::string(kNotesHeading);
    AppendList(notes, &out.summary);
  }
  out.details = FullReport(outcome);
  return out;
}

std::vector<std::string> StructureNotes(const JobOutcome& outcome) {
  std::vector<std::string> notes;
  for (const TableReport& t : outcome.tables) {
    for (std::string& line : TableNotes(t)) notes.push_back(std::move(line));
  }
  // The views come last because they belong to the job and not to one table.
  if (const std::string views = ViewsNote(outcome); !views.empty()) notes.push_back(views);
  return notes;
}

std::string FullReport(const JobOutcome& outcome) {
  std::string out = "Rowvane conversion report\n";
  out += "Destination: " + outcome.destination + "\n";
  if (outcome.schema == SchemaMode::kFaithful) out += std::string(kFaithfulLine) + "\n";
  if (outcome.end == JobEnd::kNotOpened) {
    out += "The destination file could not be opened: " + outcome.open_error + "\n";
  }
  if (!outcome.close_error.empty()) {
    out += "The destination file could not be finished: " + outcome.close_error + "\n";
  }
  if (!outcome.failure.empty()) out += "The conversion failed: " + outcome.failure + "\n";
  if (outcome.stopped) out += "The conversion was stopped.\n";
  if (outcome.source_cut) out += std::string(kSourceCutNote) + "\n";
  out += Totals(outcome) + "\n";
  if (outcome.elapsed > std::chrono::steady_clock::duration::zero()) {
    out += "Time taken: " + FormatDuration(std::chrono::duration_cast<Seconds>(outcome.elapsed)) +
           "\n";
  }
  if (const std::string views = ViewsNote(outcome); !views.empty()) out += views + "\n";
  for (const TableReport& t : outcome.tables) {
    out += "\nTable " + t.table_name + "\n";
    // A table that was not created gets no row of counts; its finding already says how many rows
    // were not copied.
    if (t.created) {
      out += "  created; rows read " + std::to_string(t.rows_read) + ", copied " +
             std::to_string(t.rows_inserted) + ", not copied " + std::to_string(t.rows_rejected) +
             "\n";
    }
    // Uncut, so engine texts appear in full and the further insert errors are listed too.
    // "complete" below means exactly that this list is empty.
    const std::vector<std::string> lines = Findings(t, /*cut=*/false);
    if (lines.empty()) out += "  complete\n";
    for (const std::string& line : lines) {
      // The table name leads every finding; under its own heading it is said once.
      out += "  " + line.substr(t.table_name.size() + 2) + "\n";
    }
    // TableNotes leads with the name in the same way, so the same number of bytes is dropped: 8
    // for a table named "orders".
    for (const std::string& line : TableNotes(t)) {
      out += "  note: " + line.substr(t.table_name.size() + 2) + "\n";
    }
    for (const std::string& relationship : t.relationships_created) {
      out += "  relationship: " + relationship + "\n";
    }
    const std::vector<std::string> changes = ValueChangeLines(t);
    if (!changes.empty()) out += "  changed by the value rules (nothing lost):\n";
    for (const std::string& line : changes) out += "    " + line + "\n";
  }
  return out;
}

std::string ValueChangesText(const JobOutcome& outcome) {
  std::string out;
  for (const TableReport& t : outcome.tables) {
    // Each line ends with a line break, the last one included, so the text can be appended to a
    // log as it is.
    for (const std::string& line : ValueChangeLines(t)) out += t.table_name + ": " + line + "\n";
  }
  return out;
}

}  // namespace rowvane::convert
