// The statements the engine's SQL front end understands, as parsed values.
// Identifiers are UTF-8 with their delimiters removed (and doubled delimiters undone).
#ifndef ROWVANE_TARGET_SQL_STATEMENT_H_
#define ROWVANE_TARGET_SQL_STATEMENT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "target/column_type.h"

namespace rowvane::target::sql {

enum class LiteralKind { kNull, kString, kNumber, kBinary };

struct Literal {
  LiteralKind kind = LiteralKind::kNull;
  // kString: the UTF-8 text with doubled quotes undone; kNumber: the literal as written
  // (sign, digits, decimals, exponent); kBinary: the raw bytes of a 0x... literal.
  std::string text;
  size_t position = 0;  // byte offset of the literal in the statement, for error messages
};

struct TypeSpec {
  ColumnType type = ColumnType::kText;
  int size = 0;       // Text: characters (0 = engine default 255); Binary: bytes (0 = 255)
  int precision = 0;  // Numeric only
  int scale = 0;      // Numeric only
};

// COUNTER / AUTOINCREMENT [(seed, increment)]: a Long Integer numbered by the engine.
struct AutoNumberSpec {
  int64_t seed = 1;
  int64_t increment = 1;
};

// A column's DEFAULT: a literal (number, 'text', TRUE/FALSE as -1/0), a #date# (kDate, its
// text between the # signs), or one of the functions Now() and Date().
struct DefaultSpec {
  enum class Kind { kLiteral, kDate, kNow, kToday };
  Kind kind = Kind::kLiteral;
  Literal literal;  // kLiteral: the value; kDate: a string literal holding the date text
};

struct ColumnDef {
  std::string name;
  TypeSpec type;
  bool not_null = false;
  std::optional<AutoNumberSpec> autonumber;  // set: type is Long
  std::optional<DefaultSpec> default_value;
  size_t position = 0;  // byte offset of the column's name, for error messages
};

struct KeyDef {
  std::string name;  // empty when the statement gave none; the engine then names it
  std::vector<std::string> columns;
};

// What happens to the referencing rows when a referenced key changes or goes away. The engine
// records the rule for other engines; it runs no UPDATE or DELETE itself.
enum class ReferenceAction { kNone, kCascade, kSetNull };

// FOREIGN KEY (columns) REFERENCES table [(referenced_columns)] [ON UPDATE ...] [ON DELETE ...].
struct ForeignKeyDef {
  std::string name;  // empty when the statement gave none; the engine then names it
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;  // empty: the referenced table's primary key
  ReferenceAction on_update = ReferenceAction::kNone;
  ReferenceAction on_delete = ReferenceAction::kNone;
};

struct CreateTable {
  std::string table;
  std::vector<ColumnDef> columns;
  std::optional<KeyDef> primary_key;
  std::vector<KeyDef> unique_keys;         // one per UNIQUE clause, in statement order
  std::vector<ForeignKeyDef> foreign_keys;  // in statement order
};

// ALTER TABLE table ADD CONSTRAINT name followed by exactly one of the three key kinds.
struct AlterTable {
  enum class Kind { kPrimaryKey, kUnique, kForeignKey };
  std::string table;
  Kind kind = Kind::kPrimaryKey;
  KeyDef key;                 // kPrimaryKey, kUnique: the constraint name and its columns
  ForeignKeyDef foreign_key;  // kForeignKey
};

struct CreateIndex {
  std::string index;
  std::string table;
  std::vector<std::string> columns;
  std::vector<bool> descending;  // one per column, in the same order: true for DESC
  bool unique = false;
  bool primary = false;  // WITH PRIMARY
};

struct Insert {
  std::string table;
  std::optional<std::vector<std::string>> columns;  // absent: all columns in table order
  std::vector<Literal> values;
};

using Statement = std::variant<CreateTable, CreateIndex, Insert, AlterTable>;

}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_STATEMENT_H_
