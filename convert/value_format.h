// How one row of a source table is written as an INSERT statement for the destination: the
// literal of every value and the statement around them. Pure text work: no server, no engine.
#ifndef ROWVANE_CONVERT_VALUE_FORMAT_H_
#define ROWVANE_CONVERT_VALUE_FORMAT_H_

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rowvane::convert {

// What became of one value on its way into the statement. The first three are the whole story
// of most values; the rest name a change the value rules made, which the report counts.
enum class ValueFate {
  kKept,     // written as the server gave it
  kRounded,  // a number a Number (a double) cannot hold exactly: the engine will round it
  kNulled,   // a date or time the destination cannot hold, written as NULL
  kEmptyToNull,     // an empty string written as NULL
  kZeroDateToTime,  // a zero date written as the time 00:00:00
  kBitNullToZero,   // a NULL BIT(1) written as 0
  kCut,       // a date or time whose fraction of a second was cut to milliseconds
  kReplaced,  // a text with U+0000 removed or invalid UTF-8 replaced by U+FFFD
};
inline constexpr size_t kValueFateCount = 8;

// Appends the SQL literal of one value to `out`. `data` points at `length` bytes of the value as
// the server sent it in text form, or is null for SQL NULL. Rules, by the column's field
// description:
//  - NULL and the empty value give NULL, except that BIT(1) gives '0' for NULL and that an empty
//    string stays a zero-length text in a key column (see IsKeyColumn), where NULL would cost
//    the row;
//  - BLOBs, binary strings and geometry keep every byte, zero bytes included, as 0x<hex>;
//  - BIT(1) gives '0' when its byte is zero, else '-1'; a wider BIT gives its bits as a decimal
//    number ('165' for 0xA5);
//  - YEAR gives its bare digits;
//  - DATE, DATETIME and TIMESTAMP: the zero date, with or without time and zero fractions, gives
//    '00:00:00'; a date with a zero month or day, a day past the month's end, or a year outside
//    100..9999 gives NULL (kNulled);
//  - TIME of 24 hours or more, or negative, gives NULL (kNulled);
//  - a fraction of a second beyond milliseconds is cut, never rounded: the file keeps
//    milliseconds over its whole date range and every reader reads to the millisecond, so a
//    rounded 23:59:59.9999 would become the next day, and 9999-12-31 a year the format lacks;
//  - everything else is quoted, each single quote doubled, every other byte kept (a backslash
//    stays a backslash), except that in a text U+0000, which the destination refuses, is
//    removed and each invalid UTF-8 sequence becomes U+FFFD (kReplaced). BIGINT beyond 2^53 and
//    DECIMAL of more than 15 significant digits are reported kRounded.
ValueFate FormatInsertValue(const MYSQL_FIELD& field, const char* data, unsigned long length,
                            std::string* out);

// True for a column whose empty strings must stay empty: a primary-key column, or a NOT NULL
// column of any key (by the field description's flags).
bool IsKeyColumn(const MYSQL_FIELD& field);

// The text with U+0000 removed and every invalid UTF-8 sequence (a byte that cannot start one,
// or a start byte with the continuation bytes that follow it, up to its length) replaced by
// U+FFFD; strict UTF-8 as the destination reads it (no overlong forms, surrogates or code
// points beyond U+10FFFF). Returns false, leaving `out` untouched, when there is nothing to do.
bool CleanText(std::string_view text, std::string* out);

// A date or time text with its fraction of a second cut to milliseconds, the most the destination
// keeps; `cut` tells whether a non-zero digit went. Cut, never rounded: a rounded 23:59:59.9999
// would be the next day.
std::string_view CutFraction(std::string_view text, bool* cut);

// The SELECT that reads the rows of `table_name` (a source name) whose columns `fields` describe:
// every column by name in the given order, so columns hidden from "SELECT *" come too, and FLOAT
// columns as DOUBLE, whose text form carries every digit of the float (a FLOAT's own text form
// has about six).
std::string BuildRowSelect(std::string_view table_name, std::span<const MYSQL_FIELD> fields);

// A name for the server: in backticks, each backtick doubled.
std::string SourceName(std::string_view name);

// "INSERT INTO `<destination table name>` VALUES(": the fixed start of every INSERT of a table.
std::string InsertStatementStart(std::string_view table_name);

// Builds into `statement` (cleared first) the INSERT of one row: `start`, the formatted values of
// `row` (with `lengths` from mysql_fetch_lengths) separated by commas, and ")". `fates`, when not
// null, receives one fate per column.
void BuildInsertStatement(std::string_view start, std::span<const MYSQL_FIELD> fields,
                          const char* const* row, const unsigned long* lengths,
                          std::string* statement, ValueFate* fates);

// The longest value a Memo or OLE column takes, in bytes of its stored form.
inline constexpr uint64_t kLongValueLimit = (uint64_t{1} << 24) - 1;

// Columns of `fields` whose values may be too long for the destination: BLOB and TEXT columns
// (and JSON) whose declared length passes kLongValueLimit. Their values are measured on the
// server, so a value the destination must refuse is never sent, built or held in memory.
std::vector<size_t> OversizableColumns(std::span<const MYSQL_FIELD> fields);

// The SELECT that copies `quoted_table`: every column of `fields` in order, except that each
// column of `oversizable` gives NULL where its value is longer than `limit` (bytes for binary
// columns, characters for text: a text needs at least a byte per character once stored), and
// after the columns, one length of each oversizable column's value in that order.
std::string BuildCopySelect(std::string_view quoted_table, std::span<const MYSQL_FIELD> fields,
                            const std::vector<size_t>& oversizable, uint64_t limit);

// For a row of that SELECT (`row`/`lengths` over fields.size() + oversizable.size() columns):
// why the row cannot be copied, naming the first value over `limit`; empty when every value
// fits.
std::string OversizedValueReason(std::span<const MYSQL_FIELD> fields, const char* const* row,
                                 const std::vector<size_t>& oversizable, uint64_t limit);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_VALUE_FORMAT_H_
