// The stages: plan the tables from the source's descriptions, then per table create, copy and
// finish, and the relationships last. This file is the part that talks to the server and the
// destination; what the statements say comes from the plans.
#include "convert/table_stages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <new>
#include <span>
#include <system_error>

#include "convert/faithful_mapping.h"
#include "convert/plan_checks.h"
#include "convert/row_read_ahead.h"
#include "convert/source_watch.h"
#include "convert/value_rules.h"
#include "source/binary_rows.h"
#include "source/source_connection.h"
#include "source/source_rules.h"
#include "source/table_description.h"
#include "target/access_rules.h"

namespace rowvane::convert {
namespace {

constexpr size_t kMaxInsertErrorsKept = 5;
// The caption follows the row count at most this often; the final count is always shown.
constexpr std::chrono::milliseconds kCaptionInterval(100);
// Rows are inserted with their writing deferred and written this many at a time: the page writes
// of one row would otherwise cost more than the row itself.
constexpr int64_t kRowsPerFlush = 1000;
// How many rows pass between two looks at the clock for the caption.
constexpr int64_t kRowsPerClockRead = 32;

std::string Quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// The values of the first row of a small query's result (a value the server gives as NULL is
// nullopt); an empty row when the result has none, nullopt when the server refused the query.
using FirstRow = std::vector<std::optional<std::string>>;
std::optional<FirstRow> QueryFirstRow(MYSQL* source, SourceWatch* watch, std::string_view sql) {
  if (source == nullptr) return std::nullopt;
  SourceWatch::Read read(watch, /*streaming=*/false);
  if (mysql_real_query(source, sql.data(), sql.size()) != 0) return std::nullopt;
  source::SourceResult result(mysql_store_result(source));
  if (result == nullptr) return std::nullopt;
  FirstRow values;
  if (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    for (unsigned int i = 0; i < mysql_num_fields(result.get()); ++i) {
      values.push_back(row[i] == nullptr ? std::nullopt : std::optional<std::string>(row[i]));
    }
  }
  return values;
}

// The connection's current database, or empty when none is chosen or the server does not say.
std::string CurrentDatabase(MYSQL* source, SourceWatch* watch) {
  const std::optional<FirstRow> row = QueryFirstRow(source, watch, "SELECT DATABASE()");
  return row && !row->empty() && row->front() ? *row->front() : "";
}

// The number of rows of source table `table`; 0 when the server does not say.
int64_t CountRows(MYSQL* source, SourceWatch* watch, const std::string& table) {
  const std::optional<FirstRow> row =
      QueryFirstRow(source, watch, "SELECT COUNT(*) FROM " + source::QuotedName(table));
  return row && !row->empty() && row->front() ? std::strtoll(row->front()->c_str(), nullptr, 10)
                                              : 0;
}

std::string DisplayName(std::string_view table_name) {
  std::string name;
  for (char c : table_name) {
    if (c != '"') name.push_back(c);
  }
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t begin = 0;
  while (begin < name.size() && blank(name[begin])) ++begin;
  size_t end = name.size();
  while (end > begin && blank(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

std::string Caption(const std::string& display_name, int64_t rows) {
  return "Converting Table: [" + display_name + "] " + std::to_string(rows) + " rows converted...";
}

// The plan's notes, each in the part of the report it belongs to.
void ReportNotes(const TablePlan& plan, TableReport* report) {
  for (const PlanNote& note : plan.notes) {
    const std::string line = note.subject + ": " + note.text;
    switch (note.kind) {
      case NoteKind::kTableRenamed:
        report->table_renamed = note.text;
        break;
      case NoteKind::kRenamed:
        report->columns_renamed.push_back(note.text);
        break;
      case NoteKind::kColumnMadeLong:
        report->columns_made_long.push_back(note.text);
        break;
      case NoteKind::kDemoted:
        report->keys_made_plain.push_back(line);
        break;
      case NoteKind::kReduced:
        report->schema_notes.push_back(Quoted(note.subject) + ": " + note.text);
        break;
      case NoteKind::kKeyLeftOut:
        report->keys_left_out.push_back(line);
        break;
      case NoteKind::kRelationLeftOut:
        report->relationships_left_out.push_back(line);
        break;
    }
  }
}

// The descriptions and Allow Zero Length of a created table. A property the file refuses costs
// only itself, and is reported.
void SetProperties(StatementSink& sink, const TablePlan& plan, TableReport* report) {
  const auto note = [&](const std::string& subject, const Status& status) {
    if (!status.ok()) report->schema_notes.push_back(subject + ": " + status.message());
  };
  if (!plan.description.empty()) {
    note("the table's description", sink.SetDescription(plan.access_name, "", plan.description));
  }
  for (const ColumnPlan& column : plan.columns) {
    if (!column.description.empty()) {
      note(Quoted(column.source_name) + "'s description",
           sink.SetDescription(plan.access_name, column.access_name, column.description));
    }
    if (column.allow_zero_length) {
      note(Quoted(column.source_name) + "'s Allow Zero Length",
           sink.SetAllowZeroLength(plan.access_name, column.access_name, true));
    }
  }
}

// The source key whose index is `index` (exact name), or null.
const KeyPlanEntry* KeyOfIndex(const TablePlan& plan, std::string_view index) {
  for (const KeyPlanEntry& key : plan.keys) {
    if (key.access_name == index) return &key;
  }
  return nullptr;
}

// Adds to the report the indexes the destination declined since `seen` were known.
void NoteDeclinedSince(const StatementSink& sink, size_t seen, const TablePlan& plan,
                       TableReport* report) {
  const std::vector<target::DeclinedIndex>& declined = sink.DeclinedIndexes();
  NoteDeclinedIndexes(std::vector<target::DeclinedIndex>(declined.begin() + seen, declined.end()),
                      {&plan}, {report});
}

// The report's line for a key made a plain index because the file takes two of its keys as
// equal that the source keeps apart: the source key's name and the two keys.
std::string EqualKeysLine(const std::string& source_key, const std::string& first,
                          const std::string& second) {
  return source_key + ": Access takes " + first + " and " + second +
         " as equal, which the source keeps apart; the key became a plain index so every row "
         "arrives";
}

// When a unique or primary key refused the last row because the destination takes two keys as
// equal that the source keeps apart (its keys held there), makes that key's index plain, so
// this and later rows arrive, and notes it with the pair of keys. True when the row may be
// tried again. Where the destination cannot make the key plain (a primary key outside deferred
// unique checks), the refusal stands, with the engine's words naming both.
bool MakeRefusingKeyPlain(StatementSink& sink, const TablePlan& plan, TableReport* report) {
  const std::optional<target::DuplicateKey> duplicate = sink.LastDuplicate();
  if (!duplicate.has_value()) return false;
  const KeyPlanEntry* key = KeyOfIndex(plan, duplicate->index);
  if (key == nullptr || key->kind == KeyKind::kPlain) return false;
  if (!sink.MakeIndexPlain(duplicate->table, duplicate->index).ok()) return false;
  report->keys_made_plain.push_back(
      EqualKeysLine(key->source_name, duplicate->refused_key, duplicate->stored_key));
  return true;
}

// What the copy of one table has relaxed so far for values its rules write as NULL.
struct NullsLetIn {
  bool primary_key = false;            // the primary key became a plain index
  std::vector<bool> required_dropped;  // per column: no longer required
};

// When the last row was refused because a value its column's rule writes as NULL (a date or
// time Access cannot hold) met the primary key or a required column, lets such values in: the
// primary key becomes a plain index, or the column stops being required, each noted with the
// reason. The source is not scanned for such values before the copy; the first one found does
// what knowing it beforehand would have done, and every row arrives. True when the row may be
// tried again; each relaxation happens once, so retrying ends.
bool LetRuleNullIn(StatementSink& sink, const TablePlan& plan, const Status& refusal,
                   const ValueFate* fates, NullsLetIn* let_in, TableReport* report) {
  const std::string& refused_column = refusal.context().column;
  if (refused_column.empty()) return false;
  size_t i = 0;
  while (i < plan.columns.size() && FileName(plan, plan.columns[i].access_name) != refused_column) {
    ++i;
  }
  if (i == plan.columns.size() || fates[i] != ValueFate::kNulled) return false;
  const ColumnPlan& column = plan.columns[i];
  const std::string why = RuleNullReason(column);
  if (why.empty()) return false;
  if (!let_in->primary_key) {
    for (const KeyPlanEntry& key : plan.keys) {
      if (key.kind != KeyKind::kPrimary ||
          std::find(key.source_columns.begin(), key.source_columns.end(), column.source_name) ==
              key.source_columns.end()) {
        continue;
      }
      if (!sink.MakeIndexPlain(plan.access_name, key.access_name).ok()) return false;
      let_in->primary_key = true;
      report->keys_made_plain.push_back(key.source_name + ": its column " +
                                        Quoted(column.source_name) + ": " + why +
                                        ", and a primary key holds no NULL");
      return true;
    }
  }
  if (let_in->required_dropped.size() < plan.columns.size()) {
    let_in->required_dropped.resize(plan.columns.size());
  }
  if (!column.required || let_in->required_dropped[i]) return false;
  if (!sink.SetRequired(plan.access_name, column.access_name, false).ok()) return false;
  let_in->required_dropped[i] = true;
  report->schema_notes.push_back(Quoted(column.source_name) + ": NOT NULL is not carried over: " +
                                 why);
  return true;
}

// Sizes of the columns that grow in the copy, as they stand.
struct GrownTexts {
  std::vector<int> sizes;         // per column: its Text size
  std::vector<bool> memo;         // per column: it became a Memo
  std::vector<bool> reverted;     // per column: it took back its own type (ColumnPlan::own_type)
  std::vector<uint32_t> longest;  // per column: the longest text seen, in UTF-16 code units
  std::vector<std::string> keys_left_out;  // access names of the keys a Memo left out
};

// Leaves out the keys over column i of `plan`, which becomes a Memo: the indexes the table has
// already are dropped, the plain ones due after the rows will not be made, and the report says
// what the plan would have said (and no more that such a key was made plain). False when an
// index cannot be dropped.
bool LeaveOutKeysOf(StatementSink& sink, const TablePlan& plan, size_t i, GrownTexts* grown,
                    TableReport* report) {
  const ColumnPlan& column = plan.columns[i];
  for (const KeyPlanEntry& key : plan.keys) {
    if (std::find(key.source_columns.begin(), key.source_columns.end(), column.source_name) ==
        key.source_columns.end()) {
      continue;
    }
    if (key.kind != KeyKind::kPlain) {
      const Status dropped = sink.DropIndex(plan.access_name, key.access_name);
      // Not there: the table was made without its keys.
      if (!dropped.ok() && dropped.code() != StatusCode::kNotFound) return false;
    }
    grown->keys_left_out.push_back(key.access_name);
    const std::string subject = key.source_name + ": ";
    std::erase_if(report->keys_made_plain,
                  [&](const std::string& line) { return line.starts_with(subject); });
    report->keys_left_out.push_back(subject +
                                    LongColumnKeyNote(column.source_name, AccessKind::kMemo));
  }
  return true;
}

// When the last row was refused because a text of a column that grows in the copy passes the
// column's size, grows the column to the longest text of the row's batch, or makes it a Memo
// (leaving out its keys) when that passes what a Text holds, and prepares the INSERT again to
// see it. True when the row may be tried again; columns only grow, so retrying ends.
bool LetTextGrow(StatementSink& sink, const TablePlan& plan, const Status& refusal,
                 const RowBatch& batch, const std::string& prepared, GrownTexts* grown,
                 TableReport* report) {
  const std::string& refused_column = refusal.context().column;
  if (refused_column.empty() || batch.longest_units.size() != plan.columns.size()) return false;
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    const ColumnPlan& column = plan.columns[i];
    if (!column.grows_in_copy || column.type.kind != AccessKind::kText ||
        FileName(plan, column.access_name) != refused_column) {
      continue;
    }
    // A column that took the type of the column it refers to takes back its own first.
    const bool reverts = column.own_type.has_value() && !grown->reverted[i];
    int longest = static_cast<int>(batch.longest_units[i]);
    if (reverts) longest = std::max(longest, column.own_type->size);
    if (grown->memo[i] || longest <= grown->sizes[i]) return false;
    if (longest <= static_cast<int>(target::kMaxTextColumnChars)) {
      if (!sink.SetTextSize(plan.access_name, column.access_name, longest).ok()) return false;
      grown->sizes[i] = longest;
    } else {
      if (!LeaveOutKeysOf(sink, plan, i, grown, report) ||
          !sink.ChangeTextToMemo(plan.access_name, column.access_name).ok()) {
        return false;
      }
      grown->memo[i] = true;
    }
    if (reverts) grown->reverted[i] = true;
    if (!prepared.empty()) (void)sink.PrepareInsert(prepared);  // else literals see the type
    return true;
  }
  return false;
}

// Adds the written values' fates to the report, per column.
void NoteValueFates(const TablePlan& plan,
                    const std::vector<std::array<int64_t, kValueFateCount>>& counts,
                    TableReport* report) {
  TableReport::ValueChanges& changes = report->value_changes;
  const auto note = [](std::map<std::string, int64_t>& to, const std::string& column, int64_t n) {
    if (n > 0) to[column] += n;
  };
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    const std::string& column = plan.columns[i].source_name;
    const auto count = [&](ValueFate fate) { return counts[i][static_cast<size_t>(fate)]; };
    note(report->values_rounded, column, count(ValueFate::kRounded));
    note(report->values_nulled, column, count(ValueFate::kNulled));
    note(changes.empty_to_null, column, count(ValueFate::kEmptyToNull));
    note(changes.zero_date_to_time, column, count(ValueFate::kZeroDateToTime));
    note(changes.bit_null_to_zero, column, count(ValueFate::kBitNullToZero));
    note(changes.cut, column, count(ValueFate::kCut));
    note(changes.replaced, column, count(ValueFate::kReplaced));
  }
}

std::string RelationshipText(const TablePlan& plan, const RelationshipPlan& relation) {
  const auto list = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + Quoted(name);
    return out;
  };
  return relation.source_name + ": " + Quoted(plan.access_name) + " (" +
         list(relation.access_columns) + ") to " + Quoted(relation.referenced_access_table) +
         " (" + list(relation.referenced_access_columns) + ")" + relation.actions;
}

// The rows of one table, from the SELECT to the last flush; what CopyTableRows does once the
// table exists and no stop came before it. Returns what the copy changed of the table's Text
// columns.
GrownTexts CopyRows(StageContext& context, const TablePlan& plan, TableReport* report) {
  StatementSink& sink = context.sink;
  MYSQL* source = context.source;
  const std::string display_name = DisplayName(plan.source_name);
  // Rows are streamed, so the server waits on us while the destination runs statements; it
  // may wait as long as we would wait for it, and no longer.
  unsigned int patience = 0;
  mysql_get_optionv(source, MYSQL_OPT_READ_TIMEOUT, &patience);
  if (patience == 0) patience = source::kRowReadTimeoutSeconds;
  {
    const std::string patient = "SET SESSION net_write_timeout = " + std::to_string(patience);
    SourceWatch::Read read(context.watch, /*streaming=*/false);
    (void)mysql_real_query(source, patient.data(), patient.size());  // refused: its default stays
  }
  // From the SELECT until its result has been read to the end, a stop ends the query on the
  // server instead of waiting for the rest of the table.
  std::optional<SourceWatch::Read> streaming;
  streaming.emplace(context.watch, /*streaming=*/true);
  // Values too long for the destination stay on the server: their columns are measured there
  // and such a value comes back as NULL with its length, so a row holding one is refused with
  // the reason before anything of it is built (a LONGBLOB of hundreds of megabytes would
  // otherwise be held several times over, only to be refused at the end).
  const std::vector<size_t> measured = MeasuredColumns(plan);
  const std::string select = BuildCopySelect(plan, kLongValueLimit);
  const std::string start = InsertStatementStart(plan.access_name);
  const size_t columns = plan.columns.size();
  const auto read_failed = [&](std::string error) {
    if (context.stop_requested.load()) {
      report->stopped = true;  // the stop ended the query before its first row
    } else {
      report->read_failed = true;
      report->read_error = std::move(error);
    }
  };
  // The rows come by the binary protocol and run as the table's prepared INSERT, bound value by
  // value, where the sink takes prepared statements, the server prepares the SELECT and every
  // column's values can be bound; otherwise as text, each row made an INSERT statement.
  source::BinaryRowReader binary;
  bool bound = false;
  if (sink.PrepareInsert(PreparedInsertStatement(start, columns))) {
    const auto bindable = [&](std::span<const MYSQL_FIELD> fields) {
      if (fields.size() != columns + measured.size()) return false;
      for (size_t i = 0; i < fields.size(); ++i) {
        const bool fits = i < columns ? BindsFrom(plan.columns[i].value_rule, fields[i])
                                      : fields[i].type == MYSQL_TYPE_LONG ||
                                            fields[i].type == MYSQL_TYPE_LONGLONG;
        if (!fits) return false;
      }
      return true;
    };
    const Status started = binary.Start(source, select, bindable);
    bound = started.ok();
    if (!bound && started.code() != StatusCode::kUnsupported) {
      read_failed(started.message());
      return {};
    }
  }
  source::SourceResult result;
  if (!bound) {
    if (mysql_real_query(source, select.data(), select.size()) == 0) {
      result.reset(mysql_use_result(source));
    }
    if (result == nullptr) {
      read_failed(mysql_error(source));
      return {};
    }
  }
  if (!bound && mysql_num_fields(result.get()) != columns + measured.size()) {
    // The table changed between its description and this read; reading on would misplace values.
    while (mysql_fetch_row(result.get()) != nullptr) {
    }
    report->read_failed = true;
    report->read_error = "the table's columns changed while it was read";
    return {};
  }
  // How often each fate befell each column's values, in rows written and in rows inserted since
  // the last flush: they count once written.
  using FateCounts = std::vector<std::array<int64_t, kValueFateCount>>;
  FateCounts fate_counts(columns);
  int64_t unflushed = 0;
  FateCounts unflushed_fates(columns);
  const auto flush = [&] {
    if (unflushed == 0) return;
    Status status = sink.Flush();
    if (status.ok()) {
      for (size_t i = 0; i < columns; ++i) {
        for (size_t f = 0; f < kValueFateCount; ++f) fate_counts[i][f] += unflushed_fates[i][f];
      }
    } else {
      report->rows_inserted -= unflushed;
      report->rows_rejected += unflushed;
      if (report->first_insert_errors.size() < kMaxInsertErrorsKept) {
        report->first_insert_errors.push_back("rows up to row " +
                                              std::to_string(report->rows_read) + " (" +
                                              std::to_string(unflushed) +
                                              " not yet written): " + status.message());
      }
    }
    unflushed = 0;
    std::fill(unflushed_fates.begin(), unflushed_fates.end(),
              std::array<int64_t, kValueFateCount>{});
  };

  NullsLetIn nulls_let_in;
  GrownTexts grown;
  for (const ColumnPlan& column : plan.columns) grown.sizes.push_back(column.type.size);
  grown.memo.assign(columns, false);
  grown.reverted.assign(columns, false);
  grown.longest.assign(columns, 0);
  const std::string prepared = bound ? PreparedInsertStatement(start, columns) : std::string();
  int64_t shown = 0;            // the row count the caption shows
  bool stopped_at_row = false;  // the stop was seen at a row that rows_read counts
  auto last_caption = std::chrono::steady_clock::now();
  const auto show = [&](int64_t rows) {
    context.window.SetCaption(Caption(display_name, rows));
    if (context.progress != nullptr) context.progress->SetRows(rows);
  };
  {
    const bool parse_ahead = !bound && sink.TakesParsedStatements();
    std::optional<RowReadAhead> read_ahead;
    if (bound) {
      read_ahead.emplace(&binary, plan);
    } else {
      read_ahead.emplace(result.get(), plan, start, parse_ahead);
    }
    RowReadAhead& rows = *read_ahead;
    bool reading = true;
    try {
      rows.Start();
    } catch (const std::system_error& error) {
      report->read_failed = true;
      report->read_error = std::string("could not start reading the rows: ") + error.what();
      reading = false;
    }
    RowBatch* batch = nullptr;
    while (reading && (batch = rows.Next(batch)) != nullptr) {
      for (size_t i = 0; i < batch->longest_units.size(); ++i) {
        grown.longest[i] = std::max(grown.longest[i], batch->longest_units[i]);
      }
      for (size_t r = 0; r < batch->count; ++r) {
        ++report->rows_read;
        if (context.stop_requested.load(std::memory_order_relaxed)) {
          report->stopped = true;
          stopped_at_row = true;
          break;
        }
        const ValueFate* fates = batch->fates.data() + r * columns;
        Status status;
        if (!batch->refusals[r].empty()) {
          status = Status(StatusCode::kLimitExceeded, batch->refusals[r]);
        } else {
          const auto insert = [&]() -> Status {
            try {
              if (bound) {
                return sink.ExecuteBoundDeferred(
                    std::span<const target::BoundValue>(batch->values).subspan(r * columns,
                                                                              columns));
              }
              return parse_ahead
                         ? sink.ExecuteParsedDeferred(batch->statements[r], *batch->parsed[r])
                         : sink.ExecuteDeferred(batch->statements[r]);
            } catch (const std::bad_alloc&) {
              return Status(StatusCode::kLimitExceeded,
                            "there was not enough memory to store the row, so it was left out");
            }
          };
          status = insert();
          // Each pass makes one more key plain, one more column take NULL or a column larger,
          // so this ends.
          const auto relaxed = [&] {
            if (status.code() == StatusCode::kConstraint) {
              return MakeRefusingKeyPlain(sink, plan, report) ||
                     LetRuleNullIn(sink, plan, status, fates, &nulls_let_in, report);
            }
            return status.code() == StatusCode::kLimitExceeded &&
                   LetTextGrow(sink, plan, status, *batch, prepared, &grown, report);
          };
          while (relaxed()) status = insert();
        }
        if (status.ok()) {
          ++report->rows_inserted;
          ++unflushed;
          for (size_t i = 0; i < columns; ++i) {
            ++unflushed_fates[i][static_cast<size_t>(fates[i])];
          }
          if (unflushed >= kRowsPerFlush) flush();
        } else {
          ++report->rows_rejected;
          if (report->first_insert_errors.size() < kMaxInsertErrorsKept) {
            report->first_insert_errors.push_back("row " + std::to_string(report->rows_read) +
                                                  ": " + status.message());
          }
        }
        // The clock is read every few rows only: reading it costs more than a small row.
        if (shown != 0 && report->rows_read % kRowsPerClockRead != 0) continue;
        const auto now = std::chrono::steady_clock::now();
        if (shown == 0 || now - last_caption >= kCaptionInterval) {
          flush();  // the caption never counts a row the file does not hold yet
          shown = report->rows_read;
          last_caption = now;
          show(shown);
        }
      }
      if (report->stopped) break;
    }
    if (reading && !rows.error().empty()) {
      report->read_failed = true;
      report->read_error = rows.error();
      report->unexpected_failure = rows.error();
    }
    // Leaving the block reads the rest of the result (after a stop) and ends the reading thread
    // before the connection is used again.
  }
  flush();
  const bool read_error = bound ? !binary.status().ok() : mysql_errno(source) != 0;
  // A read ended by the stop (its query killed, or its connection cut) is a stop, not a loss.
  if (!report->stopped && read_error && context.stop_requested.load()) {
    report->stopped = true;
  }
  if (!report->stopped && !report->read_failed && read_error) {
    report->read_failed = true;
    report->read_error = bound ? binary.status().message() : mysql_error(source);
  }
  NoteValueFates(plan, fate_counts, report);
  for (size_t i = 0; i < columns; ++i) {
    const ColumnPlan& column = plan.columns[i];
    int size = column.type.size;  // what the column was made with, or its own type's
    if (grown.reverted[i]) {
      report->schema_notes.push_back(Quoted(column.source_name) + ": " +
                                     KeepsOwnTypeNote(*column.own_type, column.refers_to,
                                                      column.type,
                                                      LongestTextMisfit(grown.longest[i])));
      size = column.own_type->size;
    }
    if (grown.memo[i]) {
      report->columns_made_long.push_back(MemoTextNote(column.source_name, grown.longest[i]));
    } else if (grown.sizes[i] != size) {
      report->schema_notes.push_back(Quoted(column.source_name) + ": " +
                                     GrownTextNote(grown.sizes[i], size));
    }
  }
  // What the server had already sent when its query was ended is read and dropped here, so the
  // connection stays in step for the next table (a streamed result must be read to its end).
  result.reset();
  binary.Close();
  streaming.reset();
  const int64_t converted = stopped_at_row ? report->rows_read - 1 : report->rows_read;
  if (converted != shown) show(converted);
  return grown;
}

// Makes `plan` say what the copy made of its columns and keys.
void FollowGrownTexts(const GrownTexts& grown, TablePlan* plan) {
  for (size_t i = 0; i < plan->columns.size() && i < grown.sizes.size(); ++i) {
    ColumnPlan& column = plan->columns[i];
    if (grown.memo[i]) {
      column.type = AccessType{AccessKind::kMemo};
      column.type_text.clear();
    } else if (column.type.kind == AccessKind::kText && grown.sizes[i] != column.type.size) {
      column.type.size = grown.sizes[i];
      column.type_text.clear();
    }
  }
  std::erase_if(plan->keys, [&](const KeyPlanEntry& key) {
    return std::find(grown.keys_left_out.begin(), grown.keys_left_out.end(), key.access_name) !=
           grown.keys_left_out.end();
  });
}

}  // namespace

ProgressTracker::ProgressTracker(JobWindow& window, int table_count,
                                 std::optional<int64_t> job_rows_estimate)
    : window_(window), job_start_(std::chrono::steady_clock::now()) {
  progress_.table_count = table_count;
  progress_.job_rows_estimate = job_rows_estimate;
  table_start_ = job_start_;
}

void ProgressTracker::StartTable(const std::string& table, int number,
                                 std::optional<int64_t> rows_estimate) {
  rows_before_table_ = progress_.job_rows;
  table_start_ = std::chrono::steady_clock::now();
  progress_.phase = JobProgress::Phase::kStarting;
  progress_.table = table;
  progress_.table_number = number;
  progress_.table_rows = 0;
  progress_.table_rows_estimate = rows_estimate;
  Show();
}

void ProgressTracker::SetPhase(JobProgress::Phase phase) {
  progress_.phase = phase;
  Show();
}

void ProgressTracker::SetRows(int64_t rows) {
  progress_.phase = JobProgress::Phase::kCopying;
  progress_.table_rows = rows;
  progress_.job_rows = rows_before_table_ + rows;
  Show();
}

void ProgressTracker::SetStopped() {
  progress_.stopped = true;
  Show();
}

void ProgressTracker::Show() {
  const auto now = std::chrono::steady_clock::now();
  progress_.table_elapsed = now - table_start_;
  progress_.job_elapsed = now - job_start_;
  window_.ShowProgress(progress_);
}

std::vector<std::optional<TablePlan>> TableStages::PlanTables(
    StageContext& context, const SchemaMapping& mapping, const std::vector<std::string>& tables) {
  std::vector<std::optional<TablePlan>> plans(tables.size());
  if (context.source == nullptr) return plans;
  const std::string schema = CurrentDatabase(context.source, context.watch);
  std::vector<source::SourceDescription> descriptions;
  std::vector<size_t> described;  // index into `tables` of each description
  for (size_t i = 0; i < tables.size(); ++i) {
    Result<source::SourceDescription> description = [&] {
      SourceWatch::Read read(context.watch, /*streaming=*/false);
      return source::ReadSourceDescription(context.source, schema, tables[i]);
    }();
    if (!description.ok()) continue;
    descriptions.push_back(std::move(description).value());
    described.push_back(i);
  }
  // What the plans need to know of the stored values is asked once per table; a question the
  // server does not answer leaves its facts unknown, which the checks take at their worst.
  const std::vector<std::vector<source::ColumnQuestion>> questions =
      PlanningQuestions(mapping, descriptions);
  for (size_t i = 0; i < descriptions.size(); ++i) {
    if (questions[i].empty()) continue;
    SourceWatch::Read read(context.watch, /*streaming=*/false);
    (void)source::AskAboutValues(context.source, questions[i], &descriptions[i]);
  }
  std::vector<TablePlan> planned = convert::PlanTables(mapping, descriptions);
  for (size_t i = 0; i < planned.size(); ++i) plans[described[i]] = std::move(planned[i]);
  return plans;
}

void TableStages::CreateTable(StageContext& context, TablePlan& plan, TableReport* report) {
  report->table_name = plan.source_name;
  report->described = true;
  report->access_name = plan.access_name;
  ReportNotes(plan, report);
  if (!plan.refusal.empty()) {
    report->create_error = plan.refusal;
    return;
  }
  StatementSink& sink = context.sink;
  const size_t declined_before = sink.DeclinedIndexes().size();
  Status status = sink.Execute(plan.create_statement);
  if (!status.ok() && plan.keyless_create_statement != plan.create_statement) {
    // One key the destination refuses must not cost the whole table: try again without keys.
    Status keyless = sink.Execute(plan.keyless_create_statement);
    if (keyless.ok()) {
      report->keys_left_out.push_back("primary and unique keys: the destination refused them (" +
                                      status.message() + ")");
      std::erase_if(plan.keys, [](const KeyPlanEntry& k) { return k.kind != KeyKind::kPlain; });
    }
    status = keyless;
  }
  report->created = status.ok();
  if (!status.ok()) {
    report->create_error = status.message();
    return;
  }
  SetProperties(sink, plan, report);
  NoteDeclinedSince(sink, declined_before, plan, report);
}

void TableStages::CopyTableRows(StageContext& context, TablePlan& plan, TableReport* report) {
  context.window.StartTimer1();
  if (context.stop_requested.load(std::memory_order_relaxed)) {
    // Nothing would be inserted; do not make the server send the table only to drop it.
    report->stopped = true;
    return;
  }
  if (context.source == nullptr) {
    report->read_failed = true;
    report->read_error = "no source connection";
    return;
  }
  if (!report->created) {
    // No row goes anywhere but into the table created for it; the report says how many rows
    // stayed behind.
    report->rows_read = CountRows(context.source, context.watch, plan.source_name);
    return;
  }
  const GrownTexts grown = CopyRows(context, plan, report);
  FollowGrownTexts(grown, &plan);
  const std::vector<std::string>& keys_left_out = grown.keys_left_out;
  if (report->stopped) return;  // a stopped conversion does not spend time on indexes
  StatementSink& sink = context.sink;
  const size_t declined_before = sink.DeclinedIndexes().size();
  for (const std::string& index_statement : plan.after_rows_statements) {
    // The index's name, the statement's first quoted name.
    const size_t open = index_statement.find_first_of("[`");
    const size_t close = index_statement.find_first_of("]`", open + 1);
    const std::string name = index_statement.substr(open + 1, close - open - 1);
    if (std::find(keys_left_out.begin(), keys_left_out.end(), name) != keys_left_out.end()) {
      continue;  // over a column that became a Memo
    }
    Status status = sink.Execute(index_statement);
    if (!status.ok()) report->indexes_declined.push_back(name + ": " + status.message());
  }
  NoteDeclinedSince(sink, declined_before, plan, report);
  // An AutoNumber continues after the source's next value, not only after the largest id that
  // arrived (the source may have given out higher ones since deleted).
  for (const ColumnPlan& column : plan.columns) {
    if (!column.autonumber || column.type.seed <= 1) continue;
    const Status status = sink.SetNextAutoNumber(plan.access_name, column.type.seed);
    if (!status.ok()) {
      report->schema_notes.push_back(Quoted(column.source_name) +
                                     ": the AutoNumber could not be set to continue at " +
                                     std::to_string(column.type.seed) + ": " + status.message());
    }
  }
}

void TableStages::FinishTable(StageContext& context, const TablePlan& plan, TableReport* report) {
  if (!report->created) return;
  // A failure here is a write failure, which the engine keeps: the close reports it.
  const size_t declined_before = context.sink.DeclinedIndexes().size();
  (void)context.sink.FinishTable(plan.access_name);
  // Writing the indexes may find keys repeated that came too far apart to be seen on insert.
  NoteDeclinedSince(context.sink, declined_before, plan, report);
}

void TableStages::CreateRelationships(StageContext& context, const std::vector<TablePlan>& plans,
                                      const std::vector<TableReport*>& reports) {
  StatementSink& sink = context.sink;
  std::map<std::string, bool> created;  // source table name -> created in this job
  for (size_t i = 0; i < plans.size(); ++i) created[plans[i].source_name] = reports[i]->created;
  for (size_t i = 0; i < plans.size(); ++i) {
    TableReport& report = *reports[i];
    if (!report.created) continue;
    for (const RelationshipPlan& relation : plans[i].relationships) {
      auto referenced = created.find(relation.referenced_source_table);
      Status status;
      std::string broken;  // what the copy changed that the relationship cannot take
      for (const TablePlan& other : plans) {
        if (other.source_name == relation.referenced_source_table) {
          broken = RelationshipBroken(plans[i], relation, other);
        }
      }
      if (referenced == created.end() || !referenced->second) {
        status = Status(StatusCode::kNotFound, "the table it refers to, " +
                                                   Quoted(relation.referenced_source_table) +
                                                   ", was not created");
      } else if (!broken.empty()) {
        status = Status(StatusCode::kInvalidArgument, broken);
      } else {
        status = sink.Execute(relation.statement);
      }
      if (status.ok()) {
        report.relationships_created.push_back(RelationshipText(plans[i], relation));
        continue;
      }
      report.relationships_left_out.push_back(relation.source_name + ": " + status.message());
      const bool key_kept =
          std::any_of(plans[i].keys.begin(), plans[i].keys.end(), [&](const KeyPlanEntry& key) {
            return key.served_by_relationship && key.access_columns == relation.access_columns;
          });
      if (relation.replaced_index_statement.empty() || !key_kept) continue;
      const Status index = sink.Execute(relation.replaced_index_statement);
      if (!index.ok()) {
        report.indexes_declined.push_back(relation.source_name + ": " + index.message());
      }
    }
  }
}

TableStages& DefaultTableStages() {
  static TableStages stages;
  return stages;
}

void NoteDeclinedIndexes(const std::vector<target::DeclinedIndex>& declined,
                         const std::vector<const TablePlan*>& plans,
                         const std::vector<TableReport*>& reports) {
  for (const target::DeclinedIndex& index : declined) {
    for (size_t i = 0; i < plans.size(); ++i) {
      if (plans[i]->access_name != index.table) continue;
      // The name the user knows: the source key's, or the foreign key's whose index it is.
      std::string subject = index.index;
      if (const KeyPlanEntry* key = KeyOfIndex(*plans[i], index.index)) {
        subject = key->source_name;
      } else {
        for (const RelationshipPlan& relation : plans[i]->relationships) {
          if (relation.access_name == index.index) subject = relation.source_name;
        }
      }
      const bool made_plain = index.outcome == target::DeclinedIndex::Outcome::kMadePlain;
      const std::string line = made_plain
                                   ? EqualKeysLine(subject, index.first_key, index.second_key)
                                   : subject + ": " + index.reason;
      std::vector<std::string>& lines =
          made_plain ? reports[i]->keys_made_plain : reports[i]->indexes_declined;
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
      break;
    }
  }
}

}  // namespace rowvane::convert
