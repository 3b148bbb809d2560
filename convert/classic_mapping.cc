// The classic mapping: names, type words, value rules and keys of a source table, and the text of
// its CREATE TABLE and CREATE INDEX statements.
#include "convert/classic_mapping.h"

#include <algorithm>
#include <cstdint>

#include "common/utf8.h"
#include "convert/plan_checks.h"
#include "convert/value_rules.h"

namespace rowvane::convert {
namespace {

using source::SourceColumn;
using source::SourceDescription;
using source::ResultField;
using source::SourceKey;

// Turns descriptions of MySQL tables into table plans, and plans into SQL text for the
// destination. MapClassicTables runs CreateTableStructure for names, types and value rules, then
// CreateTableIndexes, which finds its columns by position in the plan and so needs the structure
// built first. WriteClassicStatements is a separate, later step that reads only the plan, so
// changes made to the plan before it show up in the statements. Names that had to change for a
// leading blank or control character, and keys that were dropped or lost their uniqueness, are
// recorded as notes in the plan.
constexpr size_t kTrimmedNameLimit = 20;  // longer names are trimmed and cut
constexpr size_t kLongNameKeep = 30;      // characters a long name keeps
// One less than kTextSize, so a VARCHAR(255) is already too long for Text and becomes Memo, while
// a VARCHAR(254) still fits.
constexpr unsigned long kMaxTextCharacters = 254;
constexpr unsigned long kMaxBinaryBytes = 255;
constexpr int kTextSize = 255;    // what a Text column without a size holds
constexpr int kBinarySize = 255;  // likewise a Binary column
constexpr unsigned int kMaxExactDecimalDigits = 15;
constexpr size_t kMaxKeyColumns = 10;

// Capital of a letter of the Western code page (ASCII, Latin-1 and the few letters that code
// page adds); every other code point is its own capital.
char32_t WesternCapital(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // In this Latin-1 range a capital sits 0x20 below its small letter. 0xF7 is the division sign;
  // without the exception it would turn into 0xD7, the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // These capitals do not lie 0x20 below their small letters, so each pair is listed.
  switch (c) {
    case 0xFF:
      return 0x178;  // ÿ
    case 0x161:
      return 0x160;  // š
    case 0x153:
      return 0x152;  // œ
    case 0x17E:
      return 0x17D;  // ž
    default:
      return c;
  }
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string WithoutDoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

// Works byte by byte, which is sound for UTF-8 as long as `which` and `with` are ASCII: the bytes
// of a multi-byte character are all 0x80 or above and cannot match.
std::string ReplaceChars(std::string_view text, std::string_view which, char with) {
  std::string out(text);
  for (char& c : out) {
    if (which.find(c) != std::string_view::npos) c = with;
  }
  return out;
}

std::string Quoted(std::string_view column) { return "`" + std::string(column) + "`"; }

// The type word of a plan's column type.
std::string TypeWord(const ColumnPlan& column) {
  // A preset text wins over the kind. CreateTableStructure sets it to "NULL" for a column of the
  // NULL type, whose kind is Memo and would otherwise be written as "Memo".
  if (!column.type_text.empty()) return column.type_text;
  switch (column.type.kind) {
    case AccessKind::kText:
      return "Text";
    case AccessKind::kMemo:
      return "Memo";
    case AccessKind::kBinary:
      return "Binary";
    case AccessKind::kOleObject:
      return "OLEObject";
    case AccessKind::kDateTime:
      return "DateTime";
    default:
      return "Number";
  }
}

AccessType TypeOfWord(std::string_view word) {
  if (word == "Text") return AccessType{AccessKind::kText, kTextSize};
  if (word == "Binary") return AccessType{AccessKind::kBinary, kBinarySize};
  if (word == "OLEObject") return AccessType{AccessKind::kOleObject};
  if (word == "DateTime") return AccessType{AccessKind::kDateTime};
  if (word == "Number") return AccessType{AccessKind::kDouble};
  return AccessType{AccessKind::kMemo};  // Memo, and the NULL of a column that only holds NULL
}

// MySQL reports TEXT and BLOB, or CHAR and BINARY, under the same type codes; only the binary
// character set number tells bytes from text, so these types need the second test.
bool IsBinaryValue(const ResultField& field) {
  switch (field.type) {
    case MYSQL_TYPE_GEOMETRY:
      return true;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      return field.charsetnr == kBinaryCharsetNumber;
    default:
      return false;
  }
}

// A primary-key column, or a NOT NULL column of any key: its empty strings stay empty, since a
// NULL would cost the row.
bool IsKeyColumn(const ResultField& field) {
  if ((field.flags & PRI_KEY_FLAG) != 0) return true;
  return (field.flags & NOT_NULL_FLAG) != 0 &&
         (field.flags & (UNIQUE_KEY_FLAG | MULTIPLE_KEY_FLAG | PART_KEY_FLAG)) != 0;
}

bool IsDateType(enum_field_types type) {
  return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_TIMESTAMP ||
         type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME2 ||
         type == MYSQL_TYPE_TIMESTAMP2;
}

// Every value is written as a quoted text for the engine to convert into the column's type,
// but YEAR's bare digits, binary values in hex and BIT as -1 / 0 or its number; an empty string
// or binary value is NULL outside key columns.
ValueRule ClassicValueRule(const ResultField& field) {
  ValueRule rule;
  // BIT is settled before empty_as_null is set, so that field keeps its default here. For BIT the
  // length counts bits: BIT(1) becomes a boolean, BIT(8) a quoted number.
  if (field.type == MYSQL_TYPE_BIT) {
    if (field.length <= 1) {
      rule.kind = ValueKind::kBoolean;
      rule.boolean_as_number = true;
    } else {
      rule.kind = ValueKind::kBitNumber;
      rule.quote_numbers = true;
    }
    return rule;
  }
  rule.empty_as_null = !IsKeyColumn(field);
  // Has to come before the fall-through to kText at the end, because the string and blob type
  // codes carry both text and bytes.
  if (IsBinaryValue(field)) {
    rule.kind = ValueKind::kBytes;
    return rule;
  }
  switch (field.type) {
    case MYSQL_TYPE_YEAR:
      rule.kind = ValueKind::kNumber;
      return rule;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      rule.kind = ValueKind::kTime;
      return rule;
    case MYSQL_TYPE_LONGLONG:
      rule.kind = ValueKind::kNumber;
      rule.quote_numbers = true;
      rule.rounding = RoundingCheck::kBeyondDoubleInteger;
      return rule;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      rule.kind = ValueKind::kNumber;
      rule.quote_numbers = true;
      rule.rounding = RoundingCheck::kBeyond15Digits;
      return rule;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      rule.kind = ValueKind::kNumber;
      rule.quote_numbers = true;
      return rule;
    default:
      break;
  }
  if (IsDateType(field.type)) {
    rule.kind = ValueKind::kDateTime;
    rule.zero_date_as_time = true;
    return rule;
  }
  rule.kind = ValueKind::kText;
  return rule;
}

// Digits of a DECIMAL column: its reported width less the sign and the decimal point.
unsigned long DecimalPrecision(const ResultField& field) {
  // For a signed DECIMAL(10,2) the width is 12: one off for the point and one for the sign gives
  // 10. A signed DECIMAL(10,0) has width 11 and loses only the sign. The checks for a width above
  // 0 keep the unsigned value from wrapping round.
  unsigned long precision = field.length;
  if (field.decimals > 0 && precision > 0) --precision;
  if ((field.flags & UNSIGNED_FLAG) == 0 && precision > 0) --precision;
  return precision;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// Only ASCII letters are folded; bytes of other characters must be identical, so names that differ
// in the case of an accented letter do not match.
bool SameColumnName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The position of a key's column in the table, matched as the server matches column names (an
// exact match first, then ignoring ASCII case); npos when the table has no such column.
size_t FindColumn(const SourceDescription& description, std::string_view column) {
  for (size_t i = 0; i < description.columns.size(); ++i) {
    if (description.columns[i].name == column) return i;
  }
  // A second pass, not a looser test in the first, so that an exact match further on is not beaten
  // by an earlier column that differs only in case.
  for (size_t i = 0; i < description.columns.size(); ++i) {
    if (SameColumnName(description.columns[i].name, column)) return i;
  }
  return std::string::npos;
}

// Why the destination cannot have this key at all; empty when it can.
std::string LeftOutReason(const SourceKey& key, const SourceDescription& description) {
  // The first reason found is the one reported. A key that passes has each of its columns in the
  // table, and MadePlainReason and CreateTableIndexes rely on that when they use FindColumn's
  // result as an index unchecked.
  if (key.columns.size() > kMaxKeyColumns) {
    return "it has " + std::to_string(key.columns.size()) +
           " columns; an Access index holds at most " + std::to_string(kMaxKeyColumns);
  }
  for (const source::SourceKeyColumn& part : key.columns) {
    // Tested before the lookup, which would otherwise report an expression as a column missing
    // from the table.
    if (part.column.empty()) return "it indexes an expression, not a column";
    const size_t column = FindColumn(description, part.column);
    if (column == std::string::npos) {
      return "its column " + Quoted(part.column) + " is not in the table";
    }
    if (part.sub_part.has_value()) {
      return "it indexes only the first characters of column " + Quoted(part.column);
    }
    if (description.columns[column].field.type == MYSQL_TYPE_BLOB) {
      return "its column " + Quoted(part.column) + " is TEXT or BLOB";
    }
  }
  return "";
}

// Why a primary or unique key could not stay unique in the destination; empty when it can.
std::string MadePlainReason(const SourceKey& key, const SourceDescription& description) {
  for (const source::SourceKeyColumn& part : key.columns) {
    // Call this only for keys that LeftOutReason let through: FindColumn's npos is not tested here
    // and would index out of range.
    const SourceColumn& column = description.columns[FindColumn(description, part.column)];
    const ResultField& field = column.field;
    const std::string name = Quoted(part.column);
    // A double holds all integers only up to 2^53, so 9007199254740992 and 9007199254740993 would
    // become the same Number and the second row would break a unique index.
    if (field.type == MYSQL_TYPE_LONGLONG) {
      return "its column " + name +
             " is BIGINT, which a Number cannot hold exactly, so distinct values could collide";
    }
    // A double keeps any decimal of up to 15 significant digits distinct, so DECIMAL(15,2) stays
    // unique and DECIMAL(16,2) does not.
    if ((field.type == MYSQL_TYPE_NEWDECIMAL || field.type == MYSQL_TYPE_DECIMAL) &&
        DecimalPrecision(field) > kMaxExactDecimalDigits) {
      return "its column " + name + " is a DECIMAL of more than " +
             std::to_string(kMaxExactDecimalDigits) +
             " digits, which a Number cannot hold exactly, so distinct values could collide";
    }
    // Under a collation such as utf8mb4_bin, 'a' and 'A' are two keys in the source but one in the
    // destination. A column with no collation recorded is not held back.
    if (!column.collation.empty() && !column.collation.ends_with("_ci")) {
      return "its column " + name + " compares case-sensitively (collation " + column.collation +
             "), the destination compares without case";
    }
  }
  return "";
}

// A plain index's name from its key's name: characters Access names cannot hold become "_",
// white space around it goes.
std::string PlainIndexName(std::string_view key_name) {
  // The replacements run before the trimming, and the empty test after it, so " a.b " gives "a_b"
  // and a name of nothing but spaces gives "index".
  std::string base = AccessTableName(key_name);  // same replacements as a table name
  while (!base.empty() && (base.front() == ' ' || base.front() == '\t')) base.erase(0, 1);
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
  return base.empty() ? "index" : WithoutLeadingBlanksOrControls(base);
}

constexpr char kNameRuleNote[] =
    "an Access name cannot begin with a blank or hold a control character";

}  // namespace

// Returns a type word, not a plan type; TypeOfWord turns the word into one. The length is in bytes
// for strings, so the character limit can only be tested after dividing by max_char_bytes.
std::string MapColumnType(enum_field_types type, unsigned long length, unsigned int charsetnr,
                          unsigned int max_char_bytes) {
  const bool binary = charsetnr == kBinaryCharsetNumber;
  switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_NEWDECIMAL:
      return "Number";
    case MYSQL_TYPE_NULL:
      return "NULL";
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIMESTAMP2:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIME2:
      return "DateTime";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING: {
      if (binary) return length <= kMaxBinaryBytes ? "Binary" : "OLEObject";
      // A VARCHAR(100) in a four-byte character set reports 400, which gives 100 characters and
      // Text; a VARCHAR(255) reports 1020, gives 255 and becomes Memo. A max_char_bytes of 0
      // counts as 1 to avoid dividing by zero.
      const unsigned long characters = length / (max_char_bytes == 0 ? 1 : max_char_bytes);
      return characters <= kMaxTextCharacters ? "Text" : "Memo";
    }
    case MYSQL_TYPE_BIT:
      return "Memo";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_GEOMETRY:
      return "OLEObject";
    case MYSQL_TYPE_BLOB:
      return binary ? "OLEObject" : "Memo";
    default:
      return "Memo";
  }
}

std::string AccessColumnName(std::string_view org_name) {
  std::string name;
  const std::string_view trimmed = Trim(org_name);
  // The limit decides whether to trim, not where to cut. A 25-character name is trimmed but kept
  // whole, a 40-character one is cut to 30, and one of 20 or fewer keeps its outer spaces. Quotes
  // are removed after the cut, so a long name can end up shorter than 30.
  if (Utf8CharCount(trimmed) > kTrimmedNameLimit) {
    name = WithoutDoubleQuotes(Utf8FirstChars(trimmed, kLongNameKeep));
  } else if (org_name == "\"\"") {
    name = "__";
  } else {
    name = WithoutDoubleQuotes(org_name);
  }
  // Has to happen here, because ReplaceNameBreakers, which CreateTableStructure applies to the
  // result, would turn the point into "_".
  if (name == ".") name = "\\";
  return ReplaceChars(name, "`", '_');
}

std::string UpperCaseName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t code_point = 0;
    const size_t length = Utf8SequenceLength(text, pos, &code_point);
    if (length == 0) {  // not UTF-8: kept as it is
      out.push_back(text[pos++]);
      continue;
    }
    const char32_t capital = WesternCapital(code_point);
    // The capitals WesternCapital gives take as many bytes in UTF-8 as their small letters, so
    // valid text keeps its byte length.
    if (capital != code_point) {
      AppendUtf8(capital, &out);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string ReplaceNameBreakers(std::string_view text) { return ReplaceChars(text, "![].", '_'); }

std::string AccessTableName(std::string_view table_name) {
  return ReplaceChars(table_name, "`![].", '_');
}

std::string BuildColumnList(const TablePlan& plan) {
  std::string list;
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    if (i > 0) list += ", ";
    list += '`';
    list += UpperCaseName(plan.columns[i].access_name);
    list += "` ";
    const std::string word = TypeWord(plan.columns[i]);
    // The last column's type word keeps its mixed case and the ones before it are written in
    // capitals, as in `ID` NUMBER, `NAME` Text.
    list += i + 1 < plan.columns.size() ? UpperCaseName(word) : word;
  }
  return list;
}

KeyClause BuildKeyClause(const TablePlan& plan) {
  std::string text;
  for (const KeyPlanEntry& key : plan.keys) {
    // Plain keys have no place in CREATE TABLE; WriteClassicStatements gives them CREATE INDEX
    // statements.
    if (key.kind == KeyKind::kPlain) continue;
    // The text is appended straight after the column list, so even the first clause starts with a
    // comma: a primary key on id gives , PRIMARY KEY("id"). With no primary or unique key the text
    // stays empty.
    text += text.empty() ? "," : ", ";
    text += key.kind == KeyKind::kPrimary ? " PRIMARY KEY(" : " UNIQUE (";
    for (size_t c = 0; c < key.access_columns.size(); ++c) {
      if (c > 0) text += ',';
      text += '"' + key.access_columns[c] + '"';
    }
    text += ')';
  }
  return KeyClause{text};
}

std::string BuildCreateTableStatement(std::string_view table_name, std::string_view column_list,
                                      std::string_view key_clause_text) {
  std::string statement = "CREATE TABLE `";
  // The backtick is replaced in the table name alone, because in the column list it is the quote
  // around each name.
  statement += ReplaceChars(table_name, "`", '_');
  statement += "`(";
  statement += column_list;
  statement += key_clause_text;
  statement += ");";
  // Runs over the whole statement, so names in the column list and key clause are covered too. The
  // fixed wording holds none of these characters, so it comes through unchanged.
  return ReplaceNameBreakers(statement);
}

TablePlan CreateTableStructure(const SourceDescription& description) {
  TablePlan plan;
  plan.source_name = description.table;
  plan.access_name = AccessTableName(description.table);
  if (const std::string held = WithoutLeadingBlanksOrControls(plan.access_name);
      held != plan.access_name) {
    plan.access_name = held;
    plan.notes.push_back(PlanNote{NoteKind::kTableRenamed, description.table,
                                  "created as `" + held + "`: " + kNameRuleNote});
  }
  plan.upper_case_names = true;
  plan.row_estimate = description.row_estimate;
  // Adds one plan column per source column in the same order. CreateTableIndexes depends on this,
  // as it uses a position in the description to index plan->columns; skipping or reordering
  // columns here would attach keys to the wrong ones.
  for (const SourceColumn& source : description.columns) {
    const ResultField& field = source.field;
    ColumnPlan column;
    column.source_name = source.name;
    column.access_name = ReplaceNameBreakers(AccessColumnName(source.name));
    if (const std::string held = WithoutLeadingBlanksOrControls(column.access_name);
        held != column.access_name) {
      column.access_name = held;
      // The note shows the name in capitals because BuildColumnList writes it that way.
      plan.notes.push_back(PlanNote{NoteKind::kRenamed, source.name,
                                    Quoted(source.name) + " as " + Quoted(UpperCaseName(held)) +
                                        ": " + kNameRuleNote});
    }
    const std::string word =
        MapColumnType(field.type, field.length, field.charsetnr, description.max_char_bytes);
    column.type = TypeOfWord(word);
    // TypeOfWord folds "NULL" into Memo, so the word is kept here for TypeWord to write back.
    if (word == "NULL") column.type_text = word;
    if (column.type.kind == AccessKind::kText) {
      // Counted in characters, so a reported length of 400 at four bytes each gives 100; a Binary
      // column counts bytes. Other kinds keep the default capacity.
      column.capacity = field.length / std::max(description.max_char_bytes, 1u);
    } else if (column.type.kind == AccessKind::kBinary) {
      column.capacity = field.length;
    }
    column.value_rule = ClassicValueRule(field);
    column.read = ReadFor(source);
    plan.columns.push_back(std::move(column));
  }
  return plan;
}

// Needs the plan that CreateTableStructure built from the same description.
void CreateTableIndexes(const SourceDescription& description, TablePlan* plan) {
  if (!description.keys_listed) {
    plan->notes.push_back(PlanNote{NoteKind::kKeyLeftOut, "all keys",
                                   "the server did not list the table's keys"});
    return;
  }
  std::vector<KeyPlanEntry> clause_keys;
  std::vector<KeyPlanEntry> plain_keys;
  for (const SourceKey& key : description.keys) {
    const std::string left_out = LeftOutReason(key, description);
    if (!left_out.empty()) {
      plan->notes.push_back(PlanNote{NoteKind::kKeyLeftOut, key.name, left_out});
      continue;
    }
    KeyPlanEntry entry;
    entry.source_name = key.name;
    for (const source::SourceKeyColumn& part : key.columns) {
      const size_t column = FindColumn(description, part.column);
      // Names come from the plan, not from the key, since FindColumn may have matched a different
      // spelling and the statements must use the name the column was created with.
      entry.source_columns.push_back(plan->columns[column].source_name);
      entry.access_columns.push_back(plan->columns[column].access_name);
    }
    const std::string made_plain = key.unique ? MadePlainReason(key, description) : "";
    if (!made_plain.empty()) {
      plan->notes.push_back(PlanNote{NoteKind::kDemoted, key.name, made_plain});
    }
    // A unique key that cannot stay unique still becomes an ordinary index, so lookups keep their
    // index while rows whose values collide are not refused.
    if (!key.unique || !made_plain.empty()) {
      entry.kind = KeyKind::kPlain;
      entry.access_name = PlainIndexName(key.name);
      plain_keys.push_back(std::move(entry));
      continue;
    }
    entry.kind = key.name == "PRIMARY" ? KeyKind::kPrimary : KeyKind::kUnique;
    // BuildKeyClause writes no name for these keys, so access_name is left unset.
    entry.named_by_engine = true;
    // The primary key's clause comes first, whatever order the server listed the keys in.
    if (entry.kind == KeyKind::kPrimary) {
      clause_keys.insert(clause_keys.begin(), std::move(entry));
    } else {
      clause_keys.push_back(std::move(entry));
    }
  }
  // Keys that belong in CREATE TABLE go first and plain ones follow, each group otherwise in the
  // server's order.
  for (KeyPlanEntry& key : clause_keys) plan->keys.push_back(std::move(key));
  for (KeyPlanEntry& key : plain_keys) plan->keys.push_back(std::move(key));
}

// Plans come back in the order of the descriptions and still without statements;
// WriteClassicStatements has to be run on each one.
std::vector<TablePlan> MapClassicTables(const std::vector<SourceDescription>& descriptions) {
  std::vector<TablePlan> plans;
  for (const SourceDescription& description : descriptions) {
    TablePlan plan = CreateTableStructure(description);
    CreateTableIndexes(description, &plan);
    plans.push_back(std::move(plan));
  }
  return plans;
}

void WriteClassicStatements(TablePlan* plan) {
  const std::string column_list = BuildColumnList(*plan);
  plan->create_statement =
      BuildCreateTableStatement(plan->access_name, column_list, BuildKeyClause(*plan).text);
  // The same table without its primary and unique keys, built from the same column list so the two
  // cannot differ in anything else.
  plan->keyless_create_statement = BuildCreateTableStatement(plan->access_name, column_list, "");
  // Cleared first, so running this again after a change to the plan replaces the index statements
  // instead of doubling them.
  plan->after_rows_statements.clear();
  for (const KeyPlanEntry& key : plan->keys) {
    if (key.kind != KeyKind::kPlain || key.served_by_relationship) continue;
    std::string statement =
        "CREATE INDEX [" + key.access_name + "] ON [" + AccessTableName(plan->access_name) + "] (";
    for (size_t i = 0; i < key.access_columns.size(); ++i) {
      if (i > 0) statement += ", ";
      // Repeats what the CREATE TABLE text went through, capitals from BuildColumnList and then
      // the replaced characters, so the index names the column as it was created.
      statement += "[" + ReplaceNameBreakers(UpperCaseName(key.access_columns[i])) + "]";
    }
    plan->after_rows_statements.push_back(statement + ");");
  }
}

}  // namespace rowvane::convert
