// How one source value becomes the literal of an INSERT under a planned column's value rule.
// Pure text work on the value as the server sends it in text form: no server, no engine.
#ifndef ROWVANE_CONVERT_PLAN_VALUES_H_
#define ROWVANE_CONVERT_PLAN_VALUES_H_

#include <span>
#include <string>
#include <string_view>

#include "convert/table_plan.h"
#include "convert/value_format.h"

namespace rowvane::convert {

// True when `text` begins with a date an Access Date/Time holds: year 100 to 9999 and a day that
// exists in its month ("2024-02-29", "2024-02-29 10:00:00"); false for zero and partial dates.
bool IsHoldableDate(std::string_view text);

// True for a TIME text ("HH:MM:SS[.f]") of less than 24 hours and not negative.
bool IsHoldableTime(std::string_view text);

// True for number text as the server writes numbers: digits with an optional sign, decimal
// point and exponent, and nothing else.
bool IsPlainNumberText(std::string_view text);

// Appends to `out` the literal of one value under `rule`. `data` points at `length` bytes as the
// server sent the value in text form, or is null for SQL NULL. Rules:
//  - NULL gives NULL, except under kBoolean, where it gives False (a Yes/No holds no NULL);
//  - kNumber and kRoundedNumber give the server's digits bare; kRoundedNumber reports kRounded
//    for a value of more than 15 significant digits, which a Double rounds;
//  - kBoolean gives True when any byte is not zero, else False;
//  - kBitNumber gives the bytes, read as one big-endian unsigned number, in decimal;
//  - kDateTime and kTime give the text quoted, its fraction of a second cut to milliseconds
//    (kCut when a digit went), or NULL (kNulled) for a value that is not holdable (see
//    IsHoldableDate, IsHoldableTime);
//  - kText gives the text quoted with each quote doubled, every other byte kept, except that
//    U+0000 is removed and invalid UTF-8 replaced as CleanText does (kReplaced); '' stays '';
//  - kBytes gives 0x and two hex digits per byte, zero bytes included (0x for no bytes).
// A kNumber value that is not plain number text is quoted instead, so no server text can
// leave the literal.
ValueFate FormatPlannedValue(ValueRule rule, const char* data, unsigned long length,
                             std::string* out);


// Builds into `statement` (cleared first) the INSERT of one row of a planned table: `start`, the
// literal of each value of `row` (with `lengths` from mysql_fetch_lengths) under its column's
// rule, separated by commas, and ")". `fates`, when not null, receives one fate per column.
void BuildPlannedInsertStatement(std::string_view start, std::span<const ValueRule> rules,
                                 const char* const* row, const unsigned long* lengths,
                                 std::string* statement, ValueFate* fates);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_PLAN_VALUES_H_
