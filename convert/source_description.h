// The description of one source table as the server's information_schema holds it: columns with
// their full types, defaults and comments, keys, foreign keys, the table's comment and next
// AUTO_INCREMENT value. Plain data, read once per table; the mapping to Access works on it.
#ifndef ROWVANE_CONVERT_SOURCE_DESCRIPTION_H_
#define ROWVANE_CONVERT_SOURCE_DESCRIPTION_H_

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace rowvane::convert {

// What a column's DEFAULT clause is, once the server's way of writing it is undone.
enum class SourceDefaultKind {
  kNone,        // no DEFAULT clause (or DEFAULT NULL): nothing to carry over
  kLiteral,     // a constant; `default_text` holds its value unquoted ("O'Brien", "1.50", "5")
  kExpression,  // an expression such as current_timestamp(); `default_text` holds it as written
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
  std::optional<uint64_t> auto_increment;      // the value the next inserted row would get
  std::vector<SourceColumn> columns;           // in ordinal order
  std::vector<SourceKey> keys;                 // the primary key first, then by name
  std::vector<SourceForeignKey> foreign_keys;  // by name
};

// Reads the description of table `table` of database `schema` on `source`, a connected handle
// that no other thread uses meanwhile. Names are passed to the server as escaped literals, so
// any name is safe. Fails with kInvalidArgument without a handle, kNotFound when the table has
// no columns the account can see, and kIoError (the server's text) when a query is refused.
Result<SourceDescription> ReadSourceDescription(MYSQL* source, std::string_view schema,
                                                std::string_view table);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_SOURCE_DESCRIPTION_H_
