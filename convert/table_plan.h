// The plan of one destination table, whichever mapping made it: its name, its columns with their
// Access types and value rules, the statements that create it, its plain indexes and its
// relationships, and the notes the report carries. Plain data; the stages and the job run it.
#ifndef ROWVANE_CONVERT_TABLE_PLAN_H_
#define ROWVANE_CONVERT_TABLE_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowvane::convert {

// The Access column types a plan uses.
enum class AccessKind {
  kByte,
  kInteger,  // 16-bit
  kLong,     // 32-bit
  kSingle,
  kDouble,
  kCurrency,
  kDecimal,  // precision and scale
  kYesNo,
  kDateTime,
  kText,  // size in characters, 1..255
  kMemo,
  kBinary,  // size in bytes, 1..255
  kOleObject,
  kCounter,  // AutoNumber: a Long the engine numbers, starting at `seed`
};

struct AccessType {
  AccessKind kind = AccessKind::kMemo;
  int size = 0;       // kText, kBinary
  int precision = 0;  // kDecimal
  int scale = 0;      // kDecimal
  int64_t seed = 1;   // kCounter: the next number it gives

  // Equal as column types; a counter's seed does not count.
  friend bool operator==(const AccessType& a, const AccessType& b) {
    return a.kind == b.kind && a.size == b.size && a.precision == b.precision && a.scale == b.scale;
  }
};

// How each source value of a column becomes the literal of an INSERT.
enum class ValueRule {
  kNumber,         // the server's digits, unquoted; the type holds every value exactly
  kRoundedNumber,  // the server's digits, unquoted; the type may round (a value of > 15 digits)
  kBoolean,        // BIT(1): True or False
  kBitNumber,      // a wider BIT: its bits read as an unsigned number, in decimal
  kDateTime,       // DATE, DATETIME, TIMESTAMP, quoted; a date Access cannot hold is NULL
  kTime,           // TIME, quoted; 24 hours or more, or negative, is NULL
  kText,           // quoted with quotes doubled, every character kept; '' stays ''
  kBytes,          // 0x<hex> of every byte (binary strings, BLOBs, geometry)
};

struct ColumnPlan {
  std::string source_name;
  std::string access_name;
  AccessType type;
  std::string type_text;  // the type as the CREATE TABLE statement writes it: "DECIMAL(20,0)"
  ValueRule value_rule = ValueRule::kText;
  bool required = false;           // NOT NULL
  std::string default_expression;  // Access expression ("Now()", "'abc'", "0"), empty for none
  std::string description;         // from the column's comment
  bool allow_zero_length = false;  // Text and Memo: an empty string is a value, not a missing one
  bool autonumber = false;         // kCounter; `type.seed` is the next number
};

enum class KeyKind { kPrimary, kUnique, kPlain };

// A key the destination gets: primary and unique keys inside CREATE TABLE, plain ones after
// the rows.
struct KeyPlanEntry {
  std::string access_name;
  KeyKind kind = KeyKind::kPlain;
  std::vector<std::string> source_columns;
  std::vector<std::string> access_columns;
  // A plain key over a foreign key's columns: the relationship's own index on this table takes
  // its place, so it gets no CREATE INDEX of its own.
  bool served_by_relationship = false;
};

// A relationship from this table to another (or itself), created once every table is filled.
struct RelationshipPlan {
  std::string source_name;  // the foreign key's name in the source
  std::string access_name;
  std::vector<std::string> source_columns;
  std::vector<std::string> access_columns;
  std::string referenced_source_table;
  std::string referenced_access_table;
  std::vector<std::string> referenced_source_columns;
  std::vector<std::string> referenced_access_columns;
  std::string actions;    // "", or " ON UPDATE CASCADE", " ON DELETE SET NULL", both
  std::string statement;  // ALTER TABLE ... ADD CONSTRAINT ... FOREIGN KEY ... REFERENCES ...
  // The CREATE INDEX of the plain key this relationship's index stands for, empty for none: to
  // run when the relationship is refused, so the index is not lost with it.
  std::string replaced_index_statement;
};

enum class NoteKind {
  kRenamed,          // a table, column or key got a different name
  kDemoted,          // a key that could not stay unique became a plain index
  kReduced,          // a type, property or value that arrives in a lesser form
  kKeyLeftOut,       // a key the destination cannot hold
  kRelationLeftOut,  // a foreign key that became no relationship
};

struct PlanNote {
  NoteKind kind = NoteKind::kReduced;
  std::string subject;  // the source name of the table, column or key it is about
  std::string text;     // what happened and why, in words for the user
};

struct TablePlan {
  std::string source_name;
  std::string access_name;
  std::string description;          // from the table's comment
  std::vector<ColumnPlan> columns;  // in source order; INSERTs give values in this order
  std::vector<KeyPlanEntry> keys;   // the primary key first
  std::string select_statement;     // reads the rows in column order, invisible columns included
  std::string create_statement;
  // CREATE INDEX of the plain keys, but those served by a relationship.
  std::vector<std::string> after_rows_statements;
  std::vector<RelationshipPlan> relationships;
  std::vector<PlanNote> notes;
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_TABLE_PLAN_H_
