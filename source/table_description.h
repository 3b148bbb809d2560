// The description of one source table, read once per table by one reader: its columns with their
// full types, how the server describes them in a result, defaults and comments; its keys in the
// server's order; its foreign keys; its comment, next AUTO_INCREMENT value and row estimate.
// Plain data; the mappings to Access work on it. Also the questions about a table's stored
// values that a plan may need answered, asked in one query.
#ifndef ROWVANE_SOURCE_TABLE_DESCRIPTION_H_
#define ROWVANE_SOURCE_TABLE_DESCRIPTION_H_

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace rowvane::source {

// How the server describes a column in a result set that reads it.
struct ResultField {
  enum_field_types type = MYSQL_TYPE_NULL;
  unsigned long length = 0;  // width in bytes of the connection's character set
  unsigned int charsetnr = 0;
  unsigned int flags = 0;
  unsigned int decimals = 0;
};

// What a column's DEFAULT clause is, once the server's way of writing it is undone.
enum class SourceDefaultKind {
  kNone,        // no DEFAULT clause (or DEFAULT NULL): nothing to carry over
  kLiteral,     // a constant; `default_text` holds its value unquoted ("O'Brien", "1.50", "5")
  kExpression,  // an expression such as current_timestamp(); `default_text` holds it as written
};

// The smallest and largest stored value of a column, as the server writes them; both empty when
// the column holds no value but NULL.
struct ValueRange {
  std::optional<std::string> min;
  std::optional<std::string> max;
};

// What the table's stored values showed when asked (AskAboutValues); nullopt: not asked, or
// (for a length or a range) the server could not say.
struct ValueFacts {
  std::optional<ValueRange> range;
  // The longest value in UTF-16 code units (0: none); asked with a bound, it may be an upper
  // limit of that no greater than the bound.
  std::optional<uint64_t> longest_utf16;
  std::optional<uint64_t> longest_bytes;  // the longest value in bytes (0: none)
};

struct SourceColumn {
  std::string name;
  unsigned int ordinal = 0;  // 1-based position in the table
  std::string column_type;   // full type as declared: "int(10) unsigned", "enum('a','b')"
  std::string data_type;     // the bare type word in lower case: "int", "varchar", "point"
  bool nullable = true;
  SourceDefaultKind default_kind = SourceDefaultKind::kNone;
  // Unquoted literal or expression text; a BIT literal is given as its decimal value ("5").
  std::string default_text;
  std::string extra;  // the server's EXTRA text as it is ("auto_increment", "INVISIBLE", ...)
  bool auto_increment = false;
  bool invisible = false;  // left out of SELECT *, so rows must name it
  bool generated = false;  // VIRTUAL or STORED: values computed by the server
  bool on_update_current_timestamp = false;
  std::string comment;
  std::string charset;    // empty for columns without one (numbers, dates, binary strings)
  std::string collation;  // likewise
  std::optional<uint64_t> max_chars;      // CHARACTER_MAXIMUM_LENGTH: characters, bytes for binary
  std::optional<unsigned int> precision;  // NUMERIC_PRECISION (digits; bits for BIT)
  std::optional<unsigned int> scale;      // NUMERIC_SCALE
  bool is_unsigned = false;
  ResultField field;  // how a result describes it
  ValueFacts facts;   // filled by AskAboutValues, empty until then
};

struct SourceKeyColumn {
  std::string column;                // empty when this part indexes an expression
  std::optional<uint64_t> sub_part;  // set when only a leading part of the column is indexed
};

struct SourceKey {
  std::string name;  // "PRIMARY" for the primary key
  bool primary = false;
  bool unique = false;     // true for the primary key too
  std::string index_type;  // "BTREE", "HASH", "FULLTEXT", "SPATIAL", as the server names it
  std::vector<SourceKeyColumn> columns;  // in key order
};

// What happens to referencing rows when a referenced row changes or goes.
enum class ReferentialAction { kNoAction, kRestrict, kCascade, kSetNull, kSetDefault };

struct SourceForeignKey {
  std::string name;
  std::vector<std::string> columns;  // in key order, paired with `referenced_columns`
  std::string referenced_schema;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
  ReferentialAction on_update = ReferentialAction::kRestrict;
  ReferentialAction on_delete = ReferentialAction::kRestrict;
};

struct SourceDescription {
  std::string schema;
  std::string table;
  std::string comment;
  std::optional<uint64_t> auto_increment;  // the value the next inserted row would get
  std::optional<int64_t> row_estimate;     // the server's estimate of the rows; none for views
  std::vector<SourceColumn> columns;       // in ordinal order
  // False when the server would not name the columns: they were taken from "SELECT *", which
  // leaves out invisible columns, and carry what their field descriptions tell (type, length,
  // nullability), without defaults or comments.
  bool columns_named = true;
  std::vector<SourceKey> keys;  // in the server's order, the primary key first
  bool keys_listed = true;      // false when the server would not list them (`keys` empty)
  std::vector<SourceForeignKey> foreign_keys;  // by name
  unsigned int max_char_bytes = 1;  // longest character of the connection's set (4 for utf8mb4)
};

// Reads the description of table `table` of database `schema` on `source`, a connected handle
// that no other thread uses meanwhile. Names are passed to the server as escaped literals or
// quoted identifiers, so any name is safe. Fails with kInvalidArgument without a handle,
// kNotFound when the server describes no column of it (a broken view, a table that is gone),
// and kIoError (with the server's text) when a query is refused.
Result<SourceDescription> ReadSourceDescription(MYSQL* source, std::string_view schema,
                                                std::string_view table);

// A question about the stored values of one column.
enum class ValueQuestion {
  kRange,              // ValueFacts::range
  // ValueFacts::longest_utf16, or when `bound` is given and no value has more bytes than it, the
  // longest value in bytes (a value takes no more UTF-16 code units than UTF-8 bytes), which the
  // server finds without converting a character.
  kLongestUtf16,
  kLongestBytes,       // ValueFacts::longest_bytes
};
struct ColumnQuestion {
  size_t column = 0;  // index into the description's columns
  ValueQuestion question = ValueQuestion::kRange;
  // kLongestUtf16: the length that matters; a column whose values have no more bytes than this
  // needs no exact count. Zero: always counted exactly.
  uint64_t bound = 0;
};

// Answers the questions in one query over the table (and one more for the exact UTF-16 counts a
// byte bound could not settle), storing the answers in the columns' facts. When the server
// refuses the query, lengths and ranges stay unknown and the server's text is returned.
Status AskAboutValues(MYSQL* source, const std::vector<ColumnQuestion>& questions,
                      SourceDescription* description);

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_TABLE_DESCRIPTION_H_
