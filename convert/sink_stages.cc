// The per-table stages: read a table's description, keys and rows from the source connection
// and send the destination's statements to a sink. Statement texts come from column_mapping,
// key_plan and value_format; this file is the part that talks to the server.
#include "convert/sink_stages.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "convert/column_mapping.h"
#include "convert/key_plan.h"
#include "convert/row_read_ahead.h"
#include "convert/value_format.h"

namespace rowvane::convert {
namespace {

constexpr size_t kMaxInsertErrorsKept = 5;
// The caption follows the row count at most this often; the final count is always shown.
constexpr std::chrono::milliseconds kCaptionInterval(100);
// Rows are streamed: the server may wait on us while a statement runs on the destination.
constexpr const char* kPatientWrites = "SET SESSION net_write_timeout = 3600";
// Rows are inserted with their writing deferred and written this many at a time: the page writes
// of one row would otherwise cost more than the row itself.
constexpr int64_t kRowsPerFlush = 1000;

struct ResultDeleter {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// A name for the server, in backticks with each backtick doubled.
std::string SourceName(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted.push_back(c);
    if (c == '`') quoted.push_back('`');
  }
  quoted.push_back('`');
  return quoted;
}

// Runs a query and takes its whole (small) result; null when the server refused either.
ResultPtr QueryAll(MYSQL* source, const std::string& sql) {
  if (source == nullptr) return nullptr;
  if (mysql_real_query(source, sql.data(), sql.size()) != 0) return nullptr;
  return ResultPtr(mysql_store_result(source));
}

// The table's field descriptions, from an empty SELECT of all its columns (the result keeps
// the descriptions alive).
struct FieldList {
  ResultPtr result;
  std::span<const MYSQL_FIELD> fields;
};

std::optional<FieldList> ReadFieldList(MYSQL* source, const std::string& table_name) {
  ResultPtr result = QueryAll(source, "SELECT * FROM " + SourceName(table_name) + " LIMIT 0");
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

std::optional<std::vector<SourceKeyPart>> ReadKeyParts(MYSQL* source,
                                                       const std::string& table_name) {
  ResultPtr result = QueryAll(source, "SHOW INDEX FROM " + SourceName(table_name));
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
std::map<std::string, std::string> ReadCollations(MYSQL* source, const std::string& table_name) {
  std::map<std::string, std::string> collations;
  ResultPtr result = QueryAll(source, "SHOW FULL COLUMNS FROM " + SourceName(table_name));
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

}  // namespace

KeyClause CreateTableIndexes(SinkStageContext& context, const std::string& table_name,
                             TableReport* report) {
  TableReport unused;
  if (report == nullptr) report = &unused;
  report->table_name = table_name;

  std::optional<FieldList> fields = ReadFieldList(context.source, table_name);
  if (!fields.has_value()) {
    context.window.StopTimer1();
    context.window.ShowMessage(table_name + " table is not in expected format.", MessageIcon::kNone,
                               MessageButtons::kOk);
    report->described = false;
    return KeyClause{"", false, {}};
  }
  std::optional<std::vector<SourceKeyPart>> parts = ReadKeyParts(context.source, table_name);
  if (!parts.has_value()) {
    report->keys_left_out.push_back("all keys: the server did not list the table's keys");
    return KeyClause{"", true, {}};
  }
  std::map<std::string, std::string> collations;
  if (!parts->empty()) collations = ReadCollations(context.source, table_name);
  KeyPlan plan =
      PlanKeys(table_name, fields->fields, *parts, collations, MaxCharBytes(context.source));
  report->keys_left_out.insert(report->keys_left_out.end(), plan.keys_left_out.begin(),
                               plan.keys_left_out.end());
  report->keys_made_plain.insert(report->keys_made_plain.end(), plan.keys_made_plain.begin(),
                                 plan.keys_made_plain.end());
  return KeyClause{std::move(plan.clause_text), true, std::move(plan.plain_index_statements)};
}

bool CreateTableStructure(SinkStageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report) {
  StatementSink& sink = context.sink;
  TableReport unused;
  if (report == nullptr) report = &unused;
  report->table_name = table_name;

  std::optional<FieldList> fields = ReadFieldList(context.source, table_name);
  if (!fields.has_value() || !key_clause.described) {
    report->described = false;
    return false;
  }
  report->described = true;
  const std::string column_list = BuildColumnList(fields->fields, MaxCharBytes(context.source));
  const size_t declined_before = sink.DeclinedIndexes().size();
  Status status = sink.Execute(BuildCreateTableStatement(table_name, column_list, key_clause.text));
  if (!status.ok() && !key_clause.text.empty()) {
    // One key the destination refuses must not cost the whole table: try again without keys.
    Status keyless = sink.Execute(BuildCreateTableStatement(table_name, column_list, ""));
    if (keyless.ok()) {
      report->keys_left_out.push_back("primary and unique keys: the destination refused them (" +
                                      status.message() + ")");
    }
    status = keyless;
  }
  report->created = status.ok();
  if (!status.ok()) report->create_error = status.message();
  NoteDeclinedIndexes(sink, declined_before, report);
  return true;
}

void CopyTableRows(SinkStageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report) {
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
  (void)mysql_query(source, kPatientWrites);  // a server that refuses it keeps its default
  // Values too long for the destination stay on the server: their columns are measured there
  // and such a value comes back as NULL with its length, so a row holding one is refused with
  // the reason before anything of it is built (a LONGBLOB of hundreds of megabytes would
  // otherwise be held several times over, only to be refused at the end).
  std::optional<FieldList> listed = ReadFieldList(source, table_name);
  std::vector<size_t> oversizable;
  if (listed) oversizable = OversizableColumns(listed->fields);
  const std::string select =
      oversizable.empty()
          ? "SELECT * FROM " + SourceName(table_name)
          : BuildCopySelect(SourceName(table_name), listed->fields, oversizable, kLongValueLimit);
  ResultPtr result;
  if (mysql_real_query(source, select.data(), select.size()) == 0) {
    result.reset(mysql_use_result(source));
  }
  if (result == nullptr) {
    report->read_failed = true;
    report->read_error = mysql_error(source);
    return;
  }
  const unsigned int column_count = mysql_num_fields(result.get());
  const MYSQL_FIELD* field_array = mysql_fetch_fields(result.get());
  // With measured columns the values are described by the table's own fields (the measuring
  // expressions change the descriptions, not the values), and the lengths after them are not
  // columns of the table.
  const std::span<const MYSQL_FIELD> fields =
      !oversizable.empty() && column_count == listed->fields.size() + oversizable.size()
          ? listed->fields
          : std::span<const MYSQL_FIELD>(field_array, field_array == nullptr ? 0 : column_count);
  const std::string start = InsertStatementStart(table_name);
  std::vector<int64_t> rounded(fields.size(), 0);
  std::vector<int64_t> nulled(fields.size(), 0);
  // Rows inserted since the last flush, with their values' fates: they count once written.
  int64_t unflushed = 0;
  std::vector<int64_t> unflushed_rounded(fields.size(), 0);
  std::vector<int64_t> unflushed_nulled(fields.size(), 0);
  const auto flush = [&] {
    if (unflushed == 0) return;
    Status status = sink.Flush();
    if (status.ok()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        rounded[i] += unflushed_rounded[i];
        nulled[i] += unflushed_nulled[i];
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
    std::fill(unflushed_rounded.begin(), unflushed_rounded.end(), 0);
    std::fill(unflushed_nulled.begin(), unflushed_nulled.end(), 0);
  };

  int64_t shown = 0;  // the row count the caption shows
  auto last_caption = std::chrono::steady_clock::now();
  {
    const bool parse_ahead = sink.TakesParsedStatements();
    RowReadAhead rows(result.get(), fields, start, parse_ahead);
    if (fields.data() != field_array) rows.CheckLengths(oversizable, kLongValueLimit);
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
          break;
        }
        const ValueFate* fates = batch->fates.data() + r * fields.size();
        Status status;
        if (!batch->refusals[r].empty()) {
          status = Status(StatusCode::kLimitExceeded, batch->refusals[r]);
        } else {
          try {
            status = parse_ahead
                         ? sink.ExecuteParsedDeferred(batch->statements[r], *batch->parsed[r])
                         : sink.ExecuteDeferred(batch->statements[r]);
          } catch (const std::bad_alloc&) {
            status = Status(StatusCode::kLimitExceeded,
                            "there was not enough memory to store the row, so it was left out");
          }
        }
        if (status.ok()) {
          ++report->rows_inserted;
          ++unflushed;
          for (size_t i = 0; i < fields.size(); ++i) {
            if (fates[i] == ValueFate::kRounded) ++unflushed_rounded[i];
            if (fates[i] == ValueFate::kNulled) ++unflushed_nulled[i];
          }
          if (unflushed >= kRowsPerFlush) flush();
        } else {
          ++report->rows_rejected;
          if (report->first_insert_errors.size() < kMaxInsertErrorsKept) {
            report->first_insert_errors.push_back("row " + std::to_string(report->rows_read) +
                                                  ": " + status.message());
          }
        }
        const auto now = std::chrono::steady_clock::now();
        if (shown == 0 || now - last_caption >= kCaptionInterval) {
          flush();  // the caption never counts a row the file does not hold yet
          shown = report->rows_read;
          last_caption = now;
          context.window.SetCaption(Caption(display_name, shown));
        }
      }
      if (report->stopped) break;
    }
    // Leaving the block reads the rest of the result (after a stop) and ends the reading thread
    // before the connection is used again.
  }
  flush();
  if (!report->stopped && mysql_errno(source) != 0) {
    report->read_failed = true;
    report->read_error = mysql_error(source);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string column(OrgName(fields[i]));
    if (rounded[i] > 0) report->values_rounded[column] += rounded[i];
    if (nulled[i] > 0) report->values_nulled[column] += nulled[i];
  }
  // Rows the server still sends after a stop are read and dropped here, so the connection stays
  // in step for the next table (a streamed result must be read to its end). No INSERT runs after
  // the stop; the stage returns once the rest of the table has crossed the network, which on a
  // local server takes about two seconds per million short rows. There is no second connection
  // to cancel the query with.
  result.reset();
  const int64_t converted = report->stopped ? report->rows_read - 1 : report->rows_read;
  if (converted != shown) context.window.SetCaption(Caption(display_name, converted));

  if (report->stopped) return;  // a stopped conversion does not spend time on indexes
  const size_t declined_before = sink.DeclinedIndexes().size();
  for (const std::string& index_statement : key_clause.plain_index_statements) {
    Status status = sink.Execute(index_statement);
    if (!status.ok()) {
      report->indexes_declined.push_back(PlainIndexName(index_statement) + ": " + status.message());
    }
  }
  NoteDeclinedIndexes(sink, declined_before, report);
}

}  // namespace rowvane::convert
