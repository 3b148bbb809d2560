// Relationships between tables: the plan of one (its name, column pairs, the referenced key and
// its rules) and the pure pieces of how the format records it. The engine's side (checking,
// writing, enforcing) lives in relationships.cc.
#ifndef ROWVANE_TARGET_RELATIONSHIPS_H_
#define ROWVANE_TARGET_RELATIONSHIPS_H_

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "target/sql/statement.h"

namespace rowvane::target {

struct Table;

// A relationship checked against both tables and ready to write. The referencing table is the
// "child", the referenced one the "parent".
struct RelationshipPlan {
  std::u16string name;
  std::u16string child_name;
  std::u16string parent_name;
  Table* parent = nullptr;  // null: the child references itself
  size_t parent_real = 0;   // the parent's real index holding the referenced key
  // The child's column numbers in the order of the parent key's columns: the columns of the
  // child's index, whose key then lines up with the parent's.
  std::vector<uint16_t> child_columns;
  // (referencing column, referenced column) in the statement's order: the MSysRelationships rows.
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  int32_t flags = 0;        // grbit of the MSysRelationships rows
  uint8_t update_rule = 0;  // rule bytes of both foreign-key logical indexes
  uint8_t delete_rule = 0;
};

// grbit of a relationship with integrity and these rules; `one_to_one` when the referencing
// columns are unique too. ON UPDATE SET NULL has no flag (PlanRelationship refuses it).
int32_t RelationshipFlags(sql::ReferenceAction on_update, sql::ReferenceAction on_delete, bool one_to_one);

// The rule byte of a foreign-key logical index for one rule.
uint8_t ForeignKeyRuleByte(sql::ReferenceAction action);

// Bytes 12-22 of a foreign-key logical index: which side the table is, the partner index's
// number and TDEF page, the update and delete rule bytes.
std::array<uint8_t, 11> ForeignKeyRelation(uint8_t side, uint32_t partner_index, uint32_t partner_page,
                                           uint8_t update_rule, uint8_t delete_rule);

// The name of the index a relationship adds to the referenced table: the first of ".rB", ".rC",
// ..., ".rZ", ".ra", ..., ".rz" whose folded form is not in `taken_folded`; empty when all are.
std::u16string ReferencedIndexName(const std::vector<std::u16string>& taken_folded);

struct TableDef;

// Whether real index `real` of `def` backs a foreign-key logical index (either side).
bool BacksForeignKey(const TableDef& def, size_t real);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_RELATIONSHIPS_H_
