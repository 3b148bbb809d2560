// The one place a source value becomes what its column's plan says: the literal of an INSERT
// under the column's ValueRule, and the statement and SELECT around a row. Pure text work on the
// values as the server sends them in text form: no server, no engine.
#ifndef ROWVANE_CONVERT_VALUE_RULES_H_
#define ROWVANE_CONVERT_VALUE_RULES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/table_plan.h"
#include "source/binary_rows.h"
#include "source/table_description.h"
#include "target/bound_value.h"

namespace rowvane::convert {

// What became of one value on its way into the statement. The first three are the whole story
// of most values; the rest name a change the value rules made, which the report counts.
enum class ValueFate {
  kKept,     // written as the server gave it
  kRounded,  // a number a Double cannot hold exactly: the engine will round it
  kNulled,   // a date or time the destination cannot hold, written as NULL
  kEmptyToNull,     // an empty string written as NULL
  kZeroDateToTime,  // a zero date written as the time 00:00:00
  kBitNullToZero,   // a NULL BIT(1) written as false
  kCut,       // a date or time whose fraction of a second was cut to milliseconds
  kReplaced,  // a text with U+0000 removed or invalid UTF-8 replaced by U+FFFD
};
inline constexpr size_t kValueFateCount = 8;

// Appends to `out` the literal of one value under `rule`. `data` points at `length` bytes as the
// server sent the value in text form, or is null for SQL NULL.
//  - NULL gives NULL, except for kBoolean, which gives false (kBitNullToZero);
//  - with `empty_as_null`, a present but empty value gives NULL (kEmptyToNull);
//  - kNumber gives the server's digits, bare, or quoted with `quote_numbers`; a bare value that
//    is not plain number text is quoted instead, so no server text can leave the literal.
//    `rounding` says which values a Double rounds (kRounded);
//  - kBoolean gives true when any byte is not zero: True / False, or '-1' / '0' with
//    `boolean_as_number`;
//  - kBitNumber gives the bytes read as one big-endian unsigned number in decimal (quoted with
//    `quote_numbers`);
//  - kDateTime: with `zero_date_as_time` the zero date (with or without a zero time and zero
//    fraction) gives '00:00:00' (kZeroDateToTime); a date that is not holdable (IsHoldableDate)
//    gives NULL (kNulled); text in no date form is left for the engine to judge;
//  - kTime: a time that is not holdable (IsHoldableTime) gives NULL (kNulled);
//  - dates and times are quoted with their fraction of a second cut, never rounded, to the
//    milliseconds the file keeps (kCut when a digit went): a rounded 23:59:59.9999 would be the
//    next day, and 9999-12-31 a year the format lacks;
//  - kText gives the text quoted with each quote doubled, every other byte kept, except that
//    U+0000 is removed and invalid UTF-8 replaced as CleanText does (kReplaced);
//  - kBytes gives 0x and two hex digits per byte, zero bytes included (0x for none).
ValueFate FormatInsertValue(const ValueRule& rule, const char* data, unsigned long length,
                            std::string* out);

// True when `text` begins with a date an Access Date/Time holds: year 100 to 9999 and a day that
// exists in its month ("2024-02-29", "2024-02-29 10:00:00"); false for zero and partial dates.
bool IsHoldableDate(std::string_view text);

// True for a TIME text ("HH:MM:SS[.f]") of less than 24 hours and not negative.
bool IsHoldableTime(std::string_view text);

// True for number text as the server writes numbers: digits with an optional sign, decimal
// point and exponent, and nothing else.
bool IsPlainNumberText(std::string_view text);

// The text with U+0000 removed and every invalid UTF-8 sequence (a byte that cannot start one,
// or a start byte with the continuation bytes that follow it, up to its length) replaced by
// U+FFFD. Returns false, leaving `out` untouched, when there is nothing to do.
bool CleanText(std::string_view text, std::string* out);

// The UTF-16 code units valid UTF-8 `text` takes: one a character, two beyond U+FFFF.
uint32_t Utf16Units(std::string_view text);

// A date or time text with its fraction of a second cut to milliseconds, the most the destination
// keeps; `cut` tells whether a non-zero digit went.
std::string_view CutFraction(std::string_view text, bool* cut);

// "INSERT INTO `<table>` VALUES(": the fixed start of every INSERT of a destination table.
std::string InsertStatementStart(std::string_view access_table);

// Builds into `statement` (cleared first) the INSERT of one row: `start`, the literal of each
// value of `row` (with `lengths` from mysql_fetch_lengths) under its column's rule, separated by
// commas, and ")". `fates`, when not null, receives one fate per column.
void BuildInsertStatement(std::string_view start, std::span<const ValueRule> rules,
                          const char* const* row, const unsigned long* lengths,
                          std::string* statement, ValueFate* fates);

// The longest value a Memo or OLE column takes, in bytes of its stored form.
inline constexpr uint64_t kLongValueLimit = (uint64_t{1} << 24) - 1;

// How a column is read, whatever the mapping: a FLOAT as the double it is exactly (`c` + 0e0),
// and a BLOB or
// TEXT whose declared length passes kLongValueLimit measured first.
SourceRead ReadFor(const source::SourceColumn& column);

// The SELECT that copies a planned table: every column of `plan` by name in order, each read as
// its SourceRead says; after the columns, the length in bytes of each measured column's value, in
// column order. A measured column gives NULL where its value cannot be stored in `limit` bytes:
// a binary value longer than `limit`, a text longer than 1.5 times `limit` (a text's stored form
// takes at least two bytes for every three of its UTF-8 bytes).
std::string BuildCopySelect(const TablePlan& plan, uint64_t limit);

// The columns of `plan` that BuildCopySelect measures, in column order.
std::vector<size_t> MeasuredColumns(const TablePlan& plan);

// For a row of that SELECT (`row` over the plan's columns and then the lengths of `measured`):
// why the row cannot be copied, naming the first value over `limit`; empty when every value
// fits.
std::string OversizedValueReason(const TablePlan& plan, const char* const* row,
                                 const std::vector<size_t>& measured, uint64_t limit);

// Values read by the binary protocol, bound rather than written: the same rules as
// FormatInsertValue, with a bound value as their output. For each value the server could have
// sent as text, BindSourceValue gives the fate FormatInsertValue gives for that text, and a bound
// value that renders (target::PreparedInsert::Render) to the very literal FormatInsertValue
// writes and converts to the same stored value.

// Whether BindSourceValue serves the values of a result column `field` under `rule`: false where
// the value's text form carries what the typed value lacks (ZEROFILL digits, a DOUBLE with fixed
// decimals, a FLOAT's own short text, a YEAR of two digits) and for pairs no mapping makes (a
// date column under a text rule); such a table is read as text.
bool BindsFrom(const ValueRule& rule, const MYSQL_FIELD& field);

// Binds one value of a column BindsFrom serves into `out`. Text the bound value refers to is in
// `value` (the reader's buffers) or in `room` (replaced): the caller keeps both, or copies the
// text, until the value has been run.
ValueFate BindSourceValue(const ValueRule& rule, const MYSQL_FIELD& field,
                          const source::SourceValue& value, std::string* room,
                          target::BoundValue* out);

// "INSERT INTO `<table>` VALUES(?,?,...)": the table's INSERT with one parameter per column,
// from InsertStatementStart's `start`. Each bound row renders to the literal INSERT of the row.
std::string PreparedInsertStatement(std::string_view start, size_t columns);

// The same double as the server writes it in text: the shortest digits that read back as it, in
// plain notation from 1e-15 up to below 1e15 ("0.000001", "123456789012345.6"), beyond that as
// digits and an exponent ("1e15", "-2.5e-300", "1.2345678901234568e17"); negative zero as "0".
void AppendServerDouble(double value, std::string* out);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_VALUE_RULES_H_
