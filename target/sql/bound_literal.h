// Bound values and the literals they stand for: the text a bound value renders to, the Literal
// the parser would make of that text, and the conversion to a column's type straight from the
// typed value, which gives what converting that literal gives.
#ifndef ROWVANE_TARGET_SQL_BOUND_LITERAL_H_
#define ROWVANE_TARGET_SQL_BOUND_LITERAL_H_

#include <string>
#include <string_view>

#include "target/bound_value.h"
#include "target/sql/statement.h"
#include "target/value.h"

namespace rowvane::target::sql {

// Appends the literal `value` stands for (see BoundValue) to `out`, as an INSERT's text writes it.
void AppendBoundLiteral(const BoundValue& value, std::string* out);

// Makes `literal` (its room reused) the Literal the parser reads from AppendBoundLiteral's text,
// at position 0.
void BoundLiteralInto(const BoundValue& value, Literal* literal);

// Converts `value` for `column` into `out` (texts and bytes into the string `out` already holds,
// so a row kept from the last one converts without allocating) with the value ConvertLiteral
// gives for the literal `value` stands for. Returns false when that literal is refused (or may
// be: the caller then converts the literal itself, whose refusal carries the message); `out` is
// unspecified then. Common pairs (integers into number columns, doubles into Double, dates into
// Date/Time, texts into Text and Memo, bytes into Binary and OLE Object) convert without any
// text; the rest go through `scratch`, working room the caller keeps.
bool ConvertBoundInto(const BoundValue& value, const TypeSpec& column, Value* out, Literal* scratch);

}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_BOUND_LITERAL_H_
