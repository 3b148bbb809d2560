// Converts the literals of an INSERT statement to the typed values of their columns, the way
// Access converts text literals (numbers, dates and times, texts, yes/no, binaries, GUIDs).
#ifndef ROWVANE_TARGET_SQL_CONVERT_VALUE_H_
#define ROWVANE_TARGET_SQL_CONVERT_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"
#include "target/sql/statement.h"
#include "target/value.h"

namespace rowvane::target::sql {

// Converts `literal` to a value of the column type `column`; the Value alternative follows the
// table in target/value.h. NULL gives NullValue for every type (NOT NULL is the engine's check).
//
// Errors (the message names the literal's position and the column type, never the column name;
// callers add that with Status::WithColumn):
//   kTypeMismatch  - text that is not a number, date, time, yes/no word or GUID; a binary literal
//                    into a text, number or date column; an impossible date (month 13, 30 Feb)
//                    or time (24:00:00); a year outside 100..9999; a text holding U+0000.
//   kLimitExceeded - a number outside its type's range (300 into Byte, 1e400 into Double), a
//                    Decimal with more integer digits than precision minus scale, a text longer
//                    than the column's size, a binary longer than the column's size.
//
// Conversion rules:
//   Numbers: blanks around the text are allowed; [sign] digits [. digits] [e [sign] digits].
//     Byte, Integer, Long, Currency and Decimal round a value with more decimals than they keep
//     half to even (2.5 -> 2, 3.5 -> 4), as Access's own conversions do. Single and Double are
//     correctly rounded from the decimal text.
//   DateTime: 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM[:SS[.fraction]]', 'HH:MM[:SS[.fraction]]' (a time
//     alone falls on 1899-12-30), or a number, taken as the serial date itself. The fraction of a
//     second is kept to the microsecond (rounded half to even). The result is the OLE date Access
//     stores: days since 1899-12-30, the time of day added in magnitude, so 1899-12-29 06:00 is
//     -1.25.
//   Text, Memo: UTF-8 to UTF-16. Text length is counted in UTF-16 code units (a character outside
//     the Basic Multilingual Plane counts two), as Jet stores and limits them; size 0 means 255.
//     A number literal gives its text as written.
//   Boolean: 'true'/'yes'/'on' and 'false'/'no'/'off' (any case), or any number: non-zero is true.
//   Binary, OLE: a 0x... literal gives its bytes; a string literal gives its UTF-16LE bytes, as
//     Access stores a text put into a binary column. Binary size 0 means 255.
//   GUID: '{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}' (braces optional) or a 16-byte 0x literal;
//     stored in the Windows byte order (first three groups little-endian).
Result<Value> ConvertLiteral(const Literal& literal, const TypeSpec& column);
// ConvertLiteral into `out`: a text's characters go into the string `out` already holds, so a
// loader that keeps its row of values between rows converts texts without allocating. On
// failure `out` is NULL.
Status ConvertLiteralInto(const Literal& literal, const TypeSpec& column, Value* out);

// The pieces of a date's conversion, shared by literals and bound values:
//   DaysInMonth: days of `month` (1..12) in `year`, leap years as the Gregorian calendar has them.
//   SerialDayOf: days from 1899-12-30 to a proleptic Gregorian date (negative before it).
//   OleDateOf: the OLE date Access stores for a serial day plus `micros` since its midnight
//     (micros may carry into the next day).
int DaysInMonth(int year, int month);
int64_t SerialDayOf(int year, int month, int day);
double OleDateOf(int64_t serial_day, int64_t micros);

// Whether a UTF-8 text goes into a Text or Memo column (`column`), and why not.
enum class TextFit { kFits, kInvalidUtf8, kHoldsNul, kTooLong };
// Decodes `utf8` into `text` (replaced, its room reused) and checks it as a text literal for
// `column` is checked: valid UTF-8, no U+0000, and for Text at most the column's size in UTF-16
// code units. On a failure `text` holds an unspecified part of the text.
TextFit ColumnTextInto(std::string_view utf8, const TypeSpec& column, std::u16string& text);

// UTF-8 to UTF-16; characters above U+FFFF become surrogate pairs. Fails with kTypeMismatch on
// invalid UTF-8 (overlong forms, surrogates, values above U+10FFFF, truncated sequences).
Result<std::u16string> Utf8ToUtf16(std::string_view utf8);


}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_CONVERT_VALUE_H_
