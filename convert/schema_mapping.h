// The choice of mapping, made once per conversion: the classic or the faithful schema, each a
// pure function from source descriptions to table plans; and the planning every conversion does
// with the one chosen: map, check, write the statements.
#ifndef ROWVANE_CONVERT_SCHEMA_MAPPING_H_
#define ROWVANE_CONVERT_SCHEMA_MAPPING_H_

#include <vector>

#include "convert/schema_mode.h"
#include "convert/table_plan.h"
#include "source/table_description.h"

namespace rowvane::convert {

class SchemaMapping {
 public:
  virtual ~SchemaMapping() = default;
  // The plans of one conversion's tables, in order, before the checks.
  virtual std::vector<TablePlan> Map(
      const std::vector<source::SourceDescription>& descriptions) const = 0;
  // What the mapping itself needs to know of the stored values of descriptions[table], one of
  // the conversion's tables.
  virtual std::vector<source::ColumnQuestion> Questions(
      const std::vector<source::SourceDescription>& descriptions, size_t table) const = 0;
  // Writes a checked plan's statements (type texts, CREATE TABLE with and without its keys,
  // CREATE INDEX, relationships).
  virtual void WriteStatements(TablePlan* plan) const = 0;
  // True when the plans set properties after CREATE TABLE (descriptions, Allow Zero Length,
  // AutoNumber), which need room on the catalog's pages.
  virtual bool SetsProperties() const = 0;
};

const SchemaMapping& MappingFor(SchemaMode mode);

// The questions about the tables' stored values the planning needs answered (entry i for
// descriptions[i]), from the plans `mapping` makes of them.
std::vector<std::vector<source::ColumnQuestion>> PlanningQuestions(
    const SchemaMapping& mapping, const std::vector<source::SourceDescription>& descriptions);

// The finished plans of one conversion's tables: mapped, checked (CheckPlans) and written.
std::vector<TablePlan> PlanTables(const SchemaMapping& mapping,
                                  const std::vector<source::SourceDescription>& descriptions);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_SCHEMA_MAPPING_H_
