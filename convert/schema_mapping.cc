// The two mappings behind one interface, and the planning of a conversion's tables.
#include "convert/schema_mapping.h"

#include "convert/classic_mapping.h"
#include "convert/faithful_mapping.h"
#include "convert/plan_checks.h"

namespace rowvane::convert {
namespace {

class ClassicMapping final : public SchemaMapping {
 public:
  std::vector<TablePlan> Map(
      const std::vector<source::SourceDescription>& descriptions) const override {
    return MapClassicTables(descriptions);
  }
  void WriteStatements(TablePlan* plan) const override { WriteClassicStatements(plan); }
  bool SetsProperties() const override { return false; }
};

class FaithfulMapping final : public SchemaMapping {
 public:
  std::vector<TablePlan> Map(
      const std::vector<source::SourceDescription>& descriptions) const override {
    return MapFaithfulTables(descriptions);
  }
  void WriteStatements(TablePlan* plan) const override { WriteFaithfulStatements(plan); }
  bool SetsProperties() const override { return true; }
};

}  // namespace

const SchemaMapping& MappingFor(SchemaMode mode) {
  static const ClassicMapping classic;
  static const FaithfulMapping faithful;
  if (mode == SchemaMode::kFaithful) return faithful;
  return classic;
}

std::vector<std::vector<source::ColumnQuestion>> PlanningQuestions(
    const SchemaMapping& mapping, const std::vector<source::SourceDescription>& descriptions) {
  const std::vector<TablePlan> plans = mapping.Map(descriptions);
  std::vector<std::vector<source::ColumnQuestion>> questions;
  for (size_t i = 0; i < plans.size(); ++i) {
    questions.push_back(CheckQuestions(descriptions[i], plans[i]));
  }
  return questions;
}

std::vector<TablePlan> PlanTables(const SchemaMapping& mapping,
                                  const std::vector<source::SourceDescription>& descriptions) {
  std::vector<TablePlan> plans = mapping.Map(descriptions);
  CheckPlans(descriptions, &plans);
  for (TablePlan& plan : plans) mapping.WriteStatements(&plan);
  return plans;
}

}  // namespace rowvane::convert
