// Relationships with integrity: ALTER TABLE ... ADD CONSTRAINT, checking a planned relationship
// against both tables and their rows, writing it (paired foreign-key indexes, MSysRelationships
// rows, a catalog row) and refusing inserted rows whose key has no parent row.
#include "target/relationships.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/index/index_collector.h"
#include "target/index/index_format.h"
#include "target/index/index_key.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace f = format;

int32_t RelationshipFlags(sql::ReferenceAction on_update, sql::ReferenceAction on_delete, bool one_to_one) {
  int32_t flags = one_to_one ? f::kRelationOneToOne : 0;
  if (on_update == sql::ReferenceAction::kCascade) flags |= f::kRelationCascadeUpdates;
  if (on_delete == sql::ReferenceAction::kCascade) flags |= f::kRelationCascadeDeletes;
  if (on_delete == sql::ReferenceAction::kSetNull) flags |= f::kRelationSetNullOnDelete;
  return flags;
}

uint8_t ForeignKeyRuleByte(sql::ReferenceAction action) {
  switch (action) {
    case sql::ReferenceAction::kCascade:
      return f::kForeignKeyRuleCascade;
    case sql::ReferenceAction::kSetNull:
      return f::kForeignKeyRuleSetNull;
    case sql::ReferenceAction::kNone:
      break;
  }
  return 0;
}

std::array<uint8_t, 11> ForeignKeyRelation(uint8_t side, uint32_t partner_index, uint32_t partner_page,
                                           uint8_t update_rule, uint8_t delete_rule) {
  std::array<uint8_t, 11> bytes{};
  bytes[0] = side;
  PutU32(bytes.data() + (f::kLogicalIndexRelated - f::kLogicalIndexSide), partner_index);
  PutU32(bytes.data() + (f::kLogicalIndexRelatedPage - f::kLogicalIndexSide), partner_page);
  bytes[f::kLogicalIndexCascade - f::kLogicalIndexSide] = update_rule;
  bytes[f::kLogicalIndexCascade + 1 - f::kLogicalIndexSide] = delete_rule;
  return bytes;
}

std::u16string ReferencedIndexName(const std::vector<std::u16string>& taken_folded) {
  for (char16_t c = u'B'; c <= u'z'; ++c) {
    if (c > u'Z' && c < u'a') continue;
    std::u16string name = u".r";
    name += c;
    if (std::find(taken_folded.begin(), taken_folded.end(), FoldName(name)) == taken_folded.end()) return name;
  }
  return {};
}

bool BacksForeignKey(const TableDef& def, size_t real) {
  for (const LogicalIndexInfo& li : def.logical_indexes) {
    if (li.type == f::kLogicalIndexForeignKey && li.real_index == real) return true;
  }
  return false;
}

namespace {

std::string Quoted(std::u16string_view name) { return "'" + Utf16ToUtf8(std::u16string(name)) + "'"; }

int FindColumn(const TableDef& def, std::u16string_view name) {
  const NameKey wanted = KeyOfName(name);
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (KeyOfName(def.columns[i].name).SameAs(wanted)) return static_cast<int>(i);
  }
  return -1;
}

int PositionOfNumber(const TableDef& def, uint16_t number) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (def.columns[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

// Resolves column names of one side; an error names the table and the column.
Result<std::vector<int>> ResolveColumns(const TableDef& def, const std::u16string& table,
                                        const std::vector<std::string>& names) {
  std::vector<int> out;
  for (const std::string& name : names) {
    auto name16 = Utf8ToUtf16(name);
    int i = name16 ? FindColumn(def, *name16) : -1;
    if (i < 0) {
      return Status(StatusCode::kNotFound, "The table " + Quoted(table) + " has no column '" + name + "'.",
                    StatusContext{Utf16ToUtf8(table), name, -1, -1});
    }
    if (std::find(out.begin(), out.end(), i) != out.end()) {
      return Status(StatusCode::kInvalidArgument, "The column '" + name + "' appears twice in the relationship.",
                    StatusContext{Utf16ToUtf8(table), name, -1, -1});
    }
    out.push_back(i);
  }
  return out;
}

// The columns of a real index as a sorted list of column numbers, to compare column sets.
std::vector<uint16_t> SortedNumbers(const RealIndexInfo& ri) {
  std::vector<uint16_t> numbers;
  for (const auto& c : ri.columns) numbers.push_back(c.number);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// A key value as a message shows it.
std::string ValueText(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  if (const auto* s = std::get_if<std::u16string>(&v)) return "'" + Utf16ToUtf8(*s) + "'";
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* c = std::get_if<CurrencyValue>(&v)) return std::to_string(c->ten_thousandths / 10000.0);
  return "(a value)";
}

// "column = value, ..." of the key columns of a row, for messages.
std::string KeyText(const TableDef& def, const std::vector<int>& positions, const std::vector<Value>& values) {
  std::string out;
  for (int p : positions) {
    if (!out.empty()) out += ", ";
    out += Utf16ToUtf8(def.columns[p].name) + " = " + ValueText(values[p]);
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------------------------- planning

Result<RelationshipPlan> Engine::Impl::PlanRelationship(const TableDef& child_def,
                                                        const std::u16string& child_name,
                                                        const sql::ForeignKeyDef& fk,
                                                        const std::vector<std::u16string>& taken) {
  if (relationships_ == nullptr) {
    return Status(StatusCode::kUnsupported, "The database has no MSysRelationships table, so it cannot hold relationships.");
  }
  // Read ahead what writing it will need, so that only I/O can fail once writing has begun.
  RETURN_IF_ERROR(PrepareForWrite(*relationships_));
  RETURN_IF_ERROR(ContainerSids(f::kRelationshipsContainerId).status());
  if (fk.on_update == sql::ReferenceAction::kSetNull) {
    // No reader confirms a flag for it: kept, it would read as a relationship that refuses the
    // change, which is not what the statement asked for.
    return Status(StatusCode::kUnsupported,
                  "ON UPDATE SET NULL cannot be kept: the file has no rule that sets the referencing "
                  "columns to NULL when the referenced key changes (leave the rule out, and the "
                  "relationship refuses such a change, or use ON UPDATE CASCADE).");
  }
  RelationshipPlan plan;
  plan.child_name = child_name;

  // The referenced table: the child itself, or another table of the database.
  const TableDef* parent_def = nullptr;
  auto parent16 = Utf8ToUtf16(fk.referenced_table);
  if (parent16 && SameName(*parent16, child_name)) {
    parent_def = &child_def;
    plan.parent_name = child_name;
  } else {
    Table* parent = parent16 ? FindTable16(*parent16) : nullptr;
    if (parent == nullptr) {
      return Status(StatusCode::kNotFound, "The referenced table '" + fk.referenced_table + "' does not exist.");
    }
    RETURN_IF_ERROR(PrepareForWrite(*parent));
    plan.parent = parent;
    parent_def = &parent->def;
    plan.parent_name = parent->name16;
  }
  const bool self = plan.parent == nullptr;

  // The column pairs. Without referenced columns the relationship references the primary key.
  ASSIGN_OR_RETURN(std::vector<int> child_columns, ResolveColumns(child_def, child_name, fk.columns));
  std::vector<int> parent_columns;
  if (fk.referenced_columns.empty()) {
    for (const auto& li : parent_def->logical_indexes) {
      if (li.type != f::kLogicalIndexPrimary || li.real_index >= parent_def->real_indexes.size()) continue;
      for (const auto& rc : parent_def->real_indexes[li.real_index].columns) {
        parent_columns.push_back(PositionOfNumber(*parent_def, rc.number));
      }
    }
    if (parent_columns.empty()) {
      return Status(StatusCode::kInvalidArgument, "The table " + Quoted(plan.parent_name) +
                                                      " has no primary key; name the columns the relationship references.");
    }
  } else {
    ASSIGN_OR_RETURN(parent_columns, ResolveColumns(*parent_def, plan.parent_name, fk.referenced_columns));
  }
  if (parent_columns.size() != child_columns.size()) {
    return Status(StatusCode::kInvalidArgument, "The relationship pairs " + std::to_string(child_columns.size()) +
                                                    " columns with " + std::to_string(parent_columns.size()) +
                                                    " referenced columns.");
  }
  if (child_columns.size() > f::kMaxIndexColumns) {
    return Status(StatusCode::kLimitExceeded, "A relationship joins at most 10 columns.");
  }
  for (size_t i = 0; i < child_columns.size(); ++i) {
    const ColumnInfo& c = child_def.columns[child_columns[i]];
    const ColumnInfo& p = parent_def->columns[parent_columns[i]];
    if (c.type != p.type) {
      return Status(StatusCode::kTypeMismatch,
                    "The column " + Quoted(c.name) + " and the column " + Quoted(p.name) + " of " +
                        Quoted(plan.parent_name) + " it references have different types.",
                    StatusContext{Utf16ToUtf8(child_name), Utf16ToUtf8(c.name), -1, -1});
    }
    plan.pairs.push_back({c.name, p.name});
  }

  // The referenced columns must be the whole of a primary key or unique index.
  std::vector<uint16_t> wanted;
  for (int p : parent_columns) wanted.push_back(parent_def->columns[p].number);
  std::sort(wanted.begin(), wanted.end());
  bool found = false;
  for (size_t k = 0; k < parent_def->real_indexes.size() && !found; ++k) {
    const RealIndexInfo& ri = parent_def->real_indexes[k];
    if (!ri.unique() || SortedNumbers(ri) != wanted) continue;
    found = true;
    plan.parent_real = k;
    for (const auto& rc : ri.columns) {
      for (size_t i = 0; i < parent_columns.size(); ++i) {
        if (parent_def->columns[parent_columns[i]].number == rc.number) {
          plan.child_columns.push_back(child_def.columns[child_columns[i]].number);
        }
      }
    }
  }
  if (!found) {
    std::string list;
    for (int p : parent_columns) list += (list.empty() ? "" : ", ") + Utf16ToUtf8(parent_def->columns[p].name);
    return Status(StatusCode::kInvalidArgument, "The referenced columns (" + list + ") of " + Quoted(plan.parent_name) +
                                                    " carry no primary key or unique index.");
  }

  // The name: given, or made of the two table names as Access does, then numbered until free.
  // Relationships of the file and the child's indexes take names as every other name compares.
  std::vector<NameKey> names;  // planned by the same statement
  for (const auto& t : taken) names.push_back(KeyOfName(t));
  std::vector<NameKey> index_names;
  for (const auto& li : child_def.logical_indexes) index_names.push_back(KeyOfName(li.name));
  auto among = [&](const std::vector<NameKey>& keys, const NameKey& key) {
    return std::any_of(keys.begin(), keys.end(), [&](const NameKey& k) { return k.SameAs(key); });
  };
  auto is_relationship = [&](const NameKey& key) {
    return among(names, key) || CatalogEntryNamed(f::kRelationshipsContainerId, key) != nullptr;
  };
  auto is_taken = [&](const std::u16string& n) {
    const NameKey key = KeyOfName(n);
    return is_relationship(key) || among(index_names, key);
  };
  if (fk.name.empty()) {
    std::u16string base = plan.parent_name.substr(0, f::kMaxNameLength / 2 - 3) + child_name;
    base = base.substr(0, f::kMaxNameLength - 3);
    plan.name = base;
    for (int n = 1; is_taken(plan.name); ++n) plan.name = base + *Utf8ToUtf16(std::to_string(n));
  } else {
    RETURN_IF_ERROR(CheckName("relationship", fk.name, &plan.name));
    if (is_relationship(KeyOfName(plan.name))) {
      return Status(StatusCode::kAlreadyExists, "A relationship named '" + fk.name + "' already exists.");
    }
    if (is_taken(plan.name)) {
      return Status(StatusCode::kAlreadyExists,
                    "The table " + Quoted(child_name) + " already has an index named '" + fk.name + "'.");
    }
  }
  if (!index::CatalogParentIdNameKey(f::kRelationshipsContainerId, plan.name).ok()) {
    return Status(StatusCode::kUnsupported, "The relationship name " + Quoted(plan.name) +
                                                " holds a character the catalog index cannot order; rename it.");
  }

  // Room for the indexes: one logical index on each side, maybe a real one on the child's.
  // Relationships planned earlier in the same statement count as if written.
  bool child_has_index = false;
  bool one_to_one = false;
  for (const RealIndexInfo& ri : child_def.real_indexes) {
    bool same = ri.columns.size() == plan.child_columns.size();
    for (size_t i = 0; same && i < ri.columns.size(); ++i) {
      same = ri.columns[i].number == plan.child_columns[i] && ri.columns[i].ascending;
    }
    child_has_index = child_has_index || same;
    std::vector<uint16_t> numbers(plan.child_columns.begin(), plan.child_columns.end());
    std::sort(numbers.begin(), numbers.end());
    one_to_one = one_to_one || (ri.unique() && SortedNumbers(ri) == numbers);
  }
  size_t child_logical = child_def.logical_indexes.size() + 2 * taken.size() + (self ? 2 : 1);
  size_t child_real = child_def.real_indexes.size() + taken.size() + (child_has_index ? 0 : 1);
  size_t parent_logical = parent_def->logical_indexes.size() + 1;
  if (child_logical > f::kMaxIndexes || child_real > f::kMaxIndexes || parent_logical > f::kMaxIndexes) {
    return Status(StatusCode::kLimitExceeded,
                  "A table holds at most 32 indexes, and the relationship needs one more on each table.");
  }

  plan.flags = RelationshipFlags(fk.on_update, fk.on_delete, one_to_one);
  plan.update_rule = ForeignKeyRuleByte(fk.on_update);
  plan.delete_rule = ForeignKeyRuleByte(fk.on_delete);
  return plan;
}

namespace {

// Whether the child's real index holds exactly the keys the parent's index would make of the
// child's referencing columns: the same columns in the same order, each encoded alike.
bool KeysMatchParent(const index::IndexCollector& child, const index::IndexCollector& parent,
                     const std::vector<uint16_t>& child_columns) {
  const std::vector<index::IndexColumn>& c = child.columns();
  const std::vector<index::IndexColumn>& p = parent.columns();
  if (child.declined() || c.size() != p.size() || c.size() != child_columns.size()) return false;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i].column_number != child_columns[i] || c[i].type != p[i].type ||
        c[i].ascending != p[i].ascending || c[i].scale != p[i].scale) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status Engine::Impl::CheckExistingRows(Table& child, const RelationshipPlan& plan,
                                       const index::IndexCollector* child_index) {
  Table& parent = plan.parent != nullptr ? *plan.parent : child;
  RETURN_IF_ERROR(PrepareForWrite(child));
  RETURN_IF_ERROR(PrepareForWrite(parent));
  const index::IndexCollector& parent_keys = *parent.indexes[plan.parent_real].collector;
  std::vector<int> positions;
  for (uint16_t number : plan.child_columns) positions.push_back(PositionOfNumber(child.def, number));

  auto orphan = [&](const std::vector<Value>& values) {
    return Status(StatusCode::kConstraint,
                  "The relationship " + Quoted(plan.name) + " cannot be added: the row of " + Quoted(child.name16) +
                      " with " + KeyText(child.def, positions, values) + " has no matching row in " +
                      Quoted(plan.parent_name) + ".",
                  StatusContext{child.name, "", -1, -1});
  };
  // The child's keys in key order: from an index of the child over the same columns (the one
  // the relationship is about to add, or one it has), else gathered from its rows below.
  const index::IndexCollector* child_keys = nullptr;
  if (child_index != nullptr && KeysMatchParent(*child_index, parent_keys, plan.child_columns)) {
    child_keys = child_index;
  }
  for (const IndexState& ix : child.indexes) {
    if (child_keys != nullptr) break;
    // Not the parent's own index (a table referencing itself): the walk reads both at once.
    if (ix.collector && ix.collector.get() != &parent_keys &&
        KeysMatchParent(*ix.collector, parent_keys, plan.child_columns)) {
      child_keys = ix.collector.get();
    }
  }
  if (child_keys == nullptr && parent_keys.spilled_entries() == 0) {
    // Every parent key is in memory and the child has no index to walk: one probe per child row
    // costs less than putting the child's keys in order. The first orphan in row order is refused.
    return ForEachRow(child, [&](uint32_t, uint8_t, const std::vector<Cell>& cells) -> Status {
      ASSIGN_OR_RETURN(std::vector<Value> values, RowValues(child.def, cells));
      const Value* key[index::kMaxColumnsPerIndex];
      for (size_t i = 0; i < positions.size(); ++i) {
        key[i] = &values[positions[i]];
        if (IsNull(*key[i])) return Status::Ok();  // a key with a NULL references nothing
      }
      auto present = parent_keys.Contains(std::span<const Value* const>(key, positions.size()));
      if (!present.ok()) return present.status().WithTable(child.name);
      return *present ? Status::Ok() : orphan(values);
    });
  }

  // Otherwise both sides are walked once in key order: the parent's keys are (partly) on file,
  // where a lookup per child row would read a stretch of the file per run each time. Without a
  // child index the child's keys are gathered from its rows into sorted runs (bounded memory
  // whatever the row count).
  std::unique_ptr<index::IndexCollector> gathered;
  if (child_keys == nullptr) {
    index::SpillOptions spill;
    spill.threshold = options_.index_spill_bytes;
    spill.external_sort = true;
    gathered = std::make_unique<index::IndexCollector>(parent_keys.columns(), index::kPlainIndexFlags,
                                                       std::move(spill));
    std::string key;
    RETURN_IF_ERROR(ForEachRow(child, [&](uint32_t page, uint8_t row, const std::vector<Cell>& cells) -> Status {
      ASSIGN_OR_RETURN(std::vector<Value> values, RowValues(child.def, cells));
      const Value* parts[index::kMaxColumnsPerIndex];
      for (size_t i = 0; i < positions.size(); ++i) {
        parts[i] = &values[positions[i]];
        if (IsNull(*parts[i])) return Status::Ok();  // a key with a NULL references nothing
      }
      key.clear();
      Status encoded = index::AppendIndexKey(parent_keys.columns(),
                                             std::span<const Value* const>(parts, positions.size()), &key);
      if (!encoded.ok()) return encoded.WithTable(child.name);
      return gathered->AddEncoded(key, page, row);
    }));
    child_keys = gathered.get();
  }

  // One pass over both sides in key order. A child key the parent lacks is an orphan; of all
  // orphans the one reported is the first in the child's row order, so the refusal names the
  // same row whatever order the keys came in.
  std::optional<std::pair<uint32_t, uint8_t>> first;
  std::vector<Value> first_values;
  auto note_orphan = [&](const index::IndexEntryView& entry) -> Status {
    const std::pair<uint32_t, uint8_t> at{entry.page, entry.row};
    if (first && *first <= at) return Status::Ok();
    if (index::IsAllNullKey(parent_keys.columns(), entry.key)) return Status::Ok();
    ASSIGN_OR_RETURN(std::vector<Value> values, RowValuesAt(child, entry.page, entry.row));
    for (int position : positions) {
      if (IsNull(values[position])) return Status::Ok();  // a key with a NULL references nothing
    }
    if (parent_keys.declined()) {
      return Status(StatusCode::kUnsupported,
                    "the index holds text this engine cannot order: " + parent_keys.decline_reason(),
                    StatusContext{child.name, "", -1, -1});
    }
    first = at;
    first_values = std::move(values);
    return Status::Ok();
  };
  std::unique_ptr<index::IndexEntrySource> children = child_keys->Entries();
  std::unique_ptr<index::IndexEntrySource> parents = parent_keys.Entries();
  RETURN_IF_ERROR(children->Rewind().WithTable(child.name));
  RETURN_IF_ERROR(parents->Rewind().WithTable(parent.name));
  index::IndexEntryView parent_entry;
  ASSIGN_OR_RETURN(bool have_parent, parents->Next(&parent_entry));
  index::IndexEntryView child_entry;
  for (;;) {
    ASSIGN_OR_RETURN(const bool have_child, children->Next(&child_entry));
    if (!have_child) break;
    while (have_parent && parent_entry.key < child_entry.key) {
      ASSIGN_OR_RETURN(have_parent, parents->Next(&parent_entry));
    }
    if (have_parent && parent_entry.key == child_entry.key) continue;
    RETURN_IF_ERROR(note_orphan(child_entry));
  }
  return first ? orphan(first_values) : Status::Ok();
}

// -------------------------------------------------------------------------------- writing

size_t Engine::Impl::RelationshipChildIndex(const Table& child, const RelationshipPlan& plan) {
  const size_t n = plan.child_columns.size();
  for (size_t k = 0; k < child.def.real_indexes.size(); ++k) {
    const RealIndexInfo& ri = child.def.real_indexes[k];
    bool same = ri.columns.size() == n;
    for (size_t i = 0; same && i < n; ++i) same = ri.columns[i].number == plan.child_columns[i] && ri.columns[i].ascending;
    if (same) return k;
  }
  return child.def.real_indexes.size();
}

sql::CreateIndex Engine::Impl::RelationshipChildIndexStatement(const Table& child, const RelationshipPlan& plan) {
  sql::CreateIndex index;
  index.index = Utf16ToUtf8(plan.name);
  index.table = child.name;
  for (uint16_t number : plan.child_columns) {
    index.columns.push_back(Utf16ToUtf8(child.def.columns[PositionOfNumber(child.def, number)].name));
  }
  index.descending.assign(plan.child_columns.size(), false);
  return index;
}

Status Engine::Impl::ApplyRelationship(Table& child, const RelationshipPlan& plan,
                                       std::optional<CollectedIndex> collected) {
  Table& parent = plan.parent != nullptr ? *plan.parent : child;
  RETURN_IF_ERROR(PrepareForWrite(*relationships_));

  // The child's index over the referencing columns in the parent key's order: an existing one
  // over the same columns serves, else a new one named after the relationship (collected from
  // the rows already when the caller checked them with it).
  size_t child_real = RelationshipChildIndex(child, plan);
  size_t child_logical = 0;
  if (child_real == child.def.real_indexes.size()) {
    if (collected.has_value()) {
      RETURN_IF_ERROR(AddCollectedIndex(child, std::move(*collected)));
    } else {
      RETURN_IF_ERROR(CreateIndexStatement(RelationshipChildIndexStatement(child, plan)));
    }
    if (child.def.real_indexes.size() == child_real) {
      return Status(StatusCode::kUnsupported, "The relationship " + Quoted(plan.name) +
                                                  " needs an index over text this engine cannot order.");
    }
    child_logical = child.def.logical_indexes.size() - 1;  // the logical index it just added
  } else {
    LogicalIndexInfo li;
    li.name = plan.name;
    li.number = static_cast<uint32_t>(child.def.logical_indexes.size());
    li.real_index = static_cast<uint32_t>(child_real);
    child.def.logical_indexes.push_back(li);
    child_logical = child.def.logical_indexes.size() - 1;
  }

  // The parent's index shares the real index of the referenced key; the two name each other.
  std::vector<std::u16string> parent_names;
  for (const auto& li : parent.def.logical_indexes) parent_names.push_back(FoldName(li.name));
  LogicalIndexInfo parent_index;
  parent_index.name = ReferencedIndexName(parent_names);
  parent_index.number = static_cast<uint32_t>(parent.def.logical_indexes.size());
  parent_index.real_index = static_cast<uint32_t>(plan.parent_real);
  parent_index.type = f::kLogicalIndexForeignKey;
  LogicalIndexInfo& child_index = child.def.logical_indexes[child_logical];
  child_index.type = f::kLogicalIndexForeignKey;
  child_index.relation = ForeignKeyRelation(f::kForeignKeySideReferencing, parent_index.number, parent.tdef_page,
                                            plan.update_rule, plan.delete_rule);
  parent_index.relation = ForeignKeyRelation(f::kForeignKeySideReferenced, child_index.number, child.tdef_page,
                                             plan.update_rule, plan.delete_rule);
  parent.def.logical_indexes.push_back(parent_index);
  RETURN_IF_ERROR(RewriteTdef(parent));
  if (&parent != &child) RETURN_IF_ERROR(RewriteTdef(child));
  child.references_known = false;

  // One MSysRelationships row per column pair, then the relationship's own catalog row.
  std::vector<Value> row(relationships_->def.columns.size(), NullValue{});
  auto set = [&](std::u16string_view column, Value v) {
    int i = ColumnIndex(*relationships_, column);
    if (i >= 0) row[i] = std::move(v);
  };
  for (size_t i = 0; i < plan.pairs.size(); ++i) {
    std::fill(row.begin(), row.end(), Value(NullValue{}));
    set(u"szRelationship", plan.name);
    set(u"grbit", static_cast<int64_t>(plan.flags));
    set(u"ccolumn", static_cast<int64_t>(plan.pairs.size()));
    set(u"icolumn", static_cast<int64_t>(i));
    set(u"szObject", child.name16);
    set(u"szColumn", plan.pairs[i].first);
    set(u"szReferencedObject", parent.name16);
    set(u"szReferencedColumn", plan.pairs[i].second);
    RETURN_IF_ERROR(InsertRow(*relationships_, row));
  }
  CatalogEntry entry;
  entry.id = NextSyntheticId();
  entry.parent_id = f::kRelationshipsContainerId;
  entry.name = plan.name;
  entry.type = f::kObjectTypeRelationship;
  return AddCatalogRow(std::move(entry));
}

Status Engine::Impl::AlterTableStatement(const sql::AlterTable& s) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(s.table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + s.table + "' does not exist.");
  RETURN_IF_ERROR(PrepareForWrite(*t));
  if (s.kind != sql::AlterTable::Kind::kForeignKey) {
    // A key over the rows already there is an index with a key's rules: CREATE INDEX checks
    // every row (the first duplicate or NULL refuses it) before it changes anything.
    sql::CreateIndex index;
    index.index = s.key.name;
    index.table = s.table;
    index.columns = s.key.columns;
    index.descending.assign(s.key.columns.size(), false);
    index.unique = true;
    index.primary = s.kind == sql::AlterTable::Kind::kPrimaryKey;
    return CreateIndexStatement(index);
  }
  auto plan = PlanRelationship(t->def, t->name16, s.foreign_key, {});
  if (!plan.ok()) return plan.status().WithTable(t->name);
  // The index the child needs, when it has none, is collected from its rows once: the check
  // walks its keys in key order against the parent's, and the same keys become the index.
  std::optional<CollectedIndex> child_index;
  if (RelationshipChildIndex(*t, *plan) == t->def.real_indexes.size()) {
    ASSIGN_OR_RETURN(CollectedIndex collected, CollectIndex(*t, RelationshipChildIndexStatement(*t, *plan)));
    if (!collected.decline_reason.empty()) {
      return Status(StatusCode::kUnsupported, "The relationship " + Quoted(plan->name) +
                                                  " needs an index over text this engine cannot order.",
                    StatusContext{t->name, "", -1, -1});
    }
    child_index = std::move(collected);
  }
  RETURN_IF_ERROR(CheckExistingRows(*t, *plan, child_index ? child_index->collector.get() : nullptr));
  RETURN_IF_ERROR(PrepareForWrite(*objects_));
  if (aces_ != nullptr) RETURN_IF_ERROR(PrepareForWrite(*aces_));
  RETURN_IF_ERROR(CheckBudget(t->def.row_count / 200 + 16 + t->tdef_pages.size()));

  // Everything below changes the file; a failure here is an I/O failure.
  changing_ = true;
  Status applied = ApplyRelationship(*t, *plan, std::move(child_index));
  if (applied.ok()) applied = WriteCatalogIndexes();
  if (!applied.ok()) return Fail(applied);
  return Status::Ok();
}

Status Engine::Impl::RenumberForeignKeyPartners(Table& t, const std::vector<std::pair<uint32_t, uint32_t>>& renumbered) {
  constexpr size_t kNumber = f::kLogicalIndexRelated - f::kLogicalIndexSide;
  constexpr size_t kPage = f::kLogicalIndexRelatedPage - f::kLogicalIndexSide;
  std::vector<Table*> changed;
  // In index order: a new number is always below the old numbers still to come, so a number
  // just written is never taken for an old one.
  for (const auto& [old_number, new_number] : renumbered) {
    if (old_number == new_number) continue;
    const LogicalIndexInfo* moved = nullptr;
    for (const LogicalIndexInfo& li : t.def.logical_indexes) {
      if (li.number == new_number) moved = &li;
    }
    if (moved == nullptr || moved->type != f::kLogicalIndexForeignKey) continue;
    uint32_t page = GetU32(moved->relation.data() + kPage);
    Table* partner = page == t.tdef_page ? &t : UserTableAt(page);
    if (partner == nullptr) continue;
    for (LogicalIndexInfo& pli : partner->def.logical_indexes) {
      if (pli.type != f::kLogicalIndexForeignKey || GetU32(pli.relation.data() + kPage) != t.tdef_page ||
          GetU32(pli.relation.data() + kNumber) != old_number) {
        continue;
      }
      PutU32(pli.relation.data() + kNumber, new_number);
      if (partner != &t && std::find(changed.begin(), changed.end(), partner) == changed.end()) changed.push_back(partner);
    }
  }
  for (Table* partner : changed) {
    RETURN_IF_ERROR(RewriteTdef(*partner));
    partner->references_known = false;
  }
  t.references_known = false;
  return Status::Ok();
}

// ---------------------------------------------------------------------------- enforcement

Status Engine::Impl::CheckReferences(Table& t, const std::vector<Value>& values) {
  if (!t.references_known) {
    // Worked out from the definitions, so relationships written by any engine are enforced.
    t.references.clear();
    for (const LogicalIndexInfo& li : t.def.logical_indexes) {
      if (li.type != f::kLogicalIndexForeignKey || li.relation[0] != f::kForeignKeySideReferencing) continue;
      if (li.real_index >= t.def.real_indexes.size()) continue;
      uint32_t partner = GetU32(li.relation.data() + (f::kLogicalIndexRelated - f::kLogicalIndexSide));
      uint32_t page = GetU32(li.relation.data() + (f::kLogicalIndexRelatedPage - f::kLogicalIndexSide));
      Table* parent = UserTableAt(page);
      if (parent == nullptr) continue;
      Reference ref;
      ref.name = li.name;
      ref.parent = parent;
      bool resolved = false;
      for (const LogicalIndexInfo& pli : parent->def.logical_indexes) {
        if (pli.number != partner || pli.real_index >= parent->def.real_indexes.size()) continue;
        ref.parent_real = pli.real_index;
        resolved = parent->def.real_indexes[pli.real_index].columns.size() ==
                   t.def.real_indexes[li.real_index].columns.size();
      }
      for (const auto& rc : t.def.real_indexes[li.real_index].columns) {
        ref.child_positions.push_back(PositionOfNumber(t.def, rc.number));
      }
      if (resolved) t.references.push_back(std::move(ref));
    }
    t.references_known = true;
  }

  for (const Reference& ref : t.references) {
    const Value* key[index::kMaxColumnsPerIndex];
    bool has_null = false;
    for (size_t i = 0; i < ref.child_positions.size(); ++i) {
      key[i] = &values[ref.child_positions[i]];
      has_null = has_null || IsNull(*key[i]);
    }
    if (has_null) continue;  // a key with a NULL references nothing
    Table& parent = *ref.parent;
    RETURN_IF_ERROR(PrepareForWrite(parent));
    const index::IndexCollector& keys = *parent.indexes[ref.parent_real].collector;
    std::span<const Value* const> wanted(key, ref.child_positions.size());
    auto present = keys.Contains(wanted);
    if (!present.ok()) return present.status().WithTable(t.name);
    if (*present) continue;
    if (&parent == &t) {
      // A row may reference its own key.
      const Value* own[index::kMaxColumnsPerIndex];
      size_t count = 0;
      for (const auto& rc : t.def.real_indexes[ref.parent_real].columns) {
        own[count++] = &values[PositionOfNumber(t.def, rc.number)];
      }
      auto own_key = index::EncodeIndexKey(keys.columns(), std::span<const Value* const>(own, count));
      auto wanted_key = index::EncodeIndexKey(keys.columns(), wanted);
      if (own_key.ok() && wanted_key.ok() && *own_key == *wanted_key) continue;
    }
    return Status(StatusCode::kConstraint,
                  "The row references a key that " + Quoted(parent.name16) + " does not hold (" +
                      KeyText(t.def, ref.child_positions, values) + "; relationship " + Quoted(ref.name) + ").",
                  StatusContext{t.name, "", -1, -1});
  }
  return Status::Ok();
}

}  // namespace rowvane::target
