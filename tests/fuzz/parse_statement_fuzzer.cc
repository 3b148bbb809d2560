// Fuzz target: any bytes as a statement. Parsing must never crash; whatever parses must keep its
// invariants, writing the parsed statement back as SQL must parse to the same statement, and a
// column default that fits its column must read back from its Access expression unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "target/sql/default_value.h"
#include "target/sql/parser.h"

namespace {

using namespace rowvane::target::sql;
using rowvane::target::ColumnType;

// Ends the process on a broken rule, which the fuzzer records as a crash together with the input;
// it does not depend on NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Quotes a name in backticks and doubles each backtick inside it, so a`b becomes `a``b`. Without
// the doubling the name would end early when parsed again.
std::string Name(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += c;
  }
  return out + "`";
}

// An empty list gives "()", so callers with an optional list must leave the call out themselves.
std::string Names(const std::vector<std::string>& names) {
  std::string out = "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + Name(names[i]);
  return out + ")";
}

// Each type gets one fixed spelling, whichever one the input used. A size of 0 is left out, so
// TEXT and TEXT(20) stay distinct; only BINARY and TEXT write a size at all.
std::string Type(const TypeSpec& type) {
  const std::string size = type.size ? "(" + std::to_string(type.size) + ")" : "";
  switch (type.type) {
    case ColumnType::kBoolean: return "BIT";
    case ColumnType::kByte: return "BYTE";
    case ColumnType::kInteger: return "SHORT";
    case ColumnType::kLong: return "LONG";
    case ColumnType::kCurrency: return "CURRENCY";
    case ColumnType::kSingle: return "SINGLE";
    case ColumnType::kDouble: return "DOUBLE";
    case ColumnType::kDateTime: return "DATETIME";
    case ColumnType::kBinary: return "BINARY" + size;
    case ColumnType::kText: return "TEXT" + size;
    case ColumnType::kOle: return "LONGBINARY";
    case ColumnType::kMemo: return "MEMO";
    case ColumnType::kGuid: return "GUID";
    case ColumnType::kNumeric:
      return "DECIMAL(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
  }
  // Reached only by a value outside the listed cases. With no default label, compilers can warn
  // when a new enumerator is not handled here.
  std::abort();
}

// Gives, for example, CONSTRAINT `pk` PRIMARY KEY(`id`), or just PRIMARY KEY(`id`) when the key
// has no name.
std::string Key(const KeyDef& key, const char* kind) {
  return (key.name.empty() ? "" : "CONSTRAINT " + Name(key.name) + " ") + kind +
         Names(key.columns);
}

// No action is written as nothing at all; the other results start with a space so they can be
// appended directly.
std::string Rule(const char* event, ReferenceAction action) {
  switch (action) {
    case ReferenceAction::kNone: return "";
    case ReferenceAction::kCascade: return std::string(" ON ") + event + " CASCADE";
    case ReferenceAction::kSetNull: return std::string(" ON ") + event + " SET NULL";
  }
  std::abort();
}

// An empty list of referenced columns is omitted, not written as "()". The update rule always
// precedes the delete rule, so the input's order of the two does not affect the text.
std::string ForeignKey(const ForeignKeyDef& key) {
  return (key.name.empty() ? "" : "CONSTRAINT " + Name(key.name) + " ") + "FOREIGN KEY" +
         Names(key.columns) + " REFERENCES " + Name(key.referenced_table) +
         (key.referenced_columns.empty() ? "" : Names(key.referenced_columns)) +
         Rule("UPDATE", key.on_update) + Rule("DELETE", key.on_delete);
}

// The parameter type is qualified because this function's own name hides the struct Literal.
std::string Literal(const rowvane::target::sql::Literal& literal) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  switch (literal.kind) {
    case LiteralKind::kNull: return "NULL";
    // Number text goes out exactly as stored, with no conversion that could round it.
    case LiteralKind::kNumber: return literal.text;
    case LiteralKind::kString:
      out = "'";
      // Only the apostrophe is escaped: it's becomes 'it''s'. Other bytes, backslashes included,
      // are copied as they are, so the round trip relies on the parser reading them literally.
      for (char c : literal.text) {
        out += c;
        if (c == '\'') out += c;
      }
      return out + "'";
    case LiteralKind::kBinary:
      out = "0x";
      for (char c : literal.text) {
        // The cast keeps a byte of 0x80 or more from becoming a negative index where char is
        // signed. Byte 0xA7 gives "a7".
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
      }
      return out;
  }
  std::abort();
}

std::string Default(const DefaultSpec& spec) {
  switch (spec.kind) {
    case DefaultSpec::Kind::kLiteral: return Literal(spec.literal);
    // Date text is put between the # signs without escaping.
    case DefaultSpec::Kind::kDate: return "#" + spec.literal.text + "#";
    case DefaultSpec::Kind::kNow: return "Now()";
    case DefaultSpec::Kind::kToday: return "Date()";
  }
  std::abort();
}

// A default that fits its column must read back from its expression to the same value.
void CheckDefaults(const CreateTable& table) {
  for (const ColumnDef& column : table.columns) {
    if (!column.default_value) continue;
    const auto made = MakeColumnDefault(*column.default_value, column.type);
    // A default that the column cannot take is a normal refusal, not a failure, so it is skipped.
    if (!made.ok()) continue;
    const auto read = ParseDefaultExpression(made->expression, column.type);
    // has_value() comes first because the comparisons after it dereference the optional.
    Check(read.has_value() && read->kind == made->kind && read->value == made->value);
  }
}

// The statement as SQL in one canonical form.
std::string Render(const Statement& statement) {
  // Whatever is not written here is not compared by the round trip, so a new field in a statement
  // struct needs its own text below.
  std::string out;
  if (const auto* table = std::get_if<CreateTable>(&statement)) {
    out = "CREATE TABLE " + Name(table->table) + "(";
    for (size_t i = 0; i < table->columns.size(); ++i) {
      const ColumnDef& column = table->columns[i];
      out += (i ? ", " : "") + Name(column.name) + " ";
      // An autonumber column is written as COUNTER with both numbers, in place of its type.
      if (column.autonumber) {
        out += "COUNTER(" + std::to_string(column.autonumber->seed) + "," +
               std::to_string(column.autonumber->increment) + ")";
      } else {
        out += Type(column.type);
      }
      if (column.default_value) out += " DEFAULT " + Default(*column.default_value);
      out += column.not_null ? " NOT NULL" : "";
    }
    // Keys follow the columns in a fixed order: primary, unique, foreign. How they were
    // interleaved in the input is not kept.
    if (table->primary_key) out += ", " + Key(*table->primary_key, "PRIMARY KEY");
    for (const KeyDef& key : table->unique_keys) out += ", " + Key(key, "UNIQUE");
    for (const ForeignKeyDef& key : table->foreign_keys) out += ", " + ForeignKey(key);
    return out + ")";
  }
  if (const auto* alter = std::get_if<AlterTable>(&statement)) {
    out = "ALTER TABLE " + Name(alter->table) + " ADD ";
    switch (alter->kind) {
      case AlterTable::Kind::kPrimaryKey: return out + Key(alter->key, "PRIMARY KEY");
      case AlterTable::Kind::kUnique: return out + Key(alter->key, "UNIQUE");
      case AlterTable::Kind::kForeignKey: return out + ForeignKey(alter->foreign_key);
    }
    std::abort();
  }
  if (const auto* index = std::get_if<CreateIndex>(&statement)) {
    out = std::string("CREATE ") + (index->unique ? "UNIQUE " : "") + "INDEX " +
          Name(index->index) + " ON " + Name(index->table) + " (";
    for (size_t i = 0; i < index->columns.size(); ++i) {
      // Reads descending in step with columns, which is why the fuzz target checks that their
      // sizes match before rendering. Ascending order is shown by the absence of DESC.
      out += (i ? ", " : "") + Name(index->columns[i]) + (index->descending[i] ? " DESC" : "");
    }
    return out + ")" + (index->primary ? " WITH PRIMARY" : "");
  }
  // Insert is what remains after the three tests above; another statement kind would make std::get
  // throw.
  const auto& insert = std::get<Insert>(statement);
  // A missing column list stays missing, which keeps it distinct from a list that names columns.
  out = "INSERT INTO " + Name(insert.table) + (insert.columns ? Names(*insert.columns) : "") +
        " VALUES(";
  for (size_t i = 0; i < insert.values.size(); ++i) {
    out += (i ? "," : "") + Literal(insert.values[i]);
  }
  // Only INSERT is rendered with a closing semicolon, so the parser must take statements both with
  // and without one.
  return out + ");";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input has no terminating NUL and may contain NUL bytes, so its length travels with the
  // view.
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const rowvane::Result<Statement> result = ParseStatement(sql);
  if (!result.ok()) {
    Check(!result.status().message().empty());
    return 0;
  }
  if (const auto* insert = std::get_if<Insert>(&*result)) {
    Check(!insert->values.empty());
    for (const rowvane::target::sql::Literal& literal : insert->values) {
      // A literal's position must fall inside the input text.
      Check(literal.position < size);
    }
  } else if (const auto* index = std::get_if<CreateIndex>(&*result)) {
    Check(!index->columns.empty() && index->columns.size() == index->descending.size());
  } else if (const auto* alter = std::get_if<AlterTable>(&*result)) {
    // ALTER TABLE ... ADD CONSTRAINT always carries the constraint's name and its columns.
    const bool foreign = alter->kind == AlterTable::Kind::kForeignKey;
    // The kind decides which of the two definitions is examined. Names are required here, while
    // keys in CREATE TABLE may be unnamed.
    Check(!(foreign ? alter->foreign_key.name : alter->key.name).empty());
    Check(!(foreign ? alter->foreign_key.columns : alter->key.columns).empty());
  } else {
    const CreateTable& table = std::get<CreateTable>(*result);
    Check(!table.columns.empty());
    for (const ForeignKeyDef& key : table.foreign_keys) {
      // Referenced columns are not checked, because a foreign key may leave them out.
      Check(!key.columns.empty() && !key.referenced_table.empty());
    }
    CheckDefaults(table);
  }
  // Rendering comes after the checks above because it depends on them, for example on the equal
  // sizes of an index's two lists.
  const std::string rendered = Render(*result);
  const rowvane::Result<Statement> again = ParseStatement(rendered);
  Check(again.ok());
  // Compares text with text, so differences in case, spacing or literal positions do not matter:
  // insert into t values(1) renders as INSERT INTO `t` VALUES(1); and must do so again after the
  // second parse.
  Check(Render(*again) == rendered);
  return 0;
}
