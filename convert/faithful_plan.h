// The faithful mapping: from a source table's description to a plan that keeps the table's
// schema as closely as an Access file can hold it (exact types, AutoNumber, required, defaults,
// descriptions, keys, relationships). Pure: no server, no engine.
#ifndef ROWVANE_CONVERT_FAITHFUL_PLAN_H_
#define ROWVANE_CONVERT_FAITHFUL_PLAN_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/source_description.h"
#include "convert/table_plan.h"

namespace rowvane::convert {

// The type as Access DDL writes it: "BYTE", "SHORT", "LONG", "SINGLE", "DOUBLE", "CURRENCY",
// "DECIMAL(p,s)", "BIT", "DATETIME", "TEXT(n)", "MEMO", "BINARY(n)", "OLEOBJECT",
// "COUNTER(seed, 1)".
std::string AccessTypeText(const AccessType& type);

// An Access name for a source name, case kept: each character Access names cannot hold (".",
// "!", "`", "[", "]", a control character, a leading space) becomes "_", and the name is cut to
// 64 characters. Never empty ("_" for an empty name).
std::string FaithfulName(std::string_view source_name);

// `base`, or when its upper-case form is in `used` (Access compares names without case),
// `base` with "_2", "_3", ... appended (cut first so the result keeps 64 characters). Adds the
// upper-case form of the result to `used`.
std::string MakeUniqueName(std::string_view base, std::set<std::string>* used);

// Access names for the tables of one conversion, by source name. Names that need no change
// keep them; the rest are made unique after them, in the given order.
std::map<std::string, std::string> PlanTableNames(const std::vector<std::string>& source_tables);

// What one table's plan may know of the others.
struct ConversionTables {
  // Every table being converted, this one included: source name -> Access name.
  std::map<std::string, std::string> access_names;
  // Plans already made, by source name. A foreign key to a converted table without a plan here
  // keeps its own column types and is not checked against the referenced keys.
  std::map<std::string, TablePlan> plans;
};

// The faithful plan of one table. Its relationships name their referenced tables and columns
// as `tables` does; a foreign key to a table outside `tables`, or one Access cannot hold,
// becomes a note instead. A foreign-key column takes the Access type of the column it refers to
// (an AutoNumber's: Long), so the relationship relates equal types.
TablePlan PlanFaithfulTable(const SourceDescription& description, const ConversionTables& tables);

// Plans every table of one conversion together: table names made unique, foreign-key column
// types followed along chains of references, relationship names unique in the file, and any
// relationship whose column types still differ from the referenced ones turned into a note.
// Plans come back in the order of `descriptions`.
std::vector<TablePlan> PlanFaithfulTables(const std::vector<SourceDescription>& descriptions);

// The CREATE TABLE statement of a plan, from its name, columns and primary and unique keys.
std::string BuildPlanCreateStatement(const TablePlan& plan);

// Makes column `column` of `plan` not required (it holds values the destination will store as
// NULL), notes why, and rebuilds the CREATE TABLE statement.
void MarkNotRequired(TablePlan* plan, size_t column, std::string_view reason);

// A query that tells which required Date/Time columns of `plan` hold values their value rule
// turns into NULL: a zero or partial date, a day past the month's end, a year before 100, a
// TIME of 24 hours or more or below zero. Run on the source with the table's database current,
// it gives one row with one value per entry of `columns` (indexes into plan.columns): "1" when
// such a value is there, "0" when not. The caller marks those columns with MarkNotRequired, so
// no row is refused for a NULL the copy itself made. `sql` is empty when no column needs it.
struct UnholdableValuesProbe {
  std::string sql;
  std::vector<size_t> columns;
};
UnholdableValuesProbe PlanUnholdableValuesProbe(const TablePlan& plan);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_FAITHFUL_PLAN_H_
