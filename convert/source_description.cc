// Reads one table's description from information_schema: five small queries (columns, table,
// key parts, foreign-key rules, foreign-key column pairs) with the names as escaped literals.
#include "convert/source_description.h"

#include <cctype>
#include <charconv>
#include <map>
#include <utility>

#include "convert/plan_values.h"
#include "source/source_connection.h"

namespace rowvane::convert {
namespace {

using source::SourceResult;

// A name as a quoted SQL literal, escaped by the client library for the connection's set.
std::string Literal(MYSQL* source, std::string_view text) {
  // Escaping can at worst turn each byte into two, and the client library also writes a
  // terminating NUL, hence twice the length plus one. A 7-byte O'Brien gets a buffer of 15 bytes.
  std::string escaped(text.size() * 2 + 1, '\0');
  const unsigned long length =
      mysql_real_escape_string(source, escaped.data(), text.data(), text.size());
  // Cuts the buffer to the length actually written, so the spare bytes and the NUL do not end up
  // inside the SQL text.
  escaped.resize(length);
  return "'" + escaped + "'";
}

// Runs one statement and stores its whole result on the client, which leaves the connection free
// for the next query even if a caller stops reading rows early. The error text is taken straight
// away, because the next call on the same connection would replace it.
Result<SourceResult> Query(MYSQL* source, const std::string& sql) {
  if (mysql_real_query(source, sql.data(), sql.size()) != 0) {
    return Status(StatusCode::kIoError,
                  std::string("The server refused to describe the table: ") + mysql_error(source));
  }
  SourceResult result(mysql_store_result(source));
  // A null result after a successful query means that fetching or storing the rows failed. A query
  // that merely matches nothing gives a non-null result with no rows.
  if (result == nullptr) {
    return Status(
        StatusCode::kIoError,
        std::string("The server sent no description of the table: ") + mysql_error(source));
  }
  return result;
}

// Turns an SQL NULL into an empty string, so it suits only columns where the two may be treated
// alike. The column default goes to DecodeDefault as the raw pointer instead, because there the
// difference matters.
std::string Text(const char* value) { return value == nullptr ? std::string() : value; }

// Reads an unsigned decimal number, or nothing for SQL NULL, empty text, a sign or a value beyond
// 64 bits.
std::optional<uint64_t> Number(const char* value) {
  if (value == nullptr) return std::nullopt;
  uint64_t number = 0;
  const std::string_view text(value);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check demands that the whole text was used: without it "12a" would be read as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required: std::tolower is undefined for negative values other
  // than EOF, which bytes above 127 become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return Lower(haystack).find(Lower(needle)) != std::string::npos;
}

// Matches the rule words exactly as the server writes them, in upper case. RESTRICT has no line of
// its own and falls through to the last return, as does any unknown or empty text.
ReferentialAction ActionFromRule(std::string_view rule) {
  if (rule == "CASCADE") return ReferentialAction::kCascade;
  if (rule == "SET NULL") return ReferentialAction::kSetNull;
  if (rule == "SET DEFAULT") return ReferentialAction::kSetDefault;
  if (rule == "NO ACTION") return ReferentialAction::kNoAction;
  return ReferentialAction::kRestrict;
}

// The value of a quoted SQL string literal ('O''Brien', 'a\\b'), or nothing when `text` is not
// one whole literal.
std::optional<std::string> Unquote(std::string_view text) {
  // The size check keeps a single quote character from counting as both the opening and the
  // closing quote.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
  std::string value;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      // Inside the literal a quote must be doubled, and the second one may not be the closing
      // quote. In 'O''Brien' the pair becomes one quote and the loop skips its second half; 'a'b'
      // and 'a'' are both refused.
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
          // Any other escaped character stands for itself, which covers the escaped backslash and
          // both kinds of quote.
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
  // The shortest literal accepted is b'', which gives 0. With fewer than three characters the same
  // quote could pass as both the opening and the closing one.
  if (text.size() < 3 || (text[0] != 'b' && text[0] != 'B') || text[1] != '\'' ||
      text.back() != '\'') {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : text.substr(2, text.size() - 3)) {
    if (c != '0' && c != '1') return std::nullopt;
    // Shifts in one bit at a time, highest first: 0101 goes through 0, 1, 2 and 5, so the result
    // is the text "5".
    value = (value << 1) | static_cast<uint64_t>(c - '0');
  }
  return std::to_string(value);
}

// Undoes the server's way of writing a column default. MariaDB writes literals as SQL (quoted
// texts, bare numbers, b'..', the word NULL) and expressions as they are; MySQL writes literals
// bare and marks expression defaults with DEFAULT_GENERATED in EXTRA.
void DecodeDefault(const char* raw, bool mariadb, SourceColumn* column) {
  column->default_kind = SourceDefaultKind::kNone;
  column->default_text.clear();
  if (raw == nullptr) return;
  const std::string_view text(raw);
  // Tested ahead of the server check because both servers write the default of a bit column in
  // this form.
  if (const auto bits = BitLiteralValue(text)) {
    column->default_kind = SourceDefaultKind::kLiteral;
    column->default_text = *bits;
    return;
  }
  // Relies on column->extra, which the caller must have filled in already.
  if (!mariadb) {
    column->default_kind = Contains(column->extra, "DEFAULT_GENERATED")
                               ? SourceDefaultKind::kExpression
                               : SourceDefaultKind::kLiteral;
    column->default_text = std::string(text);
    return;
  }
  // Only the bare word means that there is no default. A text default of the same four letters
  // arrives quoted, so it passes this line and is unquoted below to a literal.
  if (text == "NULL") return;
  if (const auto value = Unquote(text)) {
    column->default_kind = SourceDefaultKind::kLiteral;
    column->default_text = *value;
  } else if (IsPlainNumberText(text)) {
    // What is neither quoted nor a plain number, such as current_timestamp(), is kept word for
    // word as an expression.
    column->default_kind = SourceDefaultKind::kLiteral;
    column->default_text = std::string(text);
  } else {
    column->default_kind = SourceDefaultKind::kExpression;
    column->default_text = std::string(text);
  }
}

// Fills in the table's comment and its AUTO_INCREMENT value, which stays unset when the server
// reports NULL. If no row comes back, both fields keep their initial values and the call still
// succeeds.
Status ReadTable(MYSQL* source, const std::string& where, SourceDescription* description) {
  ASSIGN_OR_RETURN(SourceResult result,
                   Query(source,
                         "SELECT TABLE_COMMENT, AUTO_INCREMENT FROM information_schema.TABLES"
                         " WHERE " +
                             where));
  if (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    description->comment = Text(row[0]);
    description->auto_increment = Number(row[1]);
  }
  return Status::Ok();
}

Status ReadColumns(MYSQL* source, const std::string& where, SourceDescription* description) {
  // MariaDB names itself in its version string. The answer decides how DecodeDefault reads every
  // default of this table.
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
    SourceColumn column;
    column.name = Text(row[0]);
    column.ordinal = static_cast<unsigned int>(Number(row[1]).value_or(0));
    column.column_type = Text(row[2]);
    column.data_type = Lower(Text(row[3]));
    column.nullable = Text(row[4]) == "YES";
    // Must be set before the DecodeDefault call, which looks in it for the mark of an expression
    // default.
    column.extra = Text(row[6]);
    DecodeDefault(row[5], mariadb, &column);
    column.auto_increment = Contains(column.extra, "auto_increment");
    column.invisible = Contains(column.extra, "INVISIBLE");
    // GENERATED alone is not enough, because DEFAULT_GENERATED contains it too and marks an
    // ordinary column with an expression default. The second word tells them apart: "STORED
    // GENERATED" counts as generated, "DEFAULT_GENERATED" does not.
    column.generated = Contains(column.extra, "GENERATED") &&
                       (Contains(column.extra, "VIRTUAL") || Contains(column.extra, "STORED") ||
                        Contains(column.extra, "PERSISTENT"));
    column.on_update_current_timestamp = Contains(column.extra, "on update");
    column.comment = Text(row[7]);
    column.charset = Text(row[8]);
    column.collation = Text(row[9]);
    column.max_chars = Number(row[10]);
    // Precision and scale are NULL for columns that are not numeric; they then stay unset instead
    // of becoming 0.
    if (const auto precision = Number(row[11])) {
      column.precision = static_cast<unsigned int>(*precision);
    }
    if (const auto scale = Number(row[12])) column.scale = static_cast<unsigned int>(*scale);
    column.is_unsigned = Contains(column.column_type, "unsigned");
    description->columns.push_back(std::move(column));
  }
  return Status::Ok();
}

// Builds the keys from rows that each hold one key part. The sort puts the primary key first,
// keeps the rows of one key together and orders its parts by their position in the key.
Status ReadKeys(MYSQL* source, const std::string& where, SourceDescription* description) {
  ASSIGN_OR_RETURN(
      SourceResult result,
      Query(source,
            "SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME, SUB_PART, INDEX_TYPE"
            " FROM information_schema.STATISTICS WHERE " +
                where + " ORDER BY INDEX_NAME = 'PRIMARY' DESC, INDEX_NAME, SEQ_IN_INDEX"));
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const std::string name = Text(row[0]);
    // A change of name starts a new key. Comparing with the last key alone is enough because the
    // query sorts by name; without that order one key would be split into several.
    if (description->keys.empty() || description->keys.back().name != name) {
      SourceKey key;
      key.name = name;
      key.primary = name == "PRIMARY";
      key.unique = Text(row[1]) == "0";
      key.index_type = Text(row[4]);
      description->keys.push_back(std::move(key));
    }
    // The number is the prefix length, unset when the whole column is indexed. A key on (a, b(10))
    // gives two rows, and so the parts a with no length and b with 10.
    description->keys.back().columns.push_back(SourceKeyColumn{Text(row[2]), Number(row[3])});
  }
  return Status::Ok();
}

// Collects the update and delete rules by constraint name first, then reads the column pairs and
// joins the two here. The schema and table literals are passed besides `where` because the view of
// the rules names its schema column CONSTRAINT_SCHEMA, not TABLE_SCHEMA.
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
  // The view also lists the columns of primary and unique keys; these have no referenced table, so
  // the NOT NULL condition drops them.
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
      // A key with no entry among the rules keeps the actions that SourceForeignKey starts with.
      if (auto found = rules.find(name); found != rules.end()) {
        key.on_update = found->second.first;
        key.on_delete = found->second.second;
      }
      description->foreign_keys.push_back(std::move(key));
    }
    // The two lists grow together, so columns[i] refers to referenced_columns[i]. Code that
    // changes one must change the other.
    description->foreign_keys.back().columns.push_back(Text(row[1]));
    description->foreign_keys.back().referenced_columns.push_back(Text(row[4]));
  }
  return Status::Ok();
}

}  // namespace

// Runs the readers one after another on the given connection and stops at the first failure, so a
// caller gets either a full description or an error carrying the table's name.
Result<SourceDescription> ReadSourceDescription(MYSQL* source, std::string_view schema,
                                                std::string_view table) {
  if (source == nullptr) {
    return Status(StatusCode::kInvalidArgument, "There is no source connection to read from.");
  }
  SourceDescription description;
  description.schema = std::string(schema);
  description.table = std::string(table);
  const std::string schema_literal = Literal(source, schema);
  const std::string table_literal = Literal(source, table);
  const std::string where =
      "TABLE_SCHEMA = " + schema_literal + " AND TABLE_NAME = " + table_literal;
  const StatusContext context{description.table, "", -1, -1};
  const auto in_context = [&](Status status) { return status.WithTable(description.table); };
  RETURN_IF_ERROR(in_context(ReadColumns(source, where, &description)));
  // information_schema answers with no rows, not an error, for a table that is absent or hidden
  // from the account. Columns are therefore read first: without this check the remaining queries
  // would succeed as well and an empty description would be returned.
  if (description.columns.empty()) {
    return Status(StatusCode::kNotFound, "The table has no columns the account can see.", context);
  }
  RETURN_IF_ERROR(in_context(ReadTable(source, where, &description)));
  RETURN_IF_ERROR(in_context(ReadKeys(source, where, &description)));
  RETURN_IF_ERROR(
      in_context(ReadForeignKeys(source, where, schema_literal, table_literal, &description)));
  return description;
}

}  // namespace rowvane::convert
