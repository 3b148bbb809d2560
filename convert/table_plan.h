// The plan of one destination table, whichever mapping made it: its name, its columns with their
// Access types and value rules, its keys and relationships, the statements that create and fill
// it, and the notes the report carries. Plain data; the checks complete it, the stages run it.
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
  kText,  // size in UTF-16 code units, 1..255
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

// What a source value is, for the way it is written into an INSERT.
enum class ValueKind {
  kNumber,     // digits as the server writes them
  kBoolean,    // BIT(1): true when any byte is not zero
  kBitNumber,  // a wider BIT: its bits read as an unsigned number, in decimal
  kDateTime,   // DATE, DATETIME, TIMESTAMP; a date Access cannot hold is NULL
  kTime,       // TIME; 24 hours or more, or negative, is NULL
  kText,       // quoted with quotes doubled; U+0000 removed, invalid UTF-8 replaced
  kBytes,      // 0x<hex> of every byte (binary strings, BLOBs, geometry)
};

// Which numbers a Double may round, for the report's count of rounded values.
enum class RoundingCheck {
  kNone,
  kBeyondDoubleInteger,  // an integer whose magnitude a double does not hold exactly
  kBeyond15Digits,       // a number of more than 15 significant digits
};

// How each source value of a column becomes the literal of an INSERT: the one place a mapping
// says what happens to a value. Every field is a rule the value formatter follows.
struct ValueRule {
  ValueKind kind = ValueKind::kText;
  // Numbers (and the numbers of BIT columns) are written as quoted texts for the engine to
  // convert, rather than bare.
  bool quote_numbers = false;
  RoundingCheck rounding = RoundingCheck::kNone;
  // A value that is present but empty is written as NULL (and counted as such).
  bool empty_as_null = false;
  // The zero date ("0000-00-00", with or without a zero time) is written as the time 00:00:00.
  bool zero_date_as_time = false;
  // kBoolean: written as '-1' / '0' rather than True / False.
  bool boolean_as_number = false;

  friend bool operator==(const ValueRule&, const ValueRule&) = default;
};

// How a column is read from the source, so its values come in the form the rule expects.
enum class SourceRead {
  kAsIs,
  kExactFloat,  // a FLOAT read as the double it is exactly (its own text has about six digits)
  kMeasured,    // a long value measured on the server first; one too long for the file is not sent
};

struct ColumnPlan {
  std::string source_name;
  std::string access_name;  // as the plan names it; see TablePlan::upper_case_names
  AccessType type;
  std::string type_text;  // the type as the CREATE TABLE statement writes it: "DECIMAL(20,0)"
  ValueRule value_rule;
  SourceRead read = SourceRead::kAsIs;
  // The most UTF-16 units (Text) or bytes (Binary) a source value can take by its declaration;
  // what the row-size check counts.
  int64_t capacity = 0;
  // A Text whose values may take more UTF-16 units than its size (characters beyond U+FFFF take
  // two), or one given the type of the column it refers to before its values were measured:
  // not measured on the server before the copy; the copy measures the values and grows the
  // column to the longest (first back to its own type), or makes it a Memo when one passes what
  // a Text holds.
  bool grows_in_copy = false;
  // A foreign-key Text column that took the type of the column it refers to (`refers_to`) while
  // its values were not measured: the type it keeps should one of them not fit.
  std::optional<AccessType> own_type;
  std::string refers_to;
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
  std::string source_name;  // the source key's name; "PRIMARY" for the primary key
  // The index's name in the file. For keys whose names the engine gives (`named_by_engine`),
  // the name it will give them: "PrimaryKey", "UniqueKey1", ...
  std::string access_name;
  bool named_by_engine = false;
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

// How a note reads in the report: for the first three, `text` is the whole line; for the rest,
// the line is the subject and the text.
enum class NoteKind {
  kTableRenamed,     // the table got a different name than the source's
  kRenamed,          // a column or relationship got a different name than the source's
  kColumnMadeLong,   // a Text or Binary column became Memo or OLE Object so the row fits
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
  // The file holds column names upper-cased (the CREATE TABLE statement writes them so);
  // `access_name` of a column is then its spelling before upper-casing.
  bool upper_case_names = false;
  std::string description;          // from the table's comment
  std::vector<ColumnPlan> columns;  // in source order; INSERTs give values in this order
  std::vector<KeyPlanEntry> keys;   // the primary key first
  std::vector<RelationshipPlan> relationships;
  std::vector<PlanNote> notes;
  std::optional<int64_t> row_estimate;  // the server's estimate of the table's rows
  std::string refusal;  // why the table cannot be created at all; empty when it can

  // Written from the above once the checks are done.
  std::string create_statement;
  // The same table without its primary and unique keys: tried when the destination refuses
  // `create_statement`, so one key it cannot hold does not cost the table.
  std::string keyless_create_statement;
  std::vector<std::string> after_rows_statements;  // CREATE INDEX of the plain keys
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_TABLE_PLAN_H_
