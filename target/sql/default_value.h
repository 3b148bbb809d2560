// Column defaults: a DEFAULT clause checked against its column and written as the expression
// Access keeps in the DefaultValue property, and such an expression read back.
#ifndef ROWVANE_TARGET_SQL_DEFAULT_VALUE_H_
#define ROWVANE_TARGET_SQL_DEFAULT_VALUE_H_

#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "target/sql/statement.h"
#include "target/value.h"

namespace rowvane::target::sql {

// A default the engine applies to rows that leave the column out.
struct ColumnDefault {
  DefaultSpec::Kind kind = DefaultSpec::Kind::kLiteral;
  Value value;                 // kLiteral, kDate: the converted value; kNow, kToday: unused
  std::u16string expression;   // as Access writes it: 5, -1.25, "it""s", #1/31/2000#, True, Now()
};

// Checks `spec` against the column type `column` and forms its expression:
//   numbers as written (a string literal in a number column: its trimmed text); texts in double
//   quotes with inner quotes doubled; Yes/No columns True or False; Now() and Date(). A date
//   (#...#, a string literal or a serial number in a Date/Time column; #m/d/yyyy...# taken as
//   Access writes it) in the form Access writes and other engines parse: #m/d/yyyy#,
//   #m/d/yyyy h:nn:ss# (24-hour), #h:nn:ss# for a time alone; the value is rounded to the
//   nearest whole second, so the default the engine applies is the one the expression gives
//   elsewhere.
// Errors (caller adds the column's name): the literal's own conversion errors (kTypeMismatch,
// kLimitExceeded) when it does not fit the column; kTypeMismatch for a #date#, Now() or Date()
// outside a Date/Time column, and for any default on a Memo or OLE Object column other than a
// text in a Memo.
Result<ColumnDefault> MakeColumnDefault(const DefaultSpec& spec, const TypeSpec& column);

// Reads back an expression of the simple forms above (as this engine or Access wrote it, a
// leading = allowed; dates also as #yyyy-mm-dd...#, which earlier versions wrote). Nothing for
// any other expression: the engine then applies no default.
std::optional<ColumnDefault> ParseDefaultExpression(std::u16string_view expression, const TypeSpec& column);

}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_DEFAULT_VALUE_H_
