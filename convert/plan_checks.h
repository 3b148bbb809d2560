// What holds for every table plan, whichever mapping made it, made once on the plans of one
// conversion: names the engine keeps apart, a row that fits, texts that fit their columns, keys
// that let every row arrive, at most as many indexes as a table holds, relationships that
// relate. Pure: descriptions (with the facts asked of the source) and plans in, plans out.
#ifndef ROWVANE_CONVERT_PLAN_CHECKS_H_
#define ROWVANE_CONVERT_PLAN_CHECKS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/table_plan.h"
#include "source/table_description.h"

namespace rowvane::convert {

// The questions about `description`'s stored values that CheckPlans needs answered for `plan`
// (made from it): the longest value of a Text column that characters beyond U+FFFF could take
// past its size, when the copy cannot learn it (see MeasuredInCopy). Whether a key or required
// column holds values its rule writes as NULL is learned in the copy too (see RuleNullReason).
std::vector<source::ColumnQuestion> CheckQuestions(const source::SourceDescription& description,
                                                   const TablePlan& plan);

// Per column of `plan` (made from `description`): whether the copy measures the column's texts
// and changes it as they come (grows_in_copy) instead of the source being asked for its longest
// value first. So for a Text column whose values could take more UTF-16 code units than its
// size, when its table's largest row still fits a row with every such column at the largest
// Text it may become (the rows then need no column moved out, whatever the copy finds). One
// that becomes a Memo leaves out its keys, and the relationships over it are left out when they
// are made, as the plan would have done.
std::vector<bool> MeasuredInCopy(const source::SourceDescription& description,
                                 const TablePlan& plan);

// Why `relation` of `plan` can no longer be made, its columns and the `referenced` plan's as they
// stand; empty when it can.
std::string RelationshipBroken(const TablePlan& plan, const RelationshipPlan& relation,
                               const TablePlan& referenced);

// The words for a key left out since its column `column` becomes `kind` (Memo, OLE Object).
std::string LongColumnKeyNote(std::string_view column, AccessKind kind);

// Character sets in which one character can take two UTF-16 code units.
bool HasCharactersBeyondBmp(std::string_view charset);

// The report's words for a Text column that grows from `size` to `longest` units, and for one
// that becomes a Memo since its longest value takes `longest`.
std::string GrownTextNote(uint64_t longest, int size);
std::string MemoTextNote(std::string_view source_name, uint64_t longest);

// Completes `plans` (parallel to `descriptions`, in conversion order), noting every change:
//  - names, compared as the engine compares them: tables apart from each other and from the
//    file's system tables, columns and indexes apart within their table, relationships apart
//    within the file and from their table's indexes. A name that is free keeps it; the others
//    get the first free "_2", "_3", ... (tables and columns after every free one is known,
//    indexes and relationships in order). Keys and relationships follow their columns' and
//    tables' names;
//  - a table of more than 255 columns cannot be created (its refusal says why);
//  - texts: a Text column whose longest value passes its size in UTF-16 code units grows to
//    it, up to 255; beyond, it becomes a Memo; one whose longest value is not known is marked
//    grows_in_copy where MeasuredInCopy says the copy can measure it, and a foreign-key column
//    that took the referenced type unmeasured (ColumnPlan::own_type) gets its own type back
//    where it cannot;
//  - row size: while the largest row the columns can make passes what a row holds, the widest
//    Text or Binary column (others before key columns) becomes a Memo or OLE Object, then the
//    widest Decimal a Double;
//  - keys: one over a Memo or OLE Object column is left out; at most 32 indexes per table,
//    the primary key first, then unique keys, then plain ones, then relationships (which take
//    an index on each of their tables);
//  - a relationship whose referenced columns lost their unique key, or whose column types no
//    longer match, is left out.
// Facts not asked of the source (nullopt) count as nothing found.
void CheckPlans(const std::vector<source::SourceDescription>& descriptions,
                std::vector<TablePlan>* plans);

// `name` of `plan` as the file holds it (see TablePlan::upper_case_names).
std::string FileName(const TablePlan& plan, const std::string& name);

// Why a column's stored values can arrive as NULL under its rule though the source holds a value
// ("it holds ..."), for the report when such a value meets the primary key or a required column;
// empty for a rule that turns no stored value into NULL that way.
std::string RuleNullReason(const ColumnPlan& column);

// The column of `plan` whose source name is `source_name`, matched as the server matches column
// names (exactly first, then ignoring ASCII case); null when there is none.
const ColumnPlan* FindColumn(const TablePlan& plan, std::string_view source_name);
ColumnPlan* FindColumn(TablePlan& plan, std::string_view source_name);

// True when `plan` has a primary or unique key over exactly these Access columns, in any order:
// what a relationship may refer to.
bool HasUniqueKeyOn(const TablePlan& plan, std::vector<std::string> access_columns);

// True when a relationship may relate a column of type `column` to one of type `referenced`:
// equal types, an AutoNumber counting as the Long it is.
bool RelatableTypes(const AccessType& column, const AccessType& referenced);

// The largest row, in bytes as the engine lays rows out (column count, fixed area, variable
// area with its offsets, null mask), that the plan's columns can make: Text takes 2 bytes per
// UTF-16 unit of the smaller of its size and its capacity, Binary a byte per byte of those,
// Memo and OLE Object the reference they keep in the row.
size_t LargestRowBytes(const TablePlan& plan);

// `name` with each leading blank and each control character written as "_": no Access name
// begins with a blank or holds a control character.
std::string WithoutLeadingBlanksOrControls(std::string_view name);

// `base` with "_<number>" appended, the base cut first (by whole characters, never inside one)
// so the result keeps within the 64 characters of an Access name.
std::string NumberedName(std::string_view base, int number);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_PLAN_CHECKS_H_
