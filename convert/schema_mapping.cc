// The two mappings behind one interface, and the planning of a conversion's tables.
#include "convert/schema_mapping.h"

#include <algorithm>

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
  // The classic mapping has no questions of its own, so PlanningQuestions returns only those of
  // CheckQuestions for its tables.
  std::vector<source::ColumnQuestion> Questions(const std::vector<source::SourceDescription>&,
                                                size_t) const override {
    return {};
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
  std::vector<source::ColumnQuestion> Questions(
      const std::vector<source::SourceDescription>& descriptions, size_t table) const override {
    return FaithfulQuestions(descriptions, table);
  }
  void WriteStatements(TablePlan* plan) const override { WriteFaithfulStatements(plan); }
  bool SetsProperties() const override { return true; }
};

}  // namespace

const SchemaMapping& MappingFor(SchemaMode mode) {
  // Both objects are built once, on the first call, and live until the program ends, so callers
  // may keep the reference. They hold no data, so sharing them between conversions is harmless.
  static const ClassicMapping classic;
  static const FaithfulMapping faithful;
  if (mode == SchemaMode::kFaithful) return faithful;
  return classic;
}

std::vector<std::vector<source::ColumnQuestion>> PlanningQuestions(
    const SchemaMapping& mapping, const std::vector<source::SourceDescription>& descriptions) {
  // These plans serve only to find the questions and are dropped on return; PlanTables maps the
  // descriptions again.
  const std::vector<TablePlan> plans = mapping.Map(descriptions);
  std::vector<std::vector<source::ColumnQuestion>> questions;
  for (size_t i = 0; i < plans.size(); ++i) {
    std::vector<source::ColumnQuestion> table = mapping.Questions(descriptions, i);
    // Pairing by index relies on Map returning one plan per description, in the same order.
    for (const source::ColumnQuestion& question : CheckQuestions(descriptions[i], plans[i])) {
      // The search covers what this loop has already added, so a repeat within the checks' own
      // questions is dropped too. If the mapping asks X of column 2 and the checks ask X of
      // columns 2 and 3, two questions remain.
      const bool asked = std::any_of(table.begin(), table.end(), [&](const auto& q) {
        return q.column == question.column && q.question == question.question;
      });
      if (!asked) table.push_back(question);
    }
    // Pushed even when empty, so that entry i stays with descriptions[i].
    questions.push_back(std::move(table));
  }
  return questions;
}

std::vector<TablePlan> PlanTables(const SchemaMapping& mapping,
                                  const std::vector<source::SourceDescription>& descriptions) {
  std::vector<TablePlan> plans = mapping.Map(descriptions);
  // The checks get all plans together and may alter them, so statements are written only
  // afterwards, from the plans as checked.
  CheckPlans(descriptions, &plans);
  for (TablePlan& plan : plans) mapping.WriteStatements(&plan);
  return plans;
}

}  // namespace rowvane::convert
