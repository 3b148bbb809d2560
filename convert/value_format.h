// How one row of a source table is written as an INSERT statement for the destination: the
// literal of every value and the statement around them. Pure text work: no server, no engine.
#ifndef ROWVANE_CONVERT_VALUE_FORMAT_H_
#define ROWVANE_CONVERT_VALUE_FORMAT_H_

#include <mysql.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rowvane::convert {

// What became of one value on its way into the statement.
enum class ValueFate {
  kKept,     // written as the server gave it (or as the documented rules say)
  kRounded,  // a number a Number (a double) cannot hold exactly: the engine will round it
  kNulled,   // a date or time the destination cannot hold, written as NULL
};

// Appends the SQL literal of one value to `out`. `data` points at `length` bytes of the value as
// the server sent it in text form, or is null for SQL NULL. Rules, by the column's field
// description:
//  - NULL and the empty value give NULL, except that BIT(1) gives '0' for NULL;
//  - BLOBs, binary strings and geometry keep every byte, zero bytes included, as 0x<hex>;
//  - BIT(1) gives '0' when its byte is zero, else '-1'; a wider BIT gives its bits as a decimal
//    number ('165' for 0xA5);
//  - YEAR gives its bare digits;
//  - DATE, DATETIME and TIMESTAMP: the zero date, with or without time and zero fractions, gives
//    '00:00:00'; a date with a zero month or day, a day past the month's end, or a year outside
//    100..9999 gives NULL (kNulled);
//  - TIME of 24 hours or more, or negative, gives NULL (kNulled);
//  - everything else is quoted, each single quote doubled, every other byte kept (a backslash
//    stays a backslash). BIGINT beyond 2^53 and DECIMAL of more than 15 significant digits are
//    reported kRounded.
ValueFate FormatInsertValue(const MYSQL_FIELD& field, const char* data, unsigned long length,
                            std::string* out);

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
