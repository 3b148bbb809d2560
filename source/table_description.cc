// Reads one table's description: information_schema for the columns, the table and the foreign
// keys (names as escaped literals), SHOW INDEX for the keys in the server's order, and an empty
// SELECT of every column for the field descriptions a result gives them.
#include "source/table_description.h"

#include <cctype>
#include <charconv>
#include <map>
#include <utility>

#include "source/source_connection.h"
#include "source/source_rules.h"

namespace rowvane::source {
namespace {

// A name as a quoted SQL literal, escaped by the client library for the connection's set.
std::string Literal(MYSQL* source, std::string_view text) {
  std::string escaped(text.size() * 2 + 1, '\0');
  const unsigned long length =
      mysql_real_escape_string(source, escaped.data(), text.data(), text.size());
  escaped.resize(length);
  return "'" + escaped + "'";
}

Result<SourceResult> Query(MYSQL* source, const std::string& sql) {
  if (mysql_real_query(source, sql.data(), sql.size()) != 0) {
    return Status(StatusCode::kIoError,
                  std::string("The server refused to describe the table: ") + mysql_error(source));
  }
  SourceResult result(mysql_store_result(source));
  if (result == nullptr) {
    return Status(
        StatusCode::kIoError,
        std::string("The server sent no description of the table: ") + mysql_error(source));
  }
  return result;
}

std::string Text(const char* value) { return value == nullptr ? std::string() : value; }

std::optional<uint64_t> Number(const char* value) {
  if (value == nullptr) return std::nullopt;
  uint64_t number = 0;
  const std::string_view text(value);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return Lower(haystack).find(Lower(needle)) != std::string::npos;
}

// Position of the column named `name` in a result; -1 when it has none.
int ColumnIndex(MYSQL_RES* result, std::string_view name) {
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  const unsigned int count = mysql_num_fields(result);
  for (unsigned int i = 0; i < count; ++i) {
    if (fields[i].name != nullptr && Lower(fields[i].name) == Lower(name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ReferentialAction ActionFromRule(std::string_view rule) {
  if (rule == "CASCADE") return ReferentialAction::kCascade;
  if (rule == "SET NULL") return ReferentialAction::kSetNull;
  if (rule == "SET DEFAULT") return ReferentialAction::kSetDefault;
  if (rule == "NO ACTION") return ReferentialAction::kNoAction;
  return ReferentialAction::kRestrict;
}

// True for a number as the server writes a numeric literal: digits with an optional sign,
// decimal point and exponent.
bool IsNumberLiteral(std::string_view text) {
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return digit;
}

// The value of a quoted SQL string literal ('O''Brien', 'a\\b'), or nothing when `text` is not
// one whole literal.
std::optional<std::string> Unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
  std::string value;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      if (i + 2 >= text.size() || text[i + 1] != '\'') return std::nullopt;
      value.push_back('\'');
      ++i;
    } else if (c == '\\' && i + 2 < text.size()) {
      const char next = text[++i];
      switch (next) {
        case 'n':
          value.push_back('\n');
          break;
        case 't':
          value.push_back('\t');
          break;
        case 'r':
          value.push_back('\r');
          break;
        case '0':
          value.push_back('\0');
          break;
        case 'Z':
          value.push_back('\x1A');
          break;
        default:
          value.push_back(next);
          break;
      }
    } else {
      value.push_back(c);
    }
  }
  return value;
}

// b'0101' as its decimal value; nothing when `text` is not a bit literal.
std::optional<std::string> BitLiteralValue(std::string_view text) {
  if (text.size() < 3 || (text[0] != 'b' && text[0] != 'B') || text[1] != '\'' ||
      text.back() != '\'') {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : text.substr(2, text.size() - 3)) {
    if (c != '0' && c != '1') return std::nullopt;
    value = (value << 1) | static_cast<uint64_t>(c - '0');
  }
  return std::to_string(value);
}

// Undoes the server's way of writing a column default. MariaDB writes literals as SQL (quoted
// texts, bare numbers, b'..', the word NULL) and expressions as they are; MySQL writes literals
// bare and marks expression defaults with DEFAULT_GENERATED in EXTRA.
void DecodeDefault(const char* raw, size_t raw_length, bool mariadb, SourceColumn* column) {
  column->default_kind = SourceDefaultKind::kNone;
  column->default_text.clear();
  if (raw == nullptr) return;
  const std::string_view text(raw, raw_length);
  if (const auto bits = BitLiteralValue(text)) {
    column->default_kind = SourceDefaultKind::kLiteral;
    column->default_text = *bits;
    return;
  }
  if (!mariadb) {
    column->default_kind = Contains(column->extra, "DEFAULT_GENERATED")
                               ? SourceDefaultKind::kExpression
                               : SourceDefaultKind::kLiteral;
    column->default_text = std::string(text);
    return;
  }
  if (text == "NULL") return;
  if (const auto value = Unquote(text)) {
    column->default_kind = SourceDefaultKind::kLiteral;
    column->default_text = *value;
  } else if (IsNumberLiteral(text)) {
    column->default_kind = SourceDefaultKind::kLiteral;
    column->default_text = std::string(text);
  } else {
    column->default_kind = SourceDefaultKind::kExpression;
    column->default_text = std::string(text);
  }
}

Status ReadTable(MYSQL* source, const std::string& where, SourceDescription* description) {
  ASSIGN_OR_RETURN(SourceResult result,
                   Query(source,
                         "SELECT TABLE_COMMENT, AUTO_INCREMENT, TABLE_ROWS"
                         " FROM information_schema.TABLES WHERE " +
                             where));
  if (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    description->comment = Text(row[0]);
    description->auto_increment = Number(row[1]);
    if (const auto rows = Number(row[2])) description->row_estimate = static_cast<int64_t>(*rows);
  }
  return Status::Ok();
}

Status ReadColumns(MYSQL* source, const std::string& where, SourceDescription* description) {
  const bool mariadb = Contains(mysql_get_server_info(source), "MariaDB");
  ASSIGN_OR_RETURN(
      SourceResult result,
      Query(source,
            "SELECT COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, DATA_TYPE, IS_NULLABLE,"
            " COLUMN_DEFAULT, EXTRA, COLUMN_COMMENT, CHARACTER_SET_NAME, COLLATION_NAME,"
            " CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE"
            " FROM information_schema.COLUMNS WHERE " +
                where + " ORDER BY ORDINAL_POSITION"));
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    SourceColumn column;
    column.name = Text(row[0]);
    column.ordinal = static_cast<unsigned int>(Number(row[1]).value_or(0));
    column.column_type = Text(row[2]);
    column.data_type = Lower(Text(row[3]));
    column.nullable = Text(row[4]) == "YES";
    column.extra = Text(row[6]);
    DecodeDefault(row[5], lengths[5], mariadb, &column);
    column.auto_increment = Contains(column.extra, "auto_increment");
    column.invisible = Contains(column.extra, "INVISIBLE");
    column.generated = Contains(column.extra, "GENERATED") &&
                       (Contains(column.extra, "VIRTUAL") || Contains(column.extra, "STORED") ||
                        Contains(column.extra, "PERSISTENT"));
    column.on_update_current_timestamp = Contains(column.extra, "on update");
    column.comment = std::string(row[7] == nullptr ? "" : row[7], lengths[7]);
    column.charset = Text(row[8]);
    column.collation = Text(row[9]);
    column.max_chars = Number(row[10]);
    if (const auto precision = Number(row[11])) {
      column.precision = static_cast<unsigned int>(*precision);
    }
    if (const auto scale = Number(row[12])) column.scale = static_cast<unsigned int>(*scale);
    column.is_unsigned = Contains(column.column_type, "unsigned");
    description->columns.push_back(std::move(column));
  }
  return Status::Ok();
}

// The exact values of FLOAT columns' literal defaults: the server writes them with about six
// digits (16777216 as 16777200), but gives the value itself as a double. DEFAULT() needs a row
// of the table, which an outer join on nothing provides even for an empty table. A server that
// refuses leaves the written text.
void ReadExactFloatDefaults(MYSQL* source, const std::string& quoted_table,
                            SourceDescription* description) {
  std::vector<SourceColumn*> floats;
  std::string list;
  for (SourceColumn& column : description->columns) {
    if (column.data_type != "float" || column.default_kind != SourceDefaultKind::kLiteral) continue;
    floats.push_back(&column);
    list += (list.empty() ? "" : ", ") + std::string("DEFAULT(t.") + QuotedName(column.name) +
            ") + 0e0";
  }
  if (floats.empty()) return;
  Result<SourceResult> result =
      Query(source, "SELECT " + list + " FROM (SELECT 1) AS one LEFT JOIN " + quoted_table +
                        " AS t ON FALSE");
  if (!result.ok()) return;
  MYSQL_ROW row = mysql_fetch_row(result->get());
  if (row == nullptr) return;
  for (size_t i = 0; i < floats.size(); ++i) {
    if (row[i] != nullptr) floats[i]->default_text = row[i];
  }
}

// What information_schema would have said of a column, as far as its field description tells:
// for columns the server would not name.
void DescribeFromField(const MYSQL_FIELD& field, unsigned int max_char_bytes,
                       SourceColumn* column) {
  const bool binary = field.charsetnr == 63;
  column->is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
  if (!binary) column->charset = "utf8mb4";
  const auto chars = [&] { return binary ? field.length : field.length / max_char_bytes; };
  switch (field.type) {
    case MYSQL_TYPE_TINY: column->data_type = "tinyint"; break;
    case MYSQL_TYPE_SHORT: column->data_type = "smallint"; break;
    case MYSQL_TYPE_INT24: column->data_type = "mediumint"; break;
    case MYSQL_TYPE_LONG: column->data_type = "int"; break;
    case MYSQL_TYPE_LONGLONG: column->data_type = "bigint"; break;
    case MYSQL_TYPE_FLOAT: column->data_type = "float"; break;
    case MYSQL_TYPE_DOUBLE: column->data_type = "double"; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      column->data_type = "decimal";
      column->scale = field.decimals;
      column->precision = static_cast<unsigned int>(field.length) - (field.decimals > 0 ? 1 : 0) -
                          (column->is_unsigned ? 0 : 1);
      break;
    case MYSQL_TYPE_BIT:
      column->data_type = "bit";
      column->precision = static_cast<unsigned int>(field.length);
      break;
    case MYSQL_TYPE_YEAR: column->data_type = "year"; break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: column->data_type = "date"; break;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2: column->data_type = "time"; break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2: column->data_type = "datetime"; break;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2: column->data_type = "timestamp"; break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      column->data_type = binary ? "varbinary" : "varchar";
      column->max_chars = chars();
      break;
    case MYSQL_TYPE_STRING:
      column->data_type = binary ? "binary" : "char";
      column->max_chars = chars();
      break;
    case MYSQL_TYPE_GEOMETRY: column->data_type = "geometry"; break;
    case MYSQL_TYPE_JSON: column->data_type = "json"; break;
    default:
      column->data_type = binary ? "longblob" : "longtext";
      column->max_chars = chars();
      break;
  }
  column->column_type = column->data_type;
}

// The field descriptions of an empty SELECT of every column, by name (invisible ones included);
// when the server named no column, of "SELECT *", from which the columns are then made.
Status ReadFields(MYSQL* source, const std::string& quoted_table, SourceDescription* description) {
  std::string list;
  for (const SourceColumn& column : description->columns) {
    if (!list.empty()) list += ", ";
    list += QuotedName(column.name);
  }
  description->columns_named = !list.empty();
  if (list.empty()) list = "*";
  ASSIGN_OR_RETURN(SourceResult result,
                   Query(source, "SELECT " + list + " FROM " + quoted_table + " LIMIT 0"));
  const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
  const unsigned int count = mysql_num_fields(result.get());
  if (!description->columns_named) {
    for (unsigned int i = 0; i < count; ++i) {
      SourceColumn column;
      column.name.assign(fields[i].org_name, fields[i].org_name_length);
      if (column.name.empty()) column.name.assign(fields[i].name, fields[i].name_length);
      column.ordinal = i + 1;
      column.nullable = (fields[i].flags & NOT_NULL_FLAG) == 0;
      DescribeFromField(fields[i], description->max_char_bytes, &column);
      description->columns.push_back(std::move(column));
    }
  }
  if (fields == nullptr || count != description->columns.size()) {
    return Status(StatusCode::kIoError, "The table's columns changed while it was described.");
  }
  for (unsigned int i = 0; i < count; ++i) {
    description->columns[i].field =
        ResultField{fields[i].type, fields[i].length, fields[i].charsetnr, fields[i].flags,
                    fields[i].decimals};
  }
  return Status::Ok();
}

// The keys as SHOW INDEX lists them: key by key in the server's order (the primary key first),
// each key's columns in key order. Refused: the description says the keys are not listed.
void ReadKeys(MYSQL* source, const std::string& quoted_table, SourceDescription* description) {
  Result<SourceResult> result = Query(source, "SHOW INDEX FROM " + quoted_table);
  const auto unlisted = [&] {
    description->keys.clear();
    description->keys_listed = false;
  };
  if (!result.ok()) return unlisted();
  MYSQL_RES* keys = result->get();
  const int key_name = ColumnIndex(keys, "Key_name");
  const int non_unique = ColumnIndex(keys, "Non_unique");
  const int column_name = ColumnIndex(keys, "Column_name");
  const int sub_part = ColumnIndex(keys, "Sub_part");
  const int index_type = ColumnIndex(keys, "Index_type");
  if (key_name < 0 || non_unique < 0 || column_name < 0) return unlisted();
  while (MYSQL_ROW row = mysql_fetch_row(keys)) {
    const std::string name = Text(row[key_name]);
    if (description->keys.empty() || description->keys.back().name != name) {
      SourceKey key;
      key.name = name;
      key.primary = name == "PRIMARY";
      key.unique = Text(row[non_unique]) == "0";
      if (index_type >= 0) key.index_type = Text(row[index_type]);
      description->keys.push_back(std::move(key));
    }
    description->keys.back().columns.push_back(
        SourceKeyColumn{Text(row[column_name]), sub_part >= 0 ? Number(row[sub_part]) : std::nullopt});
  }
}

Status ReadForeignKeys(MYSQL* source, const std::string& where, const std::string& schema_literal,
                       const std::string& table_literal, SourceDescription* description) {
  // The rules of each foreign key, by name. Two queries filtered on the table each, rather than
  // a join of the views: the server cannot narrow a join of information_schema views to one
  // table, and with a few hundred tables the join costs tens of milliseconds per table.
  std::map<std::string, std::pair<ReferentialAction, ReferentialAction>> rules;
  {
    ASSIGN_OR_RETURN(SourceResult result,
                     Query(source,
                           "SELECT CONSTRAINT_NAME, UPDATE_RULE, DELETE_RULE"
                           " FROM information_schema.REFERENTIAL_CONSTRAINTS"
                           " WHERE CONSTRAINT_SCHEMA = " +
                               schema_literal + " AND TABLE_NAME = " + table_literal));
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
      rules[Text(row[0])] = {ActionFromRule(Text(row[1])), ActionFromRule(Text(row[2]))};
    }
  }
  ASSIGN_OR_RETURN(
      SourceResult result,
      Query(source,
            "SELECT CONSTRAINT_NAME, COLUMN_NAME, REFERENCED_TABLE_SCHEMA, REFERENCED_TABLE_NAME,"
            " REFERENCED_COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE"
            " WHERE " +
                where +
                " AND REFERENCED_TABLE_NAME IS NOT NULL"
                " ORDER BY CONSTRAINT_NAME, ORDINAL_POSITION"));
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const std::string name = Text(row[0]);
    if (description->foreign_keys.empty() || description->foreign_keys.back().name != name) {
      SourceForeignKey key;
      key.name = name;
      key.referenced_schema = Text(row[2]);
      key.referenced_table = Text(row[3]);
      if (auto found = rules.find(name); found != rules.end()) {
        key.on_update = found->second.first;
        key.on_delete = found->second.second;
      }
      description->foreign_keys.push_back(std::move(key));
    }
    description->foreign_keys.back().columns.push_back(Text(row[1]));
    description->foreign_keys.back().referenced_columns.push_back(Text(row[4]));
  }
  return Status::Ok();
}

// The SQL of one question's answers, one or two values, each NULL or 0 when there is nothing
// to find.
std::string QuestionSql(const ColumnQuestion& question, const SourceColumn& column) {
  const std::string c = QuotedName(column.name);
  switch (question.question) {
    case ValueQuestion::kRange:
      return "MIN(" + c + "), MAX(" + c + ")";
    case ValueQuestion::kLongestUtf16:
      if (question.bound > 0) return "IFNULL(MAX(OCTET_LENGTH(" + c + ")), 0)";
      return "IFNULL(MAX(LENGTH(CONVERT(" + c + " USING utf16))), 0)";
    case ValueQuestion::kLongestBytes:
      return "IFNULL(MAX(OCTET_LENGTH(" + c + ")), 0)";
  }
  return "NULL";
}

}  // namespace

Result<SourceDescription> ReadSourceDescription(MYSQL* source, std::string_view schema,
                                                std::string_view table) {
  if (source == nullptr) {
    return Status(StatusCode::kInvalidArgument, "There is no source connection to read from.");
  }
  SourceDescription description;
  description.schema = std::string(schema);
  description.table = std::string(table);
  MY_CHARSET_INFO charset{};
  mysql_get_character_set_info(source, &charset);
  description.max_char_bytes = charset.mbmaxlen == 0 ? 1 : charset.mbmaxlen;
  const std::string schema_literal = Literal(source, schema);
  const std::string table_literal = Literal(source, table);
  const std::string where =
      "TABLE_SCHEMA = " + schema_literal + " AND TABLE_NAME = " + table_literal;
  const std::string quoted_table = QuotedName(schema) + "." + QuotedName(table);
  const auto in_context = [&](Status status) { return status.WithTable(description.table); };
  RETURN_IF_ERROR(in_context(ReadColumns(source, where, &description)));
  if (Status fields = ReadFields(source, quoted_table, &description); !fields.ok()) {
    if (!description.columns_named) {
      return Status(StatusCode::kNotFound, "The server describes no column of the table.",
                    StatusContext{description.table, "", -1, -1});
    }
    return in_context(fields);
  }
  RETURN_IF_ERROR(in_context(ReadTable(source, where, &description)));
  ReadExactFloatDefaults(source, quoted_table, &description);
  ReadKeys(source, quoted_table, &description);
  RETURN_IF_ERROR(
      in_context(ReadForeignKeys(source, where, schema_literal, table_literal, &description)));
  return description;
}

namespace {

// Asks `questions` in one query and stores the answers; `exact` lists the kLongestUtf16
// questions whose byte bound did not settle them, to be asked again without one.
Status AskOnce(MYSQL* source, const std::vector<ColumnQuestion>& questions,
               SourceDescription* description, std::vector<ColumnQuestion>* exact) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < questions.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += QuestionSql(questions[i], description->columns.at(questions[i].column));
  }
  sql += " FROM " + QuotedName(description->schema) + "." + QuotedName(description->table);
  Result<SourceResult> answered = Query(source, sql);
  if (!answered.ok()) return answered.status();
  SourceResult result = std::move(answered).value();
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (row == nullptr) return Status::Ok();
  size_t at = 0;
  for (const ColumnQuestion& question : questions) {
    ValueFacts& facts = description->columns[question.column].facts;
    switch (question.question) {
      case ValueQuestion::kRange:
        facts.range = ValueRange{row[at] == nullptr ? std::nullopt : std::optional(Text(row[at])),
                                 row[at + 1] == nullptr ? std::nullopt
                                                        : std::optional(Text(row[at + 1]))};
        at += 2;
        break;
      case ValueQuestion::kLongestUtf16:
        if (const auto length = Number(row[at])) {
          if (question.bound == 0) {
            facts.longest_utf16 = *length / 2;  // two bytes a unit
          } else if (*length <= question.bound) {
            facts.longest_utf16 = *length;  // at least as many bytes as units
          } else {
            exact->push_back(ColumnQuestion{question.column, question.question, 0});
          }
        }
        at += 1;
        break;
      case ValueQuestion::kLongestBytes:
        facts.longest_bytes = Number(row[at]);
        at += 1;
        break;
    }
  }
  return Status::Ok();
}

}  // namespace

Status AskAboutValues(MYSQL* source, const std::vector<ColumnQuestion>& questions,
                      SourceDescription* description) {
  if (questions.empty()) return Status::Ok();
  if (source == nullptr) {
    return Status(StatusCode::kInvalidArgument, "There is no source connection to read from.");
  }
  // The range of a column that leads an ordered index is read from the ends of that index, so
  // it is asked apart: a query of nothing but such MIN and MAX reads no row. The rest need one
  // pass over the table.
  const auto leads_ordered_index = [&](const ColumnQuestion& question) {
    if (question.question != ValueQuestion::kRange) return false;
    const std::string& name = description->columns.at(question.column).name;
    for (const SourceKey& key : description->keys) {
      if (key.columns.empty() || key.columns[0].sub_part.has_value()) continue;
      if (key.index_type != "BTREE" || key.columns[0].column != name) continue;
      return true;
    }
    return false;
  };
  std::vector<ColumnQuestion> from_index;
  std::vector<ColumnQuestion> from_rows;
  for (const ColumnQuestion& question : questions) {
    (leads_ordered_index(question) ? from_index : from_rows).push_back(question);
  }
  // Both are asked even when the first is refused: the other's answers still count.
  std::vector<ColumnQuestion> exact;
  Status index_answered = from_index.empty() ? Status::Ok() : AskOnce(source, from_index, description, &exact);
  Status rows_answered = from_rows.empty() ? Status::Ok() : AskOnce(source, from_rows, description, &exact);
  RETURN_IF_ERROR(index_answered);
  RETURN_IF_ERROR(rows_answered);
  if (exact.empty()) return Status::Ok();
  std::vector<ColumnQuestion> none;
  return AskOnce(source, exact, description, &none);
}

}  // namespace rowvane::source
