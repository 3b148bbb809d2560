// The stages of tables planned in full before the first is created (the faithful schema): the
// plans come from the source's descriptions, the rows go through the same copy as every table's,
// and the relationships come last, once every table they join holds its rows.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "convert/column_mapping.h"
#include "convert/faithful_plan.h"
#include "convert/key_plan.h"
#include "convert/sink_stages.h"
#include "convert/source_description.h"
#include "convert/source_watch.h"
#include "convert/value_format.h"
#include "source/source_connection.h"
#include "target/jet4_format.h"

namespace rowvane::convert {
namespace {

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
      QueryFirstRow(source, watch, "SELECT COUNT(*) FROM " + SourceName(table));
  return row && !row->empty() && row->front() ? std::strtoll(row->front()->c_str(), nullptr, 10)
                                              : 0;
}

// Marks the required Date/Time columns that hold values the copy stores as NULL not required, so
// no row is refused for a NULL the copy itself made.
void RelaxUnholdableColumns(MYSQL* source, SourceWatch* watch, TablePlan* plan) {
  const UnholdableValuesProbe probe = PlanUnholdableValuesProbe(*plan);
  if (probe.sql.empty() || source == nullptr) return;
  // A column stays required only when the server says it holds no such value; unknown, it is
  // made not required rather than lose rows.
  const std::optional<FirstRow> row = QueryFirstRow(source, watch, probe.sql);
  std::vector<bool> found(probe.columns.size(), true);
  for (size_t i = 0; row && i < found.size() && i < row->size(); ++i) {
    found[i] = !(*row)[i] || *(*row)[i] != "0";
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) continue;
    const ColumnPlan& column = plan->columns[probe.columns[i]];
    MarkNotRequired(plan, probe.columns[i],
                    column.value_rule == ValueRule::kTime
                        ? "it holds times of 24 hours or more, or below zero, which arrive as NULL"
                        : "it holds dates a Date/Time cannot hold (zero or partial dates, or "
                          "years before 100), which arrive as NULL");
  }
}

// The plan's notes, each in the part of the report it belongs to.
void ReportNotes(const TablePlan& plan, TableReport* report) {
  for (const PlanNote& note : plan.notes) {
    const std::string line = Quoted(note.subject) + ": " + note.text;
    switch (note.kind) {
      case NoteKind::kRenamed:
        if (note.subject == plan.source_name && report->table_renamed.empty()) {
          report->table_renamed = "created as " + Quoted(plan.access_name);
        } else {
          report->columns_renamed.push_back(line);
        }
        break;
      case NoteKind::kDemoted:
        report->keys_made_plain.push_back(note.subject + ": " + note.text);
        break;
      case NoteKind::kReduced:
        report->schema_notes.push_back(line);
        break;
      case NoteKind::kKeyLeftOut:
        report->keys_left_out.push_back(note.subject + ": " + note.text);
        break;
      case NoteKind::kRelationLeftOut:
        report->relationships_left_out.push_back(note.subject + ": " + note.text);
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

}  // namespace

std::vector<std::optional<TablePlan>> PlanSourceTables(MYSQL* source, SourceWatch* watch,
                                                       const std::vector<std::string>& tables) {
  std::vector<std::optional<TablePlan>> plans(tables.size());
  if (source == nullptr) return plans;
  const std::string schema = CurrentDatabase(source, watch);
  std::vector<SourceDescription> descriptions;
  std::vector<size_t> described;  // index into `tables` of each description
  for (size_t i = 0; i < tables.size(); ++i) {
    Result<SourceDescription> description = [&] {
      SourceWatch::Read read(watch, /*streaming=*/false);
      return ReadSourceDescription(source, schema, tables[i]);
    }();
    if (!description.ok()) continue;
    descriptions.push_back(std::move(description).value());
    described.push_back(i);
  }
  std::vector<TablePlan> planned = PlanFaithfulTables(descriptions);
  for (size_t i = 0; i < planned.size(); ++i) plans[described[i]] = std::move(planned[i]);
  return plans;
}

bool CreatePlannedTable(SinkStageContext& context, TablePlan* plan, TableReport* report) {
  report->table_name = plan->source_name;
  report->described = true;
  report->access_name = plan->access_name;
  if (plan->columns.size() > target::format::kMaxColumns) {
    report->create_error = "it has " + std::to_string(plan->columns.size()) +
                           " columns, and an Access table holds at most " +
                           std::to_string(target::format::kMaxColumns);
    ReportNotes(*plan, report);
    return false;
  }
  RelaxUnholdableColumns(context.source, context.watch, plan);
  ReportNotes(*plan, report);
  StatementSink& sink = context.sink;
  const size_t declined_before = sink.DeclinedIndexes().size();
  Status status = sink.Execute(plan->create_statement);
  const bool has_keys = std::any_of(plan->keys.begin(), plan->keys.end(),
                                    [](const KeyPlanEntry& k) { return k.kind != KeyKind::kPlain; });
  if (!status.ok() && has_keys) {
    // One key the destination refuses must not cost the whole table: try again without keys.
    TablePlan keyless = *plan;
    std::erase_if(keyless.keys, [](const KeyPlanEntry& k) { return k.kind != KeyKind::kPlain; });
    Status retry = sink.Execute(BuildPlanCreateStatement(keyless));
    if (retry.ok()) {
      report->keys_left_out.push_back("primary and unique keys: the destination refused them (" +
                                      status.message() + ")");
      plan->keys = std::move(keyless.keys);
    }
    status = retry;
  }
  report->created = status.ok();
  if (!status.ok()) {
    report->create_error = status.message();
    return false;
  }
  if (context.table_names != nullptr) context.table_names->Add(plan->access_name, plan->source_name);
  SetProperties(sink, *plan, report);
  const std::vector<target::DeclinedIndex>& declined = sink.DeclinedIndexes();
  for (size_t i = declined_before; i < declined.size(); ++i) {
    report->indexes_declined.push_back(declined[i].index + ": " + declined[i].reason);
  }
  return true;
}

void CopyPlannedRows(SinkStageContext& context, const TablePlan& plan, TableReport* report) {
  if (!report->created) {
    // No row goes anywhere but into the table created for it; the report says how many rows
    // stayed behind.
    report->rows_read = CountRows(context.source, context.watch, plan.source_name);
    return;
  }
  RowCopy copy;
  copy.access_table = plan.access_name;
  for (const ColumnPlan& column : plan.columns) {
    copy.rules.push_back(column.value_rule);
    copy.column_names.push_back(column.source_name);
  }
  copy.unique_key_source = [&plan](std::string_view index) -> std::optional<std::string> {
    for (const KeyPlanEntry& key : plan.keys) {
      if (key.kind == KeyKind::kUnique && UpperCaseName(key.access_name) == UpperCaseName(index)) {
        return key.access_name;
      }
    }
    return std::nullopt;
  };
  copy.after_rows = &plan.after_rows_statements;
  CopyRows(context, plan.source_name, copy, report);
  // An AutoNumber continues after the source's next value, not only after the largest id that
  // arrived (the source may have given out higher ones since deleted).
  for (const ColumnPlan& column : plan.columns) {
    if (!column.autonumber || column.type.seed <= 1 || report->stopped) continue;
    const Status status = context.sink.SetNextAutoNumber(plan.access_name, column.type.seed);
    if (!status.ok()) {
      report->schema_notes.push_back(Quoted(column.source_name) +
                                     ": the AutoNumber could not be set to continue at " +
                                     std::to_string(column.type.seed) + ": " + status.message());
    }
  }
}

void CreatePlannedRelationships(StatementSink& sink, const std::vector<TablePlan>& plans,
                                std::vector<TableReport*>& reports) {
  std::map<std::string, bool> created;  // Access table name -> created in this job
  for (size_t i = 0; i < plans.size(); ++i) {
    created[UpperCaseName(plans[i].access_name)] = reports[i]->created;
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    TableReport& report = *reports[i];
    if (!report.created) continue;
    for (const RelationshipPlan& relation : plans[i].relationships) {
      auto referenced = created.find(UpperCaseName(relation.referenced_access_table));
      Status status;
      if (referenced == created.end() || !referenced->second) {
        status = Status(StatusCode::kNotFound, "the table it refers to, " +
                                                   Quoted(relation.referenced_source_table) +
                                                   ", was not created");
      } else {
        status = sink.Execute(relation.statement);
      }
      if (status.ok()) {
        report.relationships_created.push_back(RelationshipText(plans[i], relation));
        continue;
      }
      report.relationships_left_out.push_back(relation.source_name + ": " + status.message());
      if (relation.replaced_index_statement.empty()) continue;
      const Status index = sink.Execute(relation.replaced_index_statement);
      if (!index.ok()) {
        report.indexes_declined.push_back(PlainIndexName(relation.replaced_index_statement) +
                                          ": " + index.message());
      }
    }
  }
}

}  // namespace rowvane::convert
