// The per-table stages: read a table's description, keys and rows from the source connection
// and send the destination's statements to a sink. Statement texts come from column_mapping,
// key_plan and value_format; this file is the part that talks to the server.
#include "convert/sink_stages.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "convert/column_mapping.h"
#include "convert/key_plan.h"
#include "convert/progress_feed.h"
#include "convert/row_read_ahead.h"
#include "convert/source_watch.h"
#include "convert/value_format.h"
#include "target/jet4_format.h"
#include "source/source_connection.h"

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

struct ResultDeleter {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// Runs a query and takes its whole (small) result; null when the server refused either.
ResultPtr QueryAll(MYSQL* source, SourceWatch* watch, const std::string& sql) {
  if (source == nullptr) return nullptr;
  SourceWatch::Read read(watch, /*streaming=*/false);
  if (mysql_real_query(source, sql.data(), sql.size()) != 0) return nullptr;
  return ResultPtr(mysql_store_result(source));
}

// The table's field descriptions, from an empty SELECT of all its columns (the result keeps
// the descriptions alive).
struct FieldList {
  ResultPtr result;
  std::span<const MYSQL_FIELD> fields;
};

// "`a`, `b`, ...": every column of the table by name, in table order, including those the server
// hides from "SELECT *" (invisible columns); "*" when the server does not list them.
std::string AllColumns(MYSQL* source, SourceWatch* watch, const std::string& table_name) {
  ResultPtr result = QueryAll(source, watch, "SHOW COLUMNS FROM " + SourceName(table_name));
  if (result == nullptr || mysql_num_fields(result.get()) == 0) return "*";
  std::string list;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    if (row[0] == nullptr) return "*";
    if (!list.empty()) list += ", ";
    list += SourceName(std::string_view(row[0], lengths[0]));
  }
  return list.empty() ? "*" : list;
}

std::optional<FieldList> ReadFieldList(MYSQL* source, SourceWatch* watch,
                                       const std::string& table_name) {
  ResultPtr result = QueryAll(source, watch, "SELECT " + AllColumns(source, watch, table_name) +
                                                 " FROM " + SourceName(table_name) + " LIMIT 0");
  if (result == nullptr) return std::nullopt;
  const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
  const unsigned int count = mysql_num_fields(result.get());
  FieldList list{std::move(result), {}};
  if (fields != nullptr) list.fields = std::span<const MYSQL_FIELD>(fields, count);
  return list;
}

// Longest character of the connection's character set in bytes (4 for utf8mb4).
unsigned int MaxCharBytes(MYSQL* source) {
  MY_CHARSET_INFO charset{};
  mysql_get_character_set_info(source, &charset);
  return charset.mbmaxlen == 0 ? 1 : charset.mbmaxlen;
}

// Column positions of a result by name; -1 where the result has no such column.
int ColumnIndex(MYSQL_RES* result, std::string_view name) {
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  const unsigned int count = mysql_num_fields(result);
  for (unsigned int i = 0; i < count; ++i) {
    if (fields[i].name != nullptr && name == fields[i].name) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::vector<SourceKeyPart>> ReadKeyParts(MYSQL* source, SourceWatch* watch,
                                                       const std::string& table_name) {
  ResultPtr result = QueryAll(source, watch, "SHOW INDEX FROM " + SourceName(table_name));
  if (result == nullptr) return std::nullopt;
  const int key_name = ColumnIndex(result.get(), "Key_name");
  const int non_unique = ColumnIndex(result.get(), "Non_unique");
  const int column_name = ColumnIndex(result.get(), "Column_name");
  const int sub_part = ColumnIndex(result.get(), "Sub_part");
  if (key_name < 0 || non_unique < 0 || column_name < 0) return std::nullopt;
  std::vector<SourceKeyPart> parts;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    SourceKeyPart part;
    part.key_name = row[key_name] == nullptr ? "" : row[key_name];
    part.unique = row[non_unique] != nullptr && std::string_view(row[non_unique]) == "0";
    part.column = row[column_name] == nullptr ? "" : row[column_name];
    part.prefix = sub_part >= 0 && row[sub_part] != nullptr;
    parts.push_back(std::move(part));
  }
  return parts;
}

// Column name -> collation name, for the columns that have one.
std::map<std::string, std::string> ReadCollations(MYSQL* source, SourceWatch* watch,
                                                  const std::string& table_name) {
  std::map<std::string, std::string> collations;
  ResultPtr result = QueryAll(source, watch, "SHOW FULL COLUMNS FROM " + SourceName(table_name));
  if (result == nullptr) return collations;
  const int field = ColumnIndex(result.get(), "Field");
  const int collation = ColumnIndex(result.get(), "Collation");
  if (field < 0 || collation < 0) return collations;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    if (row[field] != nullptr && row[collation] != nullptr) collations[row[field]] = row[collation];
  }
  return collations;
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

// Adds to the report the indexes the destination declined since `seen` were known.
void NoteDeclinedIndexes(const StatementSink& sink, size_t seen, TableReport* report) {
  const std::vector<target::DeclinedIndex>& declined = sink.DeclinedIndexes();
  for (size_t i = seen; i < declined.size(); ++i) {
    report->indexes_declined.push_back(declined[i].index + ": " + declined[i].reason);
  }
}

std::string_view OrgName(const MYSQL_FIELD& field) {
  if (field.org_name == nullptr) return {};
  return {field.org_name, field.org_name_length};
}

// When a unique key refused the last row because the destination takes two keys as equal that
// the source keeps apart (its unique keys held there), makes that key's index plain, so this and
// later rows arrive, and notes it with the pair of keys. True when the row may be tried again.
// A primary key cannot be made plain: its refusal stands, with the engine's words naming both.
bool MakeRefusingKeyPlain(StatementSink& sink, const RowCopy& copy, TableReport* report) {
  const std::optional<target::DuplicateKey> duplicate = sink.LastDuplicate();
  if (!duplicate.has_value() || duplicate->primary || !copy.unique_key_source) return false;
  const std::optional<std::string> source_key = copy.unique_key_source(duplicate->index);
  if (!source_key.has_value()) return false;
  if (!sink.MakeIndexPlain(duplicate->table, duplicate->index).ok()) return false;
  report->keys_made_plain.push_back(
      *source_key + ": Access takes " + duplicate->refused_key + " and " + duplicate->stored_key +
      " as equal, which the source keeps apart; the key became a plain index so every row arrives");
  return true;
}

// Adds the written values' fates to the report, per column.
void NoteValueFates(std::span<const MYSQL_FIELD> fields,
                    const std::vector<std::array<int64_t, kValueFateCount>>& counts,
                    TableReport* report) {
  TableReport::ValueChanges& changes = report->value_changes;
  const auto note = [](std::map<std::string, int64_t>& to, const std::string& column, int64_t n) {
    if (n > 0) to[column] += n;
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string column(OrgName(fields[i]));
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

// Decides the table's destination name once: the rules' name, or the first free numbered one
// when another table of this job holds it already.
void DecideAccessName(const SinkStageContext& context, const std::string& table_name,
                      TableReport* report) {
  if (!report->access_name.empty()) return;
  const std::string rule_name = AccessTableName(table_name);
  if (context.table_names == nullptr || !context.table_names->Contains(rule_name)) {
    report->access_name = rule_name;
    return;
  }
  report->access_name = context.table_names->FirstFree(rule_name);
  report->table_renamed = "created as `" + report->access_name + "`: the name `" + rule_name +
                          "` is taken by table `" + context.table_names->OwnerOf(rule_name) + "`";
}

}  // namespace

KeyClause CreateTableIndexes(SinkStageContext& context, const std::string& table_name,
                             TableReport* report) {
  TableReport unused;
  if (report == nullptr) report = &unused;
  report->table_name = table_name;

  std::optional<FieldList> fields = ReadFieldList(context.source, context.watch, table_name);
  if (!fields.has_value()) {
    context.window.StopTimer1();
    context.window.ShowMessage(table_name + " table is not in expected format.", MessageIcon::kNone,
                               MessageButtons::kOk);
    report->described = false;
    return KeyClause{"", false, {}, {}};
  }
  std::optional<std::vector<SourceKeyPart>> parts =
      ReadKeyParts(context.source, context.watch, table_name);
  if (!parts.has_value()) {
    report->keys_left_out.push_back("all keys: the server did not list the table's keys");
    return KeyClause{"", true, {}, {}};
  }
  std::map<std::string, std::string> collations;
  if (!parts->empty()) collations = ReadCollations(context.source, context.watch, table_name);
  DecideAccessName(context, table_name, report);
  const ClassicColumns columns = PlanColumns(fields->fields, MaxCharBytes(context.source));
  KeyPlan plan = PlanKeys(report->access_name, fields->fields, columns, *parts, collations);
  report->keys_left_out.insert(report->keys_left_out.end(), plan.keys_left_out.begin(),
                               plan.keys_left_out.end());
  report->keys_made_plain.insert(report->keys_made_plain.end(), plan.keys_made_plain.begin(),
                                 plan.keys_made_plain.end());
  return KeyClause{std::move(plan.clause_text), true, std::move(plan.plain_index_statements),
                   std::move(plan.unique_key_names)};
}

bool CreateTableStructure(SinkStageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report) {
  StatementSink& sink = context.sink;
  TableReport unused;
  if (report == nullptr) report = &unused;
  report->table_name = table_name;

  std::optional<FieldList> fields = ReadFieldList(context.source, context.watch, table_name);
  if (!fields.has_value() || !key_clause.described) {
    report->described = false;
    return false;
  }
  report->described = true;
  DecideAccessName(context, table_name, report);
  if (fields->fields.size() > target::format::kMaxColumns) {
    // The engine would refuse the statement; say why in the table's own terms.
    report->created = false;
    report->create_error = "it has " + std::to_string(fields->fields.size()) +
                           " columns, and an Access table holds at most " +
                           std::to_string(target::format::kMaxColumns);
    return true;
  }
  const ClassicColumns columns = PlanColumns(fields->fields, MaxCharBytes(context.source));
  report->columns_renamed = columns.columns_renamed;
  report->columns_made_long = columns.columns_made_long;
  const std::string column_list = BuildColumnList(columns);
  const std::string& name = report->access_name;
  const size_t declined_before = sink.DeclinedIndexes().size();
  Status status = sink.Execute(BuildCreateTableStatement(name, column_list, key_clause.text));
  if (!status.ok() && !key_clause.text.empty()) {
    // One key the destination refuses must not cost the whole table: try again without keys.
    Status keyless = sink.Execute(BuildCreateTableStatement(name, column_list, ""));
    if (keyless.ok()) {
      report->keys_left_out.push_back("primary and unique keys: the destination refused them (" +
                                      status.message() + ")");
    }
    status = keyless;
  }
  report->created = status.ok();
  if (!status.ok()) report->create_error = status.message();
  if (status.ok() && context.table_names != nullptr) context.table_names->Add(name, table_name);
  NoteDeclinedIndexes(sink, declined_before, report);
  return true;
}

void CopyTableRows(SinkStageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report) {
  RowCopy copy;
  copy.access_table = report != nullptr && !report->access_name.empty() ? report->access_name
                                                                         : table_name;
  copy.unique_key_source = [&key_clause](std::string_view index) -> std::optional<std::string> {
    for (size_t i = 0; i < key_clause.unique_key_names.size(); ++i) {
      if (UpperCaseName(index) == UpperCaseName(ClauseUniqueIndexName(i))) {
        return key_clause.unique_key_names[i];
      }
    }
    return std::nullopt;
  };
  copy.after_rows = &key_clause.plain_index_statements;
  CopyRows(context, table_name, copy, report);
}

void CopyRows(SinkStageContext& context, const std::string& table_name, const RowCopy& copy,
              TableReport* report) {
  StatementSink& sink = context.sink;
  TableReport unused;
  if (report == nullptr) report = &unused;
  report->table_name = table_name;
  context.window.StartTimer1();
  const std::string display_name = DisplayName(table_name);

  if (context.stop_requested.load(std::memory_order_relaxed)) {
    // Nothing would be inserted; do not make the server send the table only to drop it.
    report->stopped = true;
    return;
  }
  MYSQL* source = context.source;
  if (source == nullptr) {
    report->read_failed = true;
    report->read_error = "no source connection";
    return;
  }
  // The rows are formatted by the table's own field descriptions: the SELECT reads FLOAT columns
  // as DOUBLE, whose result describes them as DOUBLE and without their column names.
  const std::optional<FieldList> table_fields = ReadFieldList(source, context.watch, table_name);
  if (!table_fields.has_value()) {
    report->read_failed = true;
    report->read_error = mysql_error(source);
    return;
  }
  const std::span<const MYSQL_FIELD> fields = table_fields->fields;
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
  const std::vector<size_t> oversizable = OversizableColumns(fields);
  const std::string select =
      BuildCopySelect(SourceName(table_name), fields, oversizable, kLongValueLimit);
  ResultPtr result;
  if (mysql_real_query(source, select.data(), select.size()) == 0) {
    result.reset(mysql_use_result(source));
  }
  if (result == nullptr) {
    if (context.stop_requested.load()) {
      report->stopped = true;  // the stop ended the query before its first row
    } else {
      report->read_failed = true;
      report->read_error = mysql_error(source);
    }
    return;
  }
  bool columns_changed = mysql_num_fields(result.get()) != fields.size() + oversizable.size();
  if (!copy.rules.empty()) {
    // A planned table's values follow its columns' rules, column by column.
    columns_changed = columns_changed || copy.column_names.size() != fields.size();
    for (size_t i = 0; !columns_changed && i < fields.size(); ++i) {
      columns_changed = OrgName(fields[i]) != copy.column_names[i];
    }
  }
  if (columns_changed) {
    // The table changed between the two reads; reading on would misplace values.
    while (mysql_fetch_row(result.get()) != nullptr) {
    }
    report->read_failed = true;
    report->read_error = "the table's columns changed while it was read";
    return;
  }
  // Into the table created for this source table, never into one of the same name.
  const std::string start = InsertStatementStart(copy.access_table);
  // How often each fate befell each column's values, in rows written and in rows inserted since
  // the last flush: they count once written.
  using FateCounts = std::vector<std::array<int64_t, kValueFateCount>>;
  FateCounts fate_counts(fields.size());
  int64_t unflushed = 0;
  FateCounts unflushed_fates(fields.size());
  const auto flush = [&] {
    if (unflushed == 0) return;
    Status status = sink.Flush();
    if (status.ok()) {
      for (size_t i = 0; i < fields.size(); ++i) {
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
    std::fill(unflushed_fates.begin(), unflushed_fates.end(), std::array<int64_t, kValueFateCount>{});
  };

  int64_t shown = 0;  // the row count the caption shows
  bool stopped_at_row = false;  // the stop was seen at a row that rows_read counts
  auto last_caption = std::chrono::steady_clock::now();
  {
    const bool parse_ahead = sink.TakesParsedStatements();
    RowReadAhead rows(result.get(), fields, start, parse_ahead);
    if (!copy.rules.empty()) rows.UseValueRules(copy.rules);
    if (!oversizable.empty()) rows.CheckLengths(oversizable, kLongValueLimit);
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
      for (size_t r = 0; r < batch->count; ++r) {
        ++report->rows_read;
        if (context.stop_requested.load(std::memory_order_relaxed)) {
          report->stopped = true;
          stopped_at_row = true;
          break;
        }
        const ValueFate* fates = batch->fates.data() + r * fields.size();
        Status status;
        if (!batch->refusals[r].empty()) {
          status = Status(StatusCode::kLimitExceeded, batch->refusals[r]);
        } else {
          const auto insert = [&]() -> Status {
            try {
              return parse_ahead
                         ? sink.ExecuteParsedDeferred(batch->statements[r], *batch->parsed[r])
                         : sink.ExecuteDeferred(batch->statements[r]);
            } catch (const std::bad_alloc&) {
              return Status(StatusCode::kLimitExceeded,
                            "there was not enough memory to store the row, so it was left out");
            }
          };
          status = insert();
          // Each pass makes one more key plain, so this ends after the table's unique keys.
          while (status.code() == StatusCode::kConstraint &&
                 MakeRefusingKeyPlain(sink, copy, report)) {
            status = insert();
          }
        }
        if (status.ok()) {
          ++report->rows_inserted;
          ++unflushed;
          for (size_t i = 0; i < fields.size(); ++i) {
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
          context.window.SetCaption(Caption(display_name, shown));
          if (context.progress != nullptr) context.progress->Rows(shown);
        }
      }
      if (report->stopped) break;
    }
    // Leaving the block reads the rest of the result (after a stop) and ends the reading thread
    // before the connection is used again.
  }
  flush();
  // A read ended by the stop (its query killed, or its connection cut) is a stop, not a loss.
  if (!report->stopped && mysql_errno(source) != 0 && context.stop_requested.load()) {
    report->stopped = true;
  }
  if (!report->stopped && mysql_errno(source) != 0) {
    report->read_failed = true;
    report->read_error = mysql_error(source);
  }
  NoteValueFates(fields, fate_counts, report);
  // What the server had already sent when its query was ended is read and dropped here, so the
  // connection stays in step for the next table (a streamed result must be read to its end).
  result.reset();
  streaming.reset();
  const int64_t converted = stopped_at_row ? report->rows_read - 1 : report->rows_read;
  if (converted != shown) context.window.SetCaption(Caption(display_name, converted));
  if (context.progress != nullptr) {
    context.progress->Rows(converted);
    if (report->stopped) context.progress->Stopped();
  }

  if (report->stopped) return;  // a stopped conversion does not spend time on indexes
  if (context.progress != nullptr && copy.after_rows != nullptr && !copy.after_rows->empty()) {
    context.progress->SetPhase(JobProgress::Phase::kWritingIndexes);
  }
  const size_t declined_before = sink.DeclinedIndexes().size();
  for (const std::string& index_statement : *copy.after_rows) {
    Status status = sink.Execute(index_statement);
    if (!status.ok()) {
      report->indexes_declined.push_back(PlainIndexName(index_statement) + ": " + status.message());
    }
  }
  NoteDeclinedIndexes(sink, declined_before, report);
}

}  // namespace rowvane::convert
