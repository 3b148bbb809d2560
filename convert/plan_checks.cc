// The checks every plan passes before its statements are written: names, sizes, keys and
// relationships as the engine will take them.
#include "convert/plan_checks.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "common/utf8.h"
#include "convert/classic_mapping.h"
#include "convert/faithful_mapping.h"
#include "target/access_rules.h"

namespace rowvane::convert {
namespace {

using source::ColumnQuestion;
using source::SourceColumn;
using source::SourceDescription;
using source::ValueQuestion;

// Tables every file has, or that Access adds when it opens one; no user table may take their
// names.
constexpr const char* kSystemTables[] = {
    "MSysObjects",       "MSysACEs",          "MSysQueries",          "MSysRelationships",
    "MSysDb",            "MSysAccessObjects", "MSysAccessStorage",    "MSysAccessXML",
    "MSysComplexColumns", "MSysIMEXColumns",  "MSysIMEXSpecs",        "MSysNameMap",
    "MSysNavPaneGroupCategories", "MSysNavPaneGroups", "MSysNavPaneGroupToObjects",
    "MSysNavPaneObjectIDs", "MSysResources"};

// What a Memo or OLE value takes inside the row, since its content lies outside. ColumnToShrink
// also uses it as the width below which moving a column out gains nothing.
constexpr size_t kLongReferenceBytes = target::kLongValueReferenceBytes;

std::string Quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// Names given out so far, with whose each is, compared as the engine compares names.
class NameSet {
 public:
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  // emplace leaves an existing entry alone, so the first owner of a name stays its owner. The
  // owner is copied into the first map and moved into the second; the other way round, the first
  // would get an emptied string.
  void Add(std::string_view name, std::string owner) {
    const target::AccessNameKeys keys = KeysOf(name);
    folded_.emplace(keys.folded, owner);
    if (keys.sort_key.has_value()) sort_keys_.emplace(*keys.sort_key, std::move(owner));
  }
  // Whose the name `name` is the same as is; empty when none.
  std::string OwnerOf(std::string_view name) const {
    const std::string* owner = Find(name);
    return owner == nullptr ? "" : *owner;
  }

 private:
  // A name the engine cannot fold (not UTF-8) is compared as it is; the engine refuses it anyway.
  static target::AccessNameKeys KeysOf(std::string_view name) {
    target::AccessNameKeys keys = target::NameKeys(name);
    // The leading control character keeps such a name apart from the same text as a proper folded
    // key, while two names with identical bytes still collide.
    if (keys.folded.empty()) keys.folded = "\x01" + std::string(name);
    return keys;
  }
  // Two names count as the same when either their folded forms or their sort keys match, so both
  // maps must be tried. The pointer leads into a map node and stays valid while names are added.
  const std::string* Find(std::string_view name) const {
    const target::AccessNameKeys keys = KeysOf(name);
    if (auto it = folded_.find(keys.folded); it != folded_.end()) return &it->second;
    if (!keys.sort_key.has_value()) return nullptr;
    auto it = sort_keys_.find(*keys.sort_key);
    return it == sort_keys_.end() ? nullptr : &it->second;
  }

  std::map<std::string, std::string> folded_;
  std::map<std::string, std::string> sort_keys_;
};

// Keeps `names` apart from each other and from those already in `taken`: the names marked
// `exact` (the source's own, unchanged) first, then the others in order, every name that is free
// keeps it; only then do the others get the first free numbered one, so a number never takes a
// later name's own. Calls `renamed(i, old_name, new_name, owner)` for each renamed one.
template <typename Renamed>
void KeepApart(std::vector<std::string>& names, const std::vector<std::string>& owners,
               const std::vector<bool>& exact, NameSet& taken, Renamed renamed) {
  // The first three vectors run in parallel, one entry per name. For "x", "x", "x_2" with none
  // marked exact, the first "x" and "x_2" keep their names in the passes, and the second "x" finds
  // "x_2" taken and becomes "x_3".
  std::vector<size_t> colliding;
  for (bool exact_pass : {true, false}) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (exact[i] != exact_pass) continue;
      if (taken.Contains(names[i])) {
        colliding.push_back(i);
      } else {
        taken.Add(names[i], owners[i]);
      }
    }
  }
  // The two passes may have collected the indexes out of order. Sorting them hands out the
  // numbers, and makes the calls of `renamed`, in the order of `names`.
  std::sort(colliding.begin(), colliding.end());
  for (size_t i : colliding) {
    // Copied, because names[i] is overwritten before the callback gets the old name.
    const std::string natural = names[i];
    const std::string owner = taken.OwnerOf(natural);
    std::string numbered;
    // The loop ends because each number gives a different suffix and the set of taken names is
    // finite.
    for (int number = 2;; ++number) {
      numbered = NumberedName(natural, number);
      if (!taken.Contains(numbered)) break;
    }
    // Registered at once, so that the next name colliding with the same one moves on to the
    // following number.
    taken.Add(numbered, owners[i]);
    names[i] = numbered;
    renamed(i, natural, numbered, owner);
  }
}

// Where the file keeps the source's spelling of names, a name that needs no change keeps it
// before the others are given theirs; where it upper-cases them, names come first in order.
bool KeepsSourceSpelling(const TablePlan& plan) { return !plan.upper_case_names; }

// Compares the source name byte for byte. The pointer leads into `plans` and holds as long as that
// vector is not resized.
const TablePlan* FindPlan(const std::vector<TablePlan>& plans, std::string_view source_name) {
  for (const TablePlan& plan : plans) {
    if (plan.source_name == source_name) return &plan;
  }
  return nullptr;
}

bool IsLong(AccessKind kind) { return kind == AccessKind::kMemo || kind == AccessKind::kOleObject; }

std::string KindWord(AccessKind kind) {
  switch (kind) {
    case AccessKind::kMemo:
      return "Memo";
    case AccessKind::kOleObject:
      return "OLEObject";
    case AccessKind::kDouble:
      return "Double";
    default:
      return "Text";
  }
}

// Meant for kinds kept in the fixed area. A Text or Memo would fall into the default of 8, so
// LargestRowBytes asks VariableBytes first.
size_t FixedBytes(AccessKind kind) {
  switch (kind) {
    case AccessKind::kByte:
      return 1;
    case AccessKind::kInteger:
      return 2;
    case AccessKind::kLong:
    case AccessKind::kSingle:
    case AccessKind::kCounter:
      return 4;
    case AccessKind::kDecimal:
      return 17;
    case AccessKind::kYesNo:
      return 0;  // kept in the row's null mask
    default:
      return 8;  // Double, Currency, Date/Time
  }
}

// The most bytes a column takes in the variable area of a row; nullopt for fixed columns.
std::optional<size_t> VariableBytes(const ColumnPlan& column) {
  const int64_t size = column.type.size;
  // A capacity of zero or less counts as not given, and the declared size is used in its place.
  const int64_t capacity = column.capacity > 0 ? column.capacity : size;
  switch (column.type.kind) {
    case AccessKind::kText:
      // Two bytes per character, limited by what the source can deliver: a Text(100) with a
      // capacity of 40 counts 80 bytes, not 200.
      return 2 * static_cast<size_t>(std::min(size, capacity));
    case AccessKind::kBinary:
      return static_cast<size_t>(std::min(size, capacity));
    case AccessKind::kMemo:
    case AccessKind::kOleObject:
      return kLongReferenceBytes;
    default:
      return std::nullopt;
  }
}

// Whether the values of a Text column could take more UTF-16 code units than its size: its
// characters beyond U+FFFF take two.
bool Utf16CouldOverflow(const ColumnPlan& column, const SourceColumn& source) {
  // The worst case is that each character takes two units. A capacity of 200 in a Text(200) could
  // need 400 and overflows, while a capacity of 100 in a Text(255) needs at most 200 and does not.
  return column.type.kind == AccessKind::kText && HasCharactersBeyondBmp(source.charset) &&
         2 * column.capacity > column.type.size;
}

bool KeyHasColumn(const KeyPlanEntry& key, std::string_view source_name) {
  return std::find(key.source_columns.begin(), key.source_columns.end(), source_name) !=
         key.source_columns.end();
}

// Looks at this table's own keys and at the referring side of its relationships. Columns that
// other tables refer to count only through a key of this table.
bool IsKeyed(const TablePlan& plan, std::string_view source_name) {
  for (const KeyPlanEntry& key : plan.keys) {
    if (KeyHasColumn(key, source_name)) return true;
  }
  for (const RelationshipPlan& relation : plan.relationships) {
    if (std::find(relation.source_columns.begin(), relation.source_columns.end(), source_name) !=
        relation.source_columns.end()) {
      return true;
    }
  }
  return false;
}

void KeepTableNamesApart(std::vector<TablePlan>& plans) {
  // The system names are entered first, so a user table named like one of them is the one to give
  // way: `MSysObjects` becomes `MSysObjects_2`.
  NameSet taken;
  for (const char* system : kSystemTables) {
    taken.Add(system, "the file's system table " + Quoted(system));
  }
  std::vector<std::string> names;
  std::vector<std::string> owners;
  std::vector<bool> exact;
  for (const TablePlan& plan : plans) {
    names.push_back(plan.access_name);
    // The owner is a whole phrase here because the note below prints it unchanged after "is taken
    // by", where it may also be a system table.
    owners.push_back("table " + Quoted(plan.source_name));
    exact.push_back(KeepsSourceSpelling(plan) && plan.access_name == plan.source_name);
  }
  KeepApart(names, owners, exact, taken,
            [&](size_t i, const std::string& natural, const std::string& numbered,
                const std::string& owner) {
              TablePlan& plan = plans[i];
              // An earlier note on this table's renaming would state a name that no longer holds,
              // so the new note replaces it.
              std::erase_if(plan.notes,
                            [](const PlanNote& n) { return n.kind == NoteKind::kTableRenamed; });
              plan.notes.push_back(PlanNote{NoteKind::kTableRenamed, plan.source_name,
                                            "created as " + Quoted(numbered) + ": the name " +
                                                Quoted(natural) + " is taken by " + owner});
            });
  for (size_t i = 0; i < plans.size(); ++i) plans[i].access_name = names[i];
}

// Column names have to differ just within their table, so each call starts with an empty set. The
// owner is the bare source name, which the callback quotes itself.
void KeepColumnNamesApart(TablePlan& plan) {
  NameSet taken;
  std::vector<std::string> names;
  std::vector<std::string> owners;
  std::vector<bool> exact;
  for (const ColumnPlan& column : plan.columns) {
    names.push_back(column.access_name);
    owners.push_back(column.source_name);
    exact.push_back(KeepsSourceSpelling(plan) && column.access_name == column.source_name);
  }
  KeepApart(names, owners, exact, taken,
            [&](size_t i, const std::string& natural, const std::string& numbered,
                const std::string& owner) {
              // FileName gives both names in the spelling the file will hold, upper case where the
              // plan asks for it.
              plan.notes.push_back(PlanNote{
                  NoteKind::kRenamed, plan.columns[i].source_name,
                  Quoted(plan.columns[i].source_name) + " as " + Quoted(FileName(plan, numbered)) +
                      ": the name " + Quoted(FileName(plan, natural)) + " is taken by column " +
                      Quoted(owner)});
            });
  for (size_t i = 0; i < plan.columns.size(); ++i) plan.columns[i].access_name = names[i];
}

// Keys and relationships name their columns and tables as the plans now do.
void FollowNames(std::vector<TablePlan>& plans) {
  // Needs the final table and column names of all plans, not just of the one at hand, because a
  // relationship also copies names from the table it refers to.
  for (TablePlan& plan : plans) {
    for (KeyPlanEntry& key : plan.keys) {
      for (size_t i = 0; i < key.source_columns.size(); ++i) {
        // Each source column of a key must be a column of the plan: the result of FindColumn is
        // used without a test. `access_columns` must be as long as `source_columns`.
        key.access_columns[i] = FindColumn(plan, key.source_columns[i])->access_name;
      }
    }
    for (RelationshipPlan& relation : plan.relationships) {
      for (size_t i = 0; i < relation.source_columns.size(); ++i) {
        relation.access_columns[i] = FindColumn(plan, relation.source_columns[i])->access_name;
      }
      const TablePlan* referenced = FindPlan(plans, relation.referenced_source_table);
      // A relationship to a table outside the plans keeps its names for now; CheckRelationships
      // later leaves it out with a note.
      if (referenced == nullptr) continue;
      relation.referenced_access_table = referenced->access_name;
      for (size_t i = 0; i < relation.referenced_source_columns.size(); ++i) {
        if (const ColumnPlan* target =
                FindColumn(*referenced, relation.referenced_source_columns[i])) {
          relation.referenced_access_columns[i] = target->access_name;
        }
      }
    }
  }
}

// Text columns whose values take more UTF-16 code units than their size grow, or become Memo.
void FitTexts(const SourceDescription& description, TablePlan& plan) {
  // Decided before the loop, because the answer depends on the width of the whole row and the loop
  // changes types and capacities.
  const std::vector<bool> measured = MeasuredInCopy(description, plan);
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    ColumnPlan& column = plan.columns[i];
    const std::optional<uint64_t> longest = description.columns[i].facts.longest_utf16;
    // Without a measured length, a column that MeasuredInCopy selected is left to grow during the
    // copy. A known length settles the size right here.
    column.grows_in_copy = !longest.has_value() && measured[i];
    if (column.own_type.has_value() && !column.grows_in_copy) {
      // Neither measured nor to be measured (the source did not answer): its own type stays.
      plan.notes.push_back(PlanNote{
          NoteKind::kReduced, column.source_name,
          KeepsOwnTypeNote(*column.own_type, column.refers_to, column.type, kValuesUnmeasured)});
      column.type = *column.own_type;
      // Clearing it marks the choice as made, so later code no longer sees a type waiting for a
      // measurement.
      column.own_type.reset();
    }
    // Checked after the step above, so a column that just went back to its own type is judged by
    // that type.
    if (column.type.kind != AccessKind::kText || !longest.has_value() ||
        *longest <= static_cast<uint64_t>(column.type.size)) {
      continue;
    }
    // VariableBytes takes the smaller of size and capacity. Without raising the capacity too,
    // FitRow would count the grown column at its old width.
    column.capacity = std::max<int64_t>(column.capacity, static_cast<int64_t>(*longest));
    // A Text(100) whose longest value takes 130 units becomes Text(130). Beyond the largest Text
    // size the column becomes a Memo, which CheckKeys must then see, as a Memo cannot be indexed.
    if (*longest <= target::kMaxTextColumnChars) {
      plan.notes.push_back(PlanNote{NoteKind::kReduced, column.source_name,
                                    GrownTextNote(*longest, column.type.size)});
      column.type.size = static_cast<int>(*longest);
    } else {
      plan.notes.push_back(PlanNote{NoteKind::kColumnMadeLong, column.source_name,
                                    MemoTextNote(column.source_name, *longest)});
      column.type = AccessType{AccessKind::kMemo};
    }
    // The stored text belongs to the former type and must not outlive it. FitRow clears it for the
    // same reason.
    column.type_text.clear();
  }
}

// The widest Text or Binary column to move out of the row (columns outside keys first, the last
// of equals), else the widest Decimal; npos when there is neither.
size_t ColumnToShrink(const TablePlan& plan) {
  // The number of columns stands for "none found yet". Starting with `widest_keyed` true and zero
  // bytes lets the first candidate win, whether it is in a key or not.
  size_t widest = plan.columns.size();
  size_t widest_bytes = 0;
  bool widest_keyed = true;
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    const ColumnPlan& column = plan.columns[i];
    if (column.type.kind != AccessKind::kText && column.type.kind != AccessKind::kBinary) continue;
    const size_t width = *VariableBytes(column);
    // A column no wider than the reference that would replace it saves nothing, so it is passed
    // over. This way each Text or Binary column chosen makes the row smaller.
    if (width <= kLongReferenceBytes) continue;
    const bool keyed = IsKeyed(plan, column.source_name);
    // A column outside the keys beats one inside them whatever their widths: 200 bytes without a
    // key win over 500 with one. Between two of the same standing the wider wins, and `>=` gives a
    // tie to the later one.
    if ((widest_keyed && !keyed) || (keyed == widest_keyed && width >= widest_bytes)) {
      widest = i;
      widest_bytes = width;
      widest_keyed = keyed;
    }
  }
  if (widest != plan.columns.size()) return widest;
  // Decimals all count 17 bytes, so there is no widest to look for: the last one outside the keys
  // is taken, then the last one inside them. The decrement sits in the condition because the index
  // is unsigned and would wrap below zero.
  for (size_t i = plan.columns.size(); i-- > 0;) {
    const ColumnPlan& column = plan.columns[i];
    if (column.type.kind == AccessKind::kDecimal && !IsKeyed(plan, column.source_name)) return i;
  }
  for (size_t i = plan.columns.size(); i-- > 0;) {
    if (plan.columns[i].type.kind == AccessKind::kDecimal) return i;
  }
  return std::string::npos;
}

void FitRow(TablePlan& plan) {
  // Kept for the notes, which give the size the row had before columns were moved out.
  const size_t first_size = LargestRowBytes(plan);
  std::vector<size_t> changed;
  // The loop ends because a changed column is Memo, OLEObject or Double, and ColumnToShrink picks
  // none of these again. Turning a Decimal into a Double takes 9 bytes off the row, 17 down to 8.
  for (size_t size = first_size; size > target::kMaxRowBytes;) {
    const size_t i = ColumnToShrink(plan);
    if (i == std::string::npos) break;  // nothing left to move out of the row
    ColumnPlan& column = plan.columns[i];
    if (column.type.kind == AccessKind::kDecimal) {
      column.type = AccessType{AccessKind::kDouble};
      // A Double holds about 15 significant digits, so the values of this column now need the
      // rounding check that a Decimal did without.
      column.value_rule.rounding = RoundingCheck::kBeyond15Digits;
    } else {
      column.type = AccessType{column.type.kind == AccessKind::kText ? AccessKind::kMemo
                                                                     : AccessKind::kOleObject};
    }
    column.type_text.clear();
    // Allowing empty strings makes sense for text alone, so the flag survives the change to Memo
    // and is dropped for OLEObject and Double.
    column.allow_zero_length = column.allow_zero_length && column.type.kind == AccessKind::kMemo;
    changed.push_back(i);
    size = LargestRowBytes(plan);
  }
  // The columns were changed by width; sorting puts their notes in column order.
  std::sort(changed.begin(), changed.end());
  for (size_t i : changed) {
    const ColumnPlan& column = plan.columns[i];
    std::string text = Quoted(column.source_name) + " as " + KindWord(column.type.kind) +
                       ": its rows could reach " + std::to_string(first_size) +
                       " bytes, a row holds " + std::to_string(target::kMaxRowBytes) +
                       " outside Memo and OLE values";
    if (column.type.kind == AccessKind::kDouble) {
      text += "; values of more than 15 digits are rounded";
      // Two distinct Decimals can become the same Double, and a unique index would then refuse the
      // second row. Such keys, the primary key included, become plain ones.
      for (KeyPlanEntry& key : plan.keys) {
        if (key.kind == KeyKind::kPlain || !KeyHasColumn(key, column.source_name)) continue;
        key.kind = KeyKind::kPlain;
        plan.notes.push_back(PlanNote{NoteKind::kDemoted, key.source_name,
                                      "its column " + Quoted(column.source_name) +
                                          " becomes a Double, which may round distinct values "
                                          "together"});
      }
    }
    plan.notes.push_back(PlanNote{NoteKind::kColumnMadeLong, column.source_name, text});
  }
}

void CheckKeys(TablePlan& plan) {
  // The kept keys are gathered apart and put back at the end, so `plan.keys` must not be read in
  // between: its entries may have been moved from.
  std::vector<KeyPlanEntry> kept;
  for (KeyPlanEntry& key : plan.keys) {
    std::string left_out;
    for (const std::string& name : key.source_columns) {
      const ColumnPlan* column = FindColumn(plan, name);
      // The first long column is reason enough, and the note names just that one.
      if (IsLong(column->type.kind)) {
        left_out = LongColumnKeyNote(name, column->type.kind);
        break;
      }
    }
    if (!left_out.empty()) {
      // A note that the key became a plain index would contradict the one that it is left out, so
      // it goes first.
      std::erase_if(plan.notes, [&](const PlanNote& n) {
        return n.kind == NoteKind::kDemoted && n.subject == key.source_name;
      });
      plan.notes.push_back(PlanNote{NoteKind::kKeyLeftOut, key.source_name, left_out});
      continue;
    }
    kept.push_back(std::move(key));
  }
  // The primary key first, then the unique keys, then the plain ones, each in their order; past
  // the table's index limit, keys are left out.
  std::stable_partition(kept.begin(), kept.end(),
                        [](const KeyPlanEntry& k) { return k.kind == KeyKind::kPrimary; });
  // The second partition is stable, so it keeps the primary key in front while it gathers the
  // unique keys behind it. A single partition on "not plain" could leave a unique key ahead of the
  // primary one.
  std::stable_partition(kept.begin(), kept.end(),
                        [](const KeyPlanEntry& k) { return k.kind != KeyKind::kPlain; });
  // The notes are written before the list is shortened, since they read the names of the entries
  // about to go.
  for (size_t i = target::kMaxTableIndexes; i < kept.size(); ++i) {
    const std::string& name = kept[i].source_name;
    std::erase_if(plan.notes, [&](const PlanNote& n) {
      return n.kind == NoteKind::kDemoted && n.subject == name;
    });
    plan.notes.push_back(PlanNote{NoteKind::kKeyLeftOut, name,
                                  "the table would have more than " +
                                      std::to_string(target::kMaxTableIndexes) +
                                      " indexes, the most an Access table holds"});
  }
  if (kept.size() > target::kMaxTableIndexes) kept.resize(target::kMaxTableIndexes);
  plan.keys = std::move(kept);
}

// The names of a table's indexes: the primary key's and those the engine gives the keys of the
// CREATE TABLE statement are fixed ("PrimaryKey", "UniqueKey1", ...) and kept free; every other
// index keeps its name when free or gets the first free numbered one. Where the file keeps the
// source's spelling, the source's own unchanged names go first and a numbered one is noted.
void NameIndexes(TablePlan& plan) {
  NameSet taken;
  taken.Add("PrimaryKey", "");
  // Counts each key marked as named by the engine, a primary or demoted one too, so more names may
  // be reserved than are used: a primary and two unique keys reserve UniqueKey1 to UniqueKey3 and
  // use the first two.
  size_t engine_named = 0;
  for (const KeyPlanEntry& key : plan.keys) engine_named += key.named_by_engine ? 1 : 0;
  for (size_t i = 1; i <= engine_named; ++i) taken.Add("UniqueKey" + std::to_string(i), "");
  size_t unique_number = 0;
  std::vector<KeyPlanEntry*> named;  // the keys that keep a name of their own
  std::vector<std::string> names;
  std::vector<std::string> owners;
  std::vector<bool> exact;
  for (KeyPlanEntry& key : plan.keys) {
    // A key that was demoted still carries the mark, but it is no longer a clause of CREATE TABLE.
    // It therefore goes to the last branch and is named like other plain indexes.
    if (key.named_by_engine && key.kind != KeyKind::kPlain) {
      key.access_name = key.kind == KeyKind::kPrimary
                            ? "PrimaryKey"
                            : "UniqueKey" + std::to_string(++unique_number);
    } else if (key.kind == KeyKind::kPrimary) {
      key.access_name = "PrimaryKey";
    } else {
      // The pointers stay good because `plan.keys` is not resized until the names are written back
      // at the end.
      named.push_back(&key);
      names.push_back(key.access_name);
      owners.push_back(key.source_name);
      exact.push_back(KeepsSourceSpelling(plan) && key.access_name == key.source_name);
    }
  }
  // The reserved names were added with an empty owner, which is how the note tells them from the
  // name of another index and leaves out "by index".
  KeepApart(names, owners, exact, taken,
            [&](size_t i, const std::string& natural, const std::string& numbered,
                const std::string& owner) {
              // Where the file upper-cases names, indexes are named in order as they always were.
              if (!KeepsSourceSpelling(plan)) return;
              const std::string& source = named[i]->source_name;
              plan.notes.push_back(PlanNote{
                  NoteKind::kRenamed, source,
                  Quoted(source) + ": the index is named " + Quoted(numbered) + ": the name " +
                      Quoted(natural) + " is taken" +
                      (owner.empty() ? "" : " by index " + Quoted(owner))});
            });
  for (size_t i = 0; i < named.size(); ++i) named[i]->access_name = names[i];
}

}  // namespace

// Why a relationship can no longer be made; empty when it can.
std::string RelationshipBroken(const TablePlan& plan, const RelationshipPlan& relation,
                               const TablePlan& referenced) {
  // The two column lists are paired by position: the first column refers to the first referenced
  // column, and so on.
  for (size_t i = 0; i < relation.source_columns.size(); ++i) {
    const ColumnPlan* column = FindColumn(plan, relation.source_columns[i]);
    const ColumnPlan* target = FindColumn(referenced, relation.referenced_source_columns[i]);
    if (column == nullptr || target == nullptr) continue;
    // Testing this side is enough. If just the referenced column has become long, the two types
    // differ and the next check catches it.
    if (IsLong(column->type.kind)) {
      return "its column " + Quoted(column->source_name) + " becomes " +
             KindWord(column->type.kind) + ", which a relationship cannot use";
    }
    if (!RelatableTypes(column->type, target->type)) {
      return "its column " + Quoted(column->source_name) + " and the column " +
             Quoted(target->source_name) + " it refers to no longer have the same type";
    }
  }
  // Compares destination names, so FollowNames must have run. The referenced table's keys must be
  // final too, because a key that was demoted or left out no longer supports the relationship.
  if (!HasUniqueKeyOn(referenced, relation.referenced_access_columns)) {
    return "the columns it refers to have no primary key or unique index in the destination, "
           "and Access relates only to those";
  }
  return "";
}

namespace {

void CheckRelationships(std::vector<TablePlan>& plans) {
  // Every index a table has now; a relationship takes one more on each of its tables.
  std::map<std::string, size_t> indexes;
  // Keys served by a relationship are included in these counts, which is why such a relationship
  // adds no further index on its own table.
  for (const TablePlan& plan : plans) indexes[plan.source_name] = plan.keys.size();
  NameSet relationship_names;
  for (TablePlan& plan : plans) {
    std::vector<RelationshipPlan> kept;
    for (RelationshipPlan& relation : plan.relationships) {
      const TablePlan* referenced = FindPlan(plans, relation.referenced_source_table);
      std::string why =
          referenced == nullptr ? "the table it refers to is not converted"
                                : RelationshipBroken(plan, relation, *referenced);
      // True when a planned index on the same columns, in the same order, is left to the
      // relationship to provide.
      const bool serves_index = std::any_of(
          plan.keys.begin(), plan.keys.end(), [&](const KeyPlanEntry& k) {
            return k.served_by_relationship && k.access_columns == relation.access_columns;
          });
      // References into a std::map survive later insertions, so `own` stays valid when the next
      // line adds an entry. For a table that refers to itself both name the same counter.
      size_t& own = indexes[plan.source_name];
      size_t& other = indexes[relation.referenced_source_table];
      const bool self = relation.referenced_source_table == plan.source_name;
      // A relationship to another table needs one more index here, or none if it serves a planned
      // one. A table that refers to itself also carries the referenced side, so it needs two, or
      // one.
      const size_t own_needed = (serves_index ? 0 : 1) + (self ? 1 : 0);
      if (why.empty() && (own + own_needed > target::kMaxTableIndexes ||
                          (!self && other + 1 > target::kMaxTableIndexes))) {
        why = "a table would have more than " + std::to_string(target::kMaxTableIndexes) +
              " indexes, the most an Access table holds";
      }
      if (!why.empty()) {
        plan.notes.push_back(PlanNote{NoteKind::kRelationLeftOut, relation.source_name, why});
        // The plain index comes back into the plan without a change to the counts, as it was
        // counted from the start.
        for (KeyPlanEntry& key : plan.keys) {
          if (key.served_by_relationship && key.access_columns == relation.access_columns) {
            key.served_by_relationship = false;  // the plain index is made after all
          }
        }
        continue;
      }
      // The counts grow just for relationships that are kept, so an earlier one can use up the
      // last free index and a later one is then left out.
      own += own_needed;
      if (!self) ++other;
      kept.push_back(std::move(relation));
    }
    plan.relationships = std::move(kept);
    // Relationship names are one namespace for the file, and each is also an index of its table.
    NameSet taken;
    // An index served by a relationship is not created on its own, so its name stays free for the
    // relationship.
    for (const KeyPlanEntry& key : plan.keys) {
      if (!key.served_by_relationship) taken.Add(key.access_name, "");
    }
    taken.Add("PrimaryKey", "");
    for (RelationshipPlan& relation : plan.relationships) {
      std::string name = relation.access_name;
      // Numbers are added to the planned name, not to the last attempt: fk, fk_2, fk_3. A name
      // must be free among this table's indexes and among the relationships of the whole file.
      for (int number = 2; taken.Contains(name) || relationship_names.Contains(name); ++number) {
        name = NumberedName(relation.access_name, number);
      }
      if (name != relation.access_name) {
        plan.notes.push_back(PlanNote{NoteKind::kRenamed, relation.source_name,
                                      Quoted(relation.source_name) +
                                          ": the relationship is named " + Quoted(name)});
        relation.access_name = name;
      }
      taken.Add(name, "");
      // `taken` starts anew with each table, while this set lives across all of them and keeps the
      // names apart in the file.
      relationship_names.Add(name, "");
    }
  }
}

}  // namespace

bool HasCharactersBeyondBmp(std::string_view charset) {
  // The names are compared as they stand, in lower case. MySQL's three-byte utf8 and ucs2 end at
  // U+FFFF, so their characters fit one UTF-16 unit each.
  return charset == "utf8mb4" || charset == "utf16" || charset == "utf16le" || charset == "utf32";
}

std::string LongColumnKeyNote(std::string_view column, AccessKind kind) {
  return "its column " + Quoted(column) + " becomes " + KindWord(kind) +
         ", which cannot be indexed";
}

std::string GrownTextNote(uint64_t longest, int size) {
  return "Text(" + std::to_string(longest) + ") instead of Text(" + std::to_string(size) +
         "): its longest value takes " + std::to_string(longest) +
         " UTF-16 code units (a character beyond U+FFFF takes two)";
}

std::string MemoTextNote(std::string_view source_name, uint64_t longest) {
  return Quoted(source_name) + " as Memo: its longest value takes " + std::to_string(longest) +
         " UTF-16 code units, a Text holds " + std::to_string(target::kMaxTextColumnChars);
}

std::string WithoutLeadingBlanksOrControls(std::string_view name) {
  std::string out(name);
  // Only spaces at the start are replaced, while control characters are replaced wherever they
  // stand: two spaces, "a b" and a tab become "__a b_". The first character that is not a space
  // ends the leading part, even if it is a control character.
  bool leading = true;
  for (char& c : out) {
    if (leading && c == ' ') {
      c = '_';
      continue;
    }
    leading = false;
    // Without the cast, the bytes of a UTF-8 sequence would be negative where char is signed,
    // count as less than 0x20 and be replaced.
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return out;
}

std::string FileName(const TablePlan& plan, const std::string& name) {
  return plan.upper_case_names ? UpperCaseName(name) : name;
}

std::string RuleNullReason(const ColumnPlan& column) {
  if (column.value_rule.kind == ValueKind::kDateTime) {
    return "it holds dates a Date/Time cannot hold (zero or partial dates, or years before 100), "
           "which arrive as NULL";
  }
  if (column.value_rule.kind == ValueKind::kTime) {
    return "it holds times of 24 hours or more, or below zero, which arrive as NULL";
  }
  return "";
}

const ColumnPlan* FindColumn(const TablePlan& plan, std::string_view source_name) {
  // An exact match is looked for in all columns first, so a column that differs just in case
  // cannot win over the one that was named.
  for (const ColumnPlan& column : plan.columns) {
    if (column.source_name == source_name) return &column;
  }
  // Folds the letters A to Z and leaves other bytes as they are, so accented letters must match
  // exactly.
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    return out;
  };
  for (const ColumnPlan& column : plan.columns) {
    if (lower(column.source_name) == lower(source_name)) return &column;
  }
  return nullptr;
}

ColumnPlan* FindColumn(TablePlan& plan, std::string_view source_name) {
  // as_const picks the const overload; without it this function would call itself without end.
  // Casting the const away is sound because the plan came in as non-const.
  return const_cast<ColumnPlan*>(FindColumn(std::as_const(plan), source_name));
}

bool HasUniqueKeyOn(const TablePlan& plan, std::vector<std::string> access_columns) {
  // The list is taken by value so that it can be sorted here; order plays no part in the match.
  // The columns must agree as a whole: a unique key on a and b does not answer for a alone.
  std::sort(access_columns.begin(), access_columns.end());
  for (const KeyPlanEntry& key : plan.keys) {
    if (key.kind == KeyKind::kPlain) continue;
    std::vector<std::string> key_columns = key.access_columns;
    std::sort(key_columns.begin(), key_columns.end());
    if (key_columns == access_columns) return true;
  }
  return false;
}

bool RelatableTypes(const AccessType& column, const AccessType& referenced) {
  // An AutoNumber column holds Long values, so a Long column may refer to it. Other types must be
  // equal as they stand.
  const auto as_related = [](const AccessType& type) {
    return type.kind == AccessKind::kCounter ? AccessType{AccessKind::kLong} : type;
  };
  return as_related(column) == as_related(referenced);
}

std::string NumberedName(std::string_view base, int number) {
  const std::string suffix = "_" + std::to_string(number);
  // The base is shortened so that base and suffix fit together: with a limit of 64, the suffix
  // "_2" leaves 62 characters. The comparison keeps the unsigned subtraction from wrapping, and
  // the cut goes by characters, not bytes.
  const size_t keep = target::kMaxAccessNameChars > suffix.size()
                          ? target::kMaxAccessNameChars - suffix.size()
                          : 0;
  return std::string(Utf8FirstChars(base, keep)) + suffix;
}

size_t LargestRowBytes(const TablePlan& plan) {
  size_t fixed = 0;
  size_t variable_columns = 0;
  size_t variable = 0;
  for (const ColumnPlan& column : plan.columns) {
    // A Long and a Text(50) give 4 fixed and 100 variable bytes. The row is then 2 + 4 + 1 for the
    // first part and 4 + 2 + 100 for the variable one, 113 in all.
    if (const std::optional<size_t> width = VariableBytes(column)) {
      ++variable_columns;
      variable += *width;
    } else {
      fixed += FixedBytes(column.type.kind);
    }
  }
  size_t size = 2 + fixed + (plan.columns.size() + 7) / 8;  // column count, fixed area, null mask
  // A table without variable columns has no such area, so neither the 4 bytes nor the 2 per column
  // are counted.
  if (variable_columns > 0) size += 4 + 2 * variable_columns + variable;
  return size;
}

std::vector<bool> MeasuredInCopy(const SourceDescription& description, const TablePlan& plan) {
  std::vector<bool> measured(plan.columns.size(), false);
  // A copy, so the plan itself stays as it is while the worst case is tried out.
  TablePlan largest = plan;  // every text that may grow at the largest Text it may become
  bool any = false;
  for (size_t i = 0; i < plan.columns.size() && i < description.columns.size(); ++i) {
    const ColumnPlan& planned = plan.columns[i];
    const bool overflows = Utf16CouldOverflow(planned, description.columns[i]);
    if (!overflows && !planned.own_type.has_value()) continue;
    measured[i] = true;
    any = true;
    ColumnPlan& column = largest.columns[i];
    // The column's own type must be in place before the size is worked out, as the next step
    // enlarges the size found there.
    if (planned.own_type.has_value()) column.type = *planned.own_type;
    if (overflows) {
      // A Text(100) with a capacity of 100 is tried at 200 characters. Where doubling passes the
      // largest Text size, that limit is used.
      column.type.size = static_cast<int>(std::min<int64_t>(
          std::max<int64_t>(2 * column.capacity, column.type.size), target::kMaxTextColumnChars));
    }
    // Size and capacity are made equal so that VariableBytes counts the full width.
    column.capacity = column.type.size;
  }
  if (!any) return measured;
  // All or none: if the row could pass the limit with each of these columns at its largest, no
  // column is left to the copy. CheckQuestions then asks the source for their lengths instead.
  if (LargestRowBytes(largest) > target::kMaxRowBytes) {
    return std::vector<bool>(plan.columns.size(), false);
  }
  return measured;
}

std::vector<ColumnQuestion> CheckQuestions(const SourceDescription& description,
                                           const TablePlan& plan) {
  std::vector<ColumnQuestion> questions;
  // Uses the same decision as FitTexts, so a column is either measured during the copy or asked
  // about here, not both. An empty result means the source has nothing to answer.
  const std::vector<bool> measured = MeasuredInCopy(description, plan);
  for (size_t i = 0; i < plan.columns.size() && i < description.columns.size(); ++i) {
    const ColumnPlan& column = plan.columns[i];
    const SourceColumn& source = description.columns[i];
    if ((Utf16CouldOverflow(column, source) || column.own_type.has_value()) && !measured[i]) {
      questions.push_back(ColumnQuestion{i, ValueQuestion::kLongestUtf16,
                                         static_cast<uint64_t>(column.type.size)});
    }
  }
  return questions;
}

void CheckPlans(const std::vector<SourceDescription>& descriptions, std::vector<TablePlan>* plans) {
  // Names are settled before the other checks, since keys, relationships and notes use them.
  // Tables come first, then the columns of each, then the references to both.
  KeepTableNamesApart(*plans);
  for (TablePlan& plan : *plans) KeepColumnNamesApart(plan);
  FollowNames(*plans);
  for (size_t t = 0; t < plans->size(); ++t) {
    TablePlan& plan = (*plans)[t];
    // Descriptions and plans must be in the same order, one description for each plan.
    const SourceDescription& description = descriptions[t];
    if (!description.columns_named) {
      plan.notes.push_back(PlanNote{NoteKind::kReduced, plan.source_name,
                                    "the server did not name the table's columns, so its rows "
                                    "were read with SELECT *, which leaves out invisible "
                                    "columns"});
    }
    if (plan.columns.size() > target::kMaxTableColumns) {
      // The refusal is only recorded; the remaining checks still run for this table.
      plan.refusal = "it has " + std::to_string(plan.columns.size()) +
                     " columns, and an Access table holds at most " +
                     std::to_string(target::kMaxTableColumns);
    }
    // The order matters. Grown texts widen the row, fitting the row can turn columns into Memo,
    // OLEObject or Double, and that decides which keys remain. Index names are given last, when
    // the keys and their order are final.
    FitTexts(description, plan);
    FitRow(plan);
    CheckKeys(plan);
    NameIndexes(plan);
  }
  // Runs after the loop because a relationship depends on the final types and keys of both its
  // tables, and the referenced one may come later in the list.
  CheckRelationships(*plans);
}

}  // namespace rowvane::convert
