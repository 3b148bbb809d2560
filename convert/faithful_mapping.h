// The faithful mapping: from source tables' descriptions to plans that keep each table's schema
// as closely as an Access file can hold it (exact types, AutoNumber, required, defaults,
// descriptions, keys, relationships). Pure: no server, no engine.
#ifndef ROWVANE_CONVERT_FAITHFUL_MAPPING_H_
#define ROWVANE_CONVERT_FAITHFUL_MAPPING_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/table_plan.h"
#include "source/table_description.h"

namespace rowvane::convert {

// The type as Access DDL writes it: "BYTE", "SHORT", "LONG", "SINGLE", "DOUBLE", "CURRENCY",
// "DECIMAL(p,s)", "BIT", "DATETIME", "TEXT(n)", "MEMO", "BINARY(n)", "OLEOBJECT",
// "COUNTER(seed, 1)".
std::string AccessTypeText(const AccessType& type);

// The words for a foreign-key column that keeps its own type `own` instead of `wanted`, that of
// `referenced_column`, and why; and the why of a Text whose longest value takes `units`.
std::string KeepsOwnTypeNote(const AccessType& own, std::string_view referenced_column,
                             const AccessType& wanted, std::string_view why);
std::string LongestTextMisfit(uint64_t units);
// The why of a column whose values were not measured.
inline constexpr char kValuesUnmeasured[] = "its values could not be measured";

// An Access name for a source name, case kept: each character Access names cannot hold (".",
// "!", "`", "[", "]", a control character, a leading space) becomes "_", and the name is cut to
// 64 characters. Never empty ("_" for an empty name).
std::string FaithfulName(std::string_view source_name);

// What one table's plan may know of the others.
struct ConversionTables {
  // Every table being converted, this one included: source name -> Access name.
  std::map<std::string, std::string> access_names;
  // Columns of the conversion's foreign keys, as (table, column) source names: those that refer
  // and those referred to.
  std::set<std::pair<std::string, std::string>> referring;
  std::set<std::pair<std::string, std::string>> referred;
  // Plans already made, by source name. A foreign key to a converted table without a plan here
  // keeps its own column types and is not checked against the referenced keys.
  std::map<std::string, TablePlan> plans;
};

// The faithful plan of one table. Its relationships name their referenced tables and columns
// as `tables` does; a foreign key to a table outside `tables`, or one Access cannot hold,
// becomes a note instead. A foreign-key column takes the Access type of the column it refers to
// (an AutoNumber's: Long), so the relationship relates equal types.
TablePlan PlanFaithfulTable(const source::SourceDescription& description,
                            const ConversionTables& tables);

// Plans every table of one conversion together: foreign-key column types followed along
// chains of references, and any relationship whose column types still differ from the
// referenced ones turned into a note. Plans come back in the order of `descriptions`; their
// names are the mapping's own, not yet kept apart.
std::vector<TablePlan> MapFaithfulTables(const std::vector<source::SourceDescription>& descriptions);

// What the mapping needs to know of the stored values of descriptions[table] (one of the
// conversion's tables): the range of each foreign-key number column, and the longest value of
// each foreign-key Text or Binary column whose declaration alone does not tell whether its
// values fit the type of the column it refers to (to tell whether they fit it; a reference to a
// table outside the conversion needs nothing); and the range of each AUTO_INCREMENT column whose
// type alone does not tell whether an AutoNumber holds its values.
std::vector<source::ColumnQuestion> FaithfulQuestions(
    const std::vector<source::SourceDescription>& descriptions, size_t table);

// Writes a checked faithful plan's statements: CREATE TABLE with its types, NOT NULL, defaults
// and its primary and unique keys as named constraints, the same without the keys, a CREATE
// INDEX per plain key, and each relationship's ALTER TABLE.
void WriteFaithfulStatements(TablePlan* plan);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_FAITHFUL_MAPPING_H_
