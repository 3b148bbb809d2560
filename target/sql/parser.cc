// Recursive-descent parser for the statements the engine runs: CREATE TABLE, CREATE INDEX,
// ALTER TABLE ... ADD CONSTRAINT and INSERT INTO. One token of lookahead; errors name the byte offset and what was expected.
#include "target/sql/parser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "target/sql/tokenizer.h"
#include "target/sql/utf8.h"

namespace rowvane::target::sql {
namespace {

// Turns the text of one SQL statement into a Statement, or into an error that names the position
// and what was expected. The public functions at the end first reject invalid UTF-8, then build a
// Parser for that one text. Parse picks the statement from its first words, and each parsing
// method starts at the first unread token, held in token_, and leaves token_ just after what it
// consumed. Inserts have two extra paths: ReparseStatement refills an earlier Insert to save
// allocations, and ParsePreparedInsert takes question marks in place of values. Names are not
// looked up and values are not matched to columns here.
constexpr int kMaxTextSize = 255;
constexpr int kMaxBinarySize = 255;
// Precision is checked against 1..28; a decimal type without arguments gets the default of 18
// below.
constexpr int kMaxDecimalPrecision = 28;
constexpr int kDefaultDecimalPrecision = 18;

// How a type word takes its optional parenthesised arguments.
enum class TypeArgs { kNone, kSize, kPrecisionScale };

// One type word and what it stands for. `args` tells ParseType whether an opening parenthesis
// after the word belongs to the type.
struct TypeWord {
  std::string_view word;  // upper case
  ColumnType type;
  TypeArgs args;
};

// Searched from the top by ParseType, with the first match taken. Some words differ from other SQL
// dialects: INTEGER and INT are Long, FLOAT and NUMBER are Double, CHAR is a Text like VARCHAR.
// Two-word forms such as BIT VARYING are handled in ParseType, not here.
constexpr std::array kTypeWords = {
    TypeWord{"BIT", ColumnType::kBoolean, TypeArgs::kNone},
    TypeWord{"YESNO", ColumnType::kBoolean, TypeArgs::kNone},
    TypeWord{"LOGICAL", ColumnType::kBoolean, TypeArgs::kNone},
    TypeWord{"LOGICAL1", ColumnType::kBoolean, TypeArgs::kNone},
    TypeWord{"BOOLEAN", ColumnType::kBoolean, TypeArgs::kNone},
    TypeWord{"BYTE", ColumnType::kByte, TypeArgs::kNone},
    TypeWord{"TINYINT", ColumnType::kByte, TypeArgs::kNone},
    TypeWord{"INTEGER1", ColumnType::kByte, TypeArgs::kNone},
    TypeWord{"SHORT", ColumnType::kInteger, TypeArgs::kNone},
    TypeWord{"SMALLINT", ColumnType::kInteger, TypeArgs::kNone},
    TypeWord{"INTEGER2", ColumnType::kInteger, TypeArgs::kNone},
    TypeWord{"LONG", ColumnType::kLong, TypeArgs::kNone},
    TypeWord{"INT", ColumnType::kLong, TypeArgs::kNone},
    TypeWord{"INTEGER", ColumnType::kLong, TypeArgs::kNone},
    TypeWord{"INTEGER4", ColumnType::kLong, TypeArgs::kNone},
    TypeWord{"SINGLE", ColumnType::kSingle, TypeArgs::kNone},
    TypeWord{"REAL", ColumnType::kSingle, TypeArgs::kNone},
    TypeWord{"FLOAT4", ColumnType::kSingle, TypeArgs::kNone},
    TypeWord{"IEEESINGLE", ColumnType::kSingle, TypeArgs::kNone},
    TypeWord{"DOUBLE", ColumnType::kDouble, TypeArgs::kNone},
    TypeWord{"FLOAT", ColumnType::kDouble, TypeArgs::kNone},
    TypeWord{"FLOAT8", ColumnType::kDouble, TypeArgs::kNone},
    TypeWord{"IEEEDOUBLE", ColumnType::kDouble, TypeArgs::kNone},
    TypeWord{"NUMBER", ColumnType::kDouble, TypeArgs::kNone},
    TypeWord{"CURRENCY", ColumnType::kCurrency, TypeArgs::kNone},
    TypeWord{"MONEY", ColumnType::kCurrency, TypeArgs::kNone},
    TypeWord{"DECIMAL", ColumnType::kNumeric, TypeArgs::kPrecisionScale},
    TypeWord{"DEC", ColumnType::kNumeric, TypeArgs::kPrecisionScale},
    TypeWord{"NUMERIC", ColumnType::kNumeric, TypeArgs::kPrecisionScale},
    TypeWord{"TEXT", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"CHAR", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"VARCHAR", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"STRING", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"ALPHANUMERIC", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"CHARACTER", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"NCHAR", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"NVARCHAR", ColumnType::kText, TypeArgs::kSize},
    TypeWord{"MEMO", ColumnType::kMemo, TypeArgs::kNone},
    TypeWord{"LONGTEXT", ColumnType::kMemo, TypeArgs::kNone},
    TypeWord{"LONGCHAR", ColumnType::kMemo, TypeArgs::kNone},
    TypeWord{"NOTE", ColumnType::kMemo, TypeArgs::kNone},
    TypeWord{"NTEXT", ColumnType::kMemo, TypeArgs::kNone},
    TypeWord{"BINARY", ColumnType::kBinary, TypeArgs::kSize},
    TypeWord{"VARBINARY", ColumnType::kBinary, TypeArgs::kSize},
    TypeWord{"OLEOBJECT", ColumnType::kOle, TypeArgs::kNone},
    TypeWord{"LONGBINARY", ColumnType::kOle, TypeArgs::kNone},
    TypeWord{"GENERAL", ColumnType::kOle, TypeArgs::kNone},
    TypeWord{"IMAGE", ColumnType::kOle, TypeArgs::kNone},
    TypeWord{"DATETIME", ColumnType::kDateTime, TypeArgs::kNone},
    TypeWord{"DATE", ColumnType::kDateTime, TypeArgs::kNone},
    TypeWord{"TIME", ColumnType::kDateTime, TypeArgs::kNone},
    TypeWord{"TIMESTAMP", ColumnType::kDateTime, TypeArgs::kNone},
    TypeWord{"GUID", ColumnType::kGuid, TypeArgs::kNone},
    TypeWord{"UNIQUEIDENTIFIER", ColumnType::kGuid, TypeArgs::kNone},
};

// Holds the tokenizer, the current token and the statement's name for messages. An object serves a
// single statement: it reads forward only, and nothing resets it. The text must outlive it, as the
// tokenizer is built on a view of it.
class Parser {
 public:
  // Reads the first token at once, so that every parsing method can look at token_ without a
  // special case for the start.
  explicit Parser(std::string_view sql) : tokenizer_(sql) { Advance(); }

  // Lets `?` stand for a value, as a prepared statement's text does: it parses as NULL, and its
  // position is added to `parameters`.
  void AllowParameters(std::vector<size_t>* parameters) { parameters_ = parameters; }

  Result<Statement> Parse();
  // Parse for a statement whose last parse is `previous`: an INSERT after an INSERT is parsed
  // into the same Insert, its strings and vectors reused. The result is Parse()'s.
  void ParseInto(Result<Statement>& previous);

 private:
  // Overwrites token_, so whatever is needed from the current token (its position, text or sign)
  // has to be taken before this call.
  void Advance() { token_ = tokenizer_.Next(); }
  bool AtKeyword(std::string_view keyword) const { return IsKeyword(token_, keyword); }
  bool At(TokenKind kind) const { return token_.kind == kind; }

  // A syntax error at the current token; a malformed token reports what it lacks instead.
  Status Expected(std::string_view what) const {
    // For a malformed token the tokenizer's own message says more than the parser's expectation,
    // so it takes the place of `what`.
    return ErrorAt(token_.position, token_.kind == TokenKind::kError ? token_.error : what);
  }
  Status ErrorAt(size_t position, std::string_view what) const {
    std::string message = "Syntax error";
    // The name is empty until Parse knows the statement, and the message then leaves it out. With
    // it, a message reads "Syntax error in INSERT INTO statement at position N: expected a value".
    if (!statement_name_.empty()) {
      message += " in ";
      message += statement_name_;
      message += " statement";
    }
    message += " at position " + std::to_string(position) + ": expected ";
    message += what;
    return Status(StatusCode::kSyntaxError, std::move(message));
  }
  // For SQL that is recognised but not run. The separate status code lets a caller tell it from a
  // misspelt statement.
  Status Unsupported(size_t position, std::string_view what) const {
    return Status(StatusCode::kUnsupported,
                  std::string(what) + " (position " + std::to_string(position) + ")");
  }

  // On a mismatch the token is not consumed, so the error points at it.
  Status ExpectKeyword(std::string_view keyword) {
    if (!AtKeyword(keyword)) return Expected(keyword);
    Advance();
    return Status::Ok();
  }
  Status Expect(TokenKind kind, std::string_view what) {
    if (!At(kind)) return Expected(what);
    Advance();
    return Status::Ok();
  }

  Status ParseName(std::string& name, std::string_view what);
  Status ParseNameList(std::vector<std::string>& names, std::vector<bool>* descending);
  Status ParseSmallInteger(int& value, std::string_view what);
  Status ParseSignedInteger(int64_t& value, std::string_view what);
  Status ParseDefault(std::optional<DefaultSpec>& value);
  Status ParseEnd();

  Result<Statement> ParseCreateTable();
  Status ParseColumn(CreateTable& table);
  Status ParseType(TypeSpec& type);
  Status ParseKeyClause(CreateTable& table, std::string constraint_name, size_t position);
  Status ParseForeignKey(ForeignKeyDef& key);
  Status ParseReferences(ForeignKeyDef& key);
  Result<Statement> ParseAlterTable();
  Status AddPrimaryKey(CreateTable& table, KeyDef key, size_t position);
  Result<Statement> ParseCreateIndex(bool unique);
  Result<Statement> ParseInsert();
  // The INSERT after INSERT INTO, into `insert`, every field of which it sets.
  Status ParseInsertInto(Insert& insert);
  Status ParseLiteral(Literal& literal);

  Tokenizer tokenizer_;
  Token token_;
  // Set as soon as the statement is known, before its parts are parsed, so that their errors carry
  // it. It views string literals, which live as long as the program.
  std::string_view statement_name_;
  std::vector<size_t>* parameters_ = nullptr;  // where each `?` stood, when `?` is allowed
};

Result<Statement> Parser::Parse() {
  const size_t start = token_.position;
  if (AtKeyword("CREATE")) {
    Advance();
    if (AtKeyword("TABLE")) {
      statement_name_ = "CREATE TABLE";
      Advance();
      return ParseCreateTable();
    }
    // Set before INDEX is seen, and cleared again below if the word after CREATE turns out to be
    // something else.
    statement_name_ = "CREATE INDEX";
    bool unique = false;
    if (AtKeyword("UNIQUE")) {
      unique = true;
      Advance();
    }
    if (AtKeyword("INDEX")) {
      Advance();
      return ParseCreateIndex(unique);
    }
    statement_name_ = "";
    // Asked only without UNIQUE: CREATE UNIQUE VIEW is a syntax error that expects INDEX, not an
    // unsupported statement.
    if (!unique && (AtKeyword("VIEW") || AtKeyword("PROCEDURE") || AtKeyword("USER") ||
                    AtKeyword("GROUP"))) {
      return Unsupported(token_.position, "CREATE " + std::string(token_.text) +
                                              " statements are not supported");
    }
    return Expected(unique ? "INDEX" : "TABLE, INDEX or UNIQUE INDEX");
  }
  if (AtKeyword("INSERT")) {
    statement_name_ = "INSERT INTO";
    Advance();
    RETURN_IF_ERROR(ExpectKeyword("INTO"));
    return ParseInsert();
  }
  if (AtKeyword("ALTER")) {
    statement_name_ = "ALTER TABLE";
    Advance();
    RETURN_IF_ERROR(ExpectKeyword("TABLE"));
    return ParseAlterTable();
  }
  // Known statements that are not run get kUnsupported; any other first word falls through to the
  // syntax error.
  for (std::string_view word : {"SELECT", "UPDATE", "DELETE", "DROP", "TRANSFORM",
                                "PARAMETERS", "GRANT", "REVOKE"}) {
    if (AtKeyword(word)) {
      return Unsupported(start, std::string(word) + " statements are not supported");
    }
  }
  return Expected("CREATE, ALTER or INSERT");
}

// Reads a plain or quoted name into `name`. A plain word is accepted without a check for reserved
// words, so callers must test for clause keywords first, as ParseCreateTable does before it reads
// a column.
Status Parser::ParseName(std::string& name, std::string_view what) {
  switch (token_.kind) {
    case TokenKind::kWord:
    case TokenKind::kBacktick:
    case TokenKind::kBracket:
    // In a name's place a double-quoted token is a name; ParseLiteral reads the same token as a
    // string. The position in the statement decides.
    case TokenKind::kDoubleQuoted:
      // Empty quotes, as in [], would otherwise give a table or column without a name.
      if (token_.text.empty()) return ErrorAt(token_.position, "a name that is not empty");
      UnquoteInto(token_, &name);
      Advance();
      return Status::Ok();
    default:
      return Expected(what);
  }
}

// Reads a parenthesised list of one or more names and appends them to `names`; an empty list or a
// trailing comma fails in ParseName. Pass `descending` only where ASC and DESC are allowed, as for
// an index.
Status Parser::ParseNameList(std::vector<std::string>& names, std::vector<bool>* descending) {
  RETURN_IF_ERROR(Expect(TokenKind::kLeftParen, "("));
  while (true) {
    RETURN_IF_ERROR(ParseName(names.emplace_back(), "a column name"));
    if (descending != nullptr) {
      bool desc = false;
      if (AtKeyword("ASC")) {
        Advance();
      } else if (AtKeyword("DESC")) {
        desc = true;
        Advance();
      }
      // One entry for each name, ASC being the default, so `descending` stays parallel to `names`:
      // (a, b DESC) gives false, true.
      descending->push_back(desc);
    }
    if (At(TokenKind::kComma)) {
      Advance();
      continue;
    }
    return Expect(TokenKind::kRightParen, descending != nullptr ? "ASC, DESC, a comma or )"
                                                                : "a comma or )");
  }
}

// Reads an unsigned whole number. A token such as 1.5 or 1e3 is also a number to the tokenizer, so
// each character is checked. On failure `value` may hold the digits read so far.
Status Parser::ParseSmallInteger(int& value, std::string_view what) {
  if (!At(TokenKind::kNumber)) return Expected(what);
  value = 0;
  for (char c : token_.text) {
    if (c < '0' || c > '9') return Expected(what);
    value = value * 10 + (c - '0');
    // Tested after each digit, so the next step multiplies at most 1000000 by 10 and cannot
    // overflow an int. The callers apply their own, narrower ranges.
    if (value > 1000000) return Expected(what);
  }
  Advance();
  return Status::Ok();
}

// Like ParseSmallInteger, with an optional sign, for an AutoNumber's seed and increment.
Status Parser::ParseSignedInteger(int64_t& value, std::string_view what) {
  bool negative = false;
  if (At(TokenKind::kMinus) || At(TokenKind::kPlus)) {
    negative = At(TokenKind::kMinus);
    Advance();
  }
  if (!At(TokenKind::kNumber)) return Expected(what);
  value = 0;
  for (char c : token_.text) {
    if (c < '0' || c > '9') return Expected(what);
    value = value * 10 + (c - '0');
    // The digits are tested before the sign is applied. The bound is 2147483648 itself, which
    // -2147483648 needs.
    if (value > (int64_t{1} << 31)) return Expected(what);  // beyond any Long Integer
  }
  if (negative) value = -value;
  Advance();
  return Status::Ok();
}

// Reads what follows DEFAULT. The literal is not checked against the column here;
// MakeColumnDefault does that once the type is known to its caller.
Status Parser::ParseDefault(std::optional<DefaultSpec>& value) {
  constexpr std::string_view kWhat =
      "a default value: a number, a text, a #date#, TRUE, FALSE, Now() or Date()";
  DefaultSpec spec;
  spec.literal.position = token_.position;
  if (At(TokenKind::kDate)) {
    spec.kind = DefaultSpec::Kind::kDate;
    spec.literal.kind = LiteralKind::kString;
    // The text is passed on as a string; MakeColumnDefault rewrites m/d/yyyy and converts it.
    spec.literal.text = std::string(token_.text);
    Advance();
  } else if (AtKeyword("NOW") || AtKeyword("DATE")) {
    // The keyword is compared before Advance replaces the token. The parentheses are required and
    // must be empty.
    spec.kind = AtKeyword("NOW") ? DefaultSpec::Kind::kNow : DefaultSpec::Kind::kToday;
    Advance();
    RETURN_IF_ERROR(Expect(TokenKind::kLeftParen, "("));
    RETURN_IF_ERROR(Expect(TokenKind::kRightParen, ")"));
  } else if (AtKeyword("YES") || AtKeyword("NO")) {
    spec.literal.kind = LiteralKind::kNumber;  // Access's yes/no constants are -1 and 0
    spec.literal.text = AtKeyword("YES") ? "-1" : "0";
    Advance();
  } else if (AtKeyword("NULL")) {
    Advance();
    value.reset();
    return Status::Ok();
  } else if (At(TokenKind::kString) || At(TokenKind::kDoubleQuoted) || At(TokenKind::kNumber) ||
             At(TokenKind::kPlus) || At(TokenKind::kMinus) || AtKeyword("TRUE") || AtKeyword("FALSE")) {
    RETURN_IF_ERROR(ParseLiteral(spec.literal));
  } else {
    return Expected(kWhat);
  }
  value = std::move(spec);
  return Status::Ok();
}

// One semicolon may close the statement. Anything after it, a second statement included, is an
// error.
Status Parser::ParseEnd() {
  if (At(TokenKind::kSemicolon)) Advance();
  if (!At(TokenKind::kEnd)) return Expected("the end of the statement");
  return Status::Ok();
}

Result<Statement> Parser::ParseCreateTable() {
  CreateTable table;
  RETURN_IF_ERROR(ParseName(table.table, "a table name"));
  RETURN_IF_ERROR(Expect(TokenKind::kLeftParen, "("));
  while (true) {
    // Taken before CONSTRAINT is consumed, so that a second primary key is reported at the start
    // of its clause.
    const size_t position = token_.position;
    // Clause keywords are tested before ParseColumn, which would take them as column names.
    if (AtKeyword("CONSTRAINT")) {
      Advance();
      std::string name;
      RETURN_IF_ERROR(ParseName(name, "a constraint name"));
      RETURN_IF_ERROR(ParseKeyClause(table, std::move(name), position));
    } else if (AtKeyword("PRIMARY") || AtKeyword("UNIQUE") || AtKeyword("FOREIGN")) {
      RETURN_IF_ERROR(ParseKeyClause(table, "", position));
    } else if (AtKeyword("CHECK")) {
      return Unsupported(position, std::string(token_.text) + " constraints are not supported");
    } else {
      RETURN_IF_ERROR(ParseColumn(table));
    }
    if (At(TokenKind::kComma)) {
      Advance();
      continue;
    }
    RETURN_IF_ERROR(Expect(TokenKind::kRightParen, "a comma or )"));
    break;
  }
  // A list made of key clauses alone gets through the loop. The test stands after it because key
  // clauses may come before the columns they name.
  if (table.columns.empty()) return ErrorAt(token_.position, "at least one column definition");
  RETURN_IF_ERROR(ParseEnd());
  return Statement(std::move(table));
}

// Reads one column and adds it to `table`. Constraints written on the column go straight into the
// table's key lists, in the same form as separate key clauses, so later code needs to handle only
// one form.
Status Parser::ParseColumn(CreateTable& table) {
  ColumnDef column;
  column.position = token_.position;
  RETURN_IF_ERROR(ParseName(column.name, "a column definition or key clause"));
  if (AtKeyword("COUNTER") || AtKeyword("AUTOINCREMENT")) {
    // An AutoNumber: a Long Integer the engine numbers, from seed by increment.
    Advance();
    column.type = TypeSpec{};
    column.type.type = ColumnType::kLong;
    AutoNumberSpec autonumber;
    // Seed and increment are given together or not at all: COUNTER(10, 5) sets both, COUNTER alone
    // keeps the defaults of AutoNumberSpec, and COUNTER(10) fails at the missing comma.
    if (At(TokenKind::kLeftParen)) {
      Advance();
      RETURN_IF_ERROR(ParseSignedInteger(autonumber.seed, "a seed"));
      RETURN_IF_ERROR(Expect(TokenKind::kComma, "a comma and an increment"));
      RETURN_IF_ERROR(ParseSignedInteger(autonumber.increment, "an increment"));
      RETURN_IF_ERROR(Expect(TokenKind::kRightParen, ")"));
    }
    column.autonumber = autonumber;
  } else {
    RETURN_IF_ERROR(ParseType(column.type));
  }
  // Attributes Jet allows after the type, in any order: WITH COMP[RESSION] (Text and Memo
  // compression, which the engine applies anyway), NOT NULL / NULL, and a one-column
  // PRIMARY KEY, UNIQUE or REFERENCES constraint, optionally named.
  while (true) {
    const size_t position = token_.position;
    // An attribute may be repeated, and the last one counts: NOT NULL NULL leaves the column
    // nullable.
    if (AtKeyword("NOT")) {
      Advance();
      RETURN_IF_ERROR(ExpectKeyword("NULL"));
      column.not_null = true;
    } else if (AtKeyword("NULL")) {
      Advance();
      column.not_null = false;
    } else if (AtKeyword("WITH")) {
      Advance();
      // The word is checked and then dropped; nothing about compression is recorded.
      if (!AtKeyword("COMPRESSION") && !AtKeyword("COMP")) return Expected("COMPRESSION");
      Advance();
    } else if (AtKeyword("CONSTRAINT") || AtKeyword("PRIMARY") || AtKeyword("UNIQUE") ||
               AtKeyword("REFERENCES")) {
      std::string constraint_name;
      if (AtKeyword("CONSTRAINT")) {
        Advance();
        RETURN_IF_ERROR(ParseName(constraint_name, "a constraint name"));
      }
      // The column's name is copied, not moved, because the column itself still needs it. Each
      // pass through the loop builds a new key, so one column may have several constraints.
      KeyDef key{std::move(constraint_name), {column.name}};
      if (AtKeyword("PRIMARY")) {
        Advance();
        RETURN_IF_ERROR(ExpectKeyword("KEY"));
        // `position` is where the attribute began, CONSTRAINT included, and is used if the table
        // already has a primary key.
        RETURN_IF_ERROR(AddPrimaryKey(table, std::move(key), position));
      } else if (AtKeyword("UNIQUE")) {
        Advance();
        table.unique_keys.push_back(std::move(key));
      } else if (AtKeyword("REFERENCES")) {
        ForeignKeyDef foreign;
        foreign.name = std::move(key.name);
        foreign.columns = std::move(key.columns);
        RETURN_IF_ERROR(ParseReferences(foreign));
        table.foreign_keys.push_back(std::move(foreign));
      } else {
        return Expected("PRIMARY KEY, UNIQUE or REFERENCES");
      }
    } else if (AtKeyword("DEFAULT")) {
      Advance();
      RETURN_IF_ERROR(ParseDefault(column.default_value));
    } else {
      // The first token that is no attribute ends the column. ParseCreateTable then demands a
      // comma or a closing parenthesis, so an unknown word is reported there.
      break;
    }
  }
  table.columns.push_back(std::move(column));
  return Status::Ok();
}

// Reads a type with its optional arguments. `type` is reset first, so a size or scale that is not
// written keeps TypeSpec's default.
Status Parser::ParseType(TypeSpec& type) {
  if (AtKeyword("COUNTER") || AtKeyword("AUTOINCREMENT")) {
    return Unsupported(token_.position, "AutoNumber columns (COUNTER) are not supported");
  }
  if (AtKeyword("NATIONAL")) {
    Advance();
    // The word after NATIONAL is left as the current token, so that the table lookup below finds
    // it. Other types after NATIONAL are refused.
    if (!AtKeyword("CHAR") && !AtKeyword("CHARACTER")) return Expected("CHAR or CHARACTER");
  }
  const TypeWord* found = nullptr;
  if (At(TokenKind::kWord)) {
    for (const TypeWord& word : kTypeWords) {
      if (IsKeyword(token_, word.word)) {
        found = &word;
        break;
      }
    }
  }
  if (found == nullptr) return Expected("a column type");
  type = TypeSpec{};
  type.type = found->type;
  if (type.type == ColumnType::kNumeric) type.precision = kDefaultDecimalPrecision;
  const TypeArgs args = found->args;
  // These must be worked out before Advance, since they look at the type word itself. The column
  // type would not do: CHAR and TEXT are both kText, but only CHAR may be followed by VARYING.
  const bool is_bit = IsKeyword(token_, "BIT");
  const bool is_character = IsKeyword(token_, "CHARACTER") || IsKeyword(token_, "CHAR");
  const bool is_binary = IsKeyword(token_, "BINARY");
  Advance();
  // Two-word forms: CHARACTER VARYING, BINARY VARYING, BIT VARYING (a binary, not a yes/no),
  // NATIONAL CHAR[ACTER] VARYING included.
  TypeArgs effective_args = args;
  if (AtKeyword("VARYING") && (is_bit || is_character || is_binary)) {
    Advance();
    // BIT VARYING(16) is a Binary of size 16, while BIT alone is a yes/no without arguments. The
    // other VARYING forms keep the type and arguments of their first word.
    if (is_bit) {
      type.type = ColumnType::kBinary;
      effective_args = TypeArgs::kSize;
    }
  }
  // A parenthesis after a type without arguments stays unread: LONG(5) ends the type at LONG, and
  // ParseCreateTable reports the parenthesis where it expects a comma.
  if (!At(TokenKind::kLeftParen) || effective_args == TypeArgs::kNone) return Status::Ok();
  Advance();
  const size_t position = token_.position;
  if (effective_args == TypeArgs::kSize) {
    RETURN_IF_ERROR(ParseSmallInteger(type.size, "a size"));
    const int max = type.type == ColumnType::kText ? kMaxTextSize : kMaxBinarySize;
    // The position was taken before the number was consumed, so the message points at the size.
    // Zero is refused because a stored size of 0 stands for the default of 255.
    if (type.size < 1 || type.size > max) {
      return Status(StatusCode::kLimitExceeded,
                    "The size " + std::to_string(type.size) + " at position " +
                        std::to_string(position) + " is outside 1 to " + std::to_string(max));
    }
  } else {
    RETURN_IF_ERROR(ParseSmallInteger(type.precision, "a precision"));
    if (type.precision < 1 || type.precision > kMaxDecimalPrecision) {
      return Status(StatusCode::kLimitExceeded,
                    "The decimal precision " + std::to_string(type.precision) + " at position " +
                        std::to_string(position) + " is outside 1 to " +
                        std::to_string(kMaxDecimalPrecision));
    }
    // The scale is optional: DECIMAL(10) keeps TypeSpec's default scale.
    if (At(TokenKind::kComma)) {
      Advance();
      const size_t scale_position = token_.position;
      RETURN_IF_ERROR(ParseSmallInteger(type.scale, "a scale"));
      // Equal values are allowed: DECIMAL(5,5) has five decimals and no integer digits.
      // DECIMAL(5,7) fails here.
      if (type.scale > type.precision) {
        return Status(StatusCode::kLimitExceeded,
                      "The decimal scale " + std::to_string(type.scale) + " at position " +
                          std::to_string(scale_position) + " is larger than the precision " +
                          std::to_string(type.precision));
      }
    }
  }
  return Expect(TokenKind::kRightParen, ")");
}

// Parses a table-level key clause from its keyword on, the optional CONSTRAINT and name having
// been read by the caller. `position` is the start of the whole clause.
Status Parser::ParseKeyClause(CreateTable& table, std::string constraint_name, size_t position) {
  KeyDef key;
  key.name = std::move(constraint_name);
  if (AtKeyword("PRIMARY")) {
    Advance();
    RETURN_IF_ERROR(ExpectKeyword("KEY"));
    RETURN_IF_ERROR(ParseNameList(key.columns, nullptr));
    return AddPrimaryKey(table, std::move(key), position);
  }
  if (AtKeyword("UNIQUE")) {
    Advance();
    RETURN_IF_ERROR(ParseNameList(key.columns, nullptr));
    table.unique_keys.push_back(std::move(key));
    return Status::Ok();
  }
  if (AtKeyword("FOREIGN")) {
    ForeignKeyDef foreign;
    foreign.name = std::move(key.name);
    // FOREIGN is still the current token; ParseForeignKey consumes it itself.
    RETURN_IF_ERROR(ParseForeignKey(foreign));
    table.foreign_keys.push_back(std::move(foreign));
    return Status::Ok();
  }
  // Reached by a named CHECK; ParseCreateTable catches one without a name.
  if (AtKeyword("CHECK")) {
    return Unsupported(token_.position, std::string(token_.text) + " constraints are not supported");
  }
  return Expected("PRIMARY KEY, UNIQUE or FOREIGN KEY");
}

// Shared by CREATE TABLE and ALTER TABLE. The numbers of columns on the two sides are not compared
// here.
Status Parser::ParseForeignKey(ForeignKeyDef& key) {
  RETURN_IF_ERROR(ExpectKeyword("FOREIGN"));
  RETURN_IF_ERROR(ExpectKeyword("KEY"));
  RETURN_IF_ERROR(ParseNameList(key.columns, nullptr));
  return ParseReferences(key);
}

// REFERENCES table [(columns)] followed by at most one ON UPDATE and one ON DELETE rule, in
// either order. NO ACTION is accepted as the absence of a rule.
Status Parser::ParseReferences(ForeignKeyDef& key) {
  RETURN_IF_ERROR(ExpectKeyword("REFERENCES"));
  RETURN_IF_ERROR(ParseName(key.referenced_table, "the referenced table's name"));
  // Without a list referenced_columns stays empty, which records that the statement named none.
  if (At(TokenKind::kLeftParen)) RETURN_IF_ERROR(ParseNameList(key.referenced_columns, nullptr));
  bool seen_update = false;
  bool seen_delete = false;
  while (AtKeyword("ON")) {
    const size_t position = token_.position;
    Advance();
    bool update = false;
    if (AtKeyword("UPDATE")) {
      update = true;
    } else if (!AtKeyword("DELETE")) {
      return Expected("UPDATE or DELETE");
    }
    // ON DELETE CASCADE ON DELETE SET NULL is reported at the second ON, whose position was saved
    // above. Without this test the later rule would silently replace the first.
    if (update ? seen_update : seen_delete) {
      return ErrorAt(position, update ? "one ON UPDATE rule only" : "one ON DELETE rule only");
    }
    (update ? seen_update : seen_delete) = true;
    Advance();
    ReferenceAction action = ReferenceAction::kNone;
    if (AtKeyword("CASCADE")) {
      action = ReferenceAction::kCascade;
      Advance();
    } else if (AtKeyword("SET")) {
      Advance();
      RETURN_IF_ERROR(ExpectKeyword("NULL"));
      action = ReferenceAction::kSetNull;
    } else if (AtKeyword("NO")) {
      Advance();
      RETURN_IF_ERROR(ExpectKeyword("ACTION"));
    } else if (AtKeyword("RESTRICT")) {
      return Unsupported(token_.position, std::string(token_.text) + " rules are not supported");
    } else {
      return Expected("CASCADE, SET NULL or NO ACTION");
    }
    (update ? key.on_update : key.on_delete) = action;
  }
  return Status::Ok();
}

// Handles the single form ADD CONSTRAINT name followed by a key. Other known forms are told apart
// only to give a fitting error.
Result<Statement> Parser::ParseAlterTable() {
  AlterTable alter;
  RETURN_IF_ERROR(ParseName(alter.table, "a table name"));
  if (AtKeyword("DROP") || AtKeyword("ALTER") || AtKeyword("COLUMN")) {
    return Unsupported(token_.position, "ALTER TABLE ... " + std::string(token_.text) +
                                            " is not supported");
  }
  RETURN_IF_ERROR(ExpectKeyword("ADD"));
  if (!AtKeyword("CONSTRAINT")) {
    // Must come before the test for a plain word below, because PRIMARY is a word too and would be
    // reported as an unsupported ADD COLUMN.
    if (AtKeyword("PRIMARY") || AtKeyword("UNIQUE") || AtKeyword("FOREIGN")) {
      return Expected("CONSTRAINT and the constraint's name");
    }
    // A name of any quoting after ADD can only begin a column, which Access allows without the
    // word COLUMN.
    if (AtKeyword("COLUMN") || At(TokenKind::kWord) || At(TokenKind::kBacktick) ||
        At(TokenKind::kBracket) || At(TokenKind::kDoubleQuoted)) {
      return Unsupported(token_.position, "ALTER TABLE ... ADD COLUMN is not supported");
    }
    return Expected("CONSTRAINT");
  }
  Advance();
  std::string name;
  RETURN_IF_ERROR(ParseName(name, "a constraint name"));
  if (AtKeyword("PRIMARY")) {
    Advance();
    RETURN_IF_ERROR(ExpectKeyword("KEY"));
    alter.kind = AlterTable::Kind::kPrimaryKey;
    // The kind tells a reader of the statement whether `key` or `foreign_key` was filled.
    alter.key.name = std::move(name);
    RETURN_IF_ERROR(ParseNameList(alter.key.columns, nullptr));
  } else if (AtKeyword("UNIQUE")) {
    Advance();
    alter.kind = AlterTable::Kind::kUnique;
    alter.key.name = std::move(name);
    RETURN_IF_ERROR(ParseNameList(alter.key.columns, nullptr));
  } else if (AtKeyword("FOREIGN")) {
    alter.kind = AlterTable::Kind::kForeignKey;
    alter.foreign_key.name = std::move(name);
    RETURN_IF_ERROR(ParseForeignKey(alter.foreign_key));
  } else if (AtKeyword("CHECK")) {
    return Unsupported(token_.position, "CHECK constraints are not supported");
  } else {
    return Expected("PRIMARY KEY, UNIQUE or FOREIGN KEY");
  }
  RETURN_IF_ERROR(ParseEnd());
  return Statement(std::move(alter));
}

// The one place that sets the primary key, so that a column's PRIMARY KEY and a separate clause
// together are caught as well as two of the same form.
Status Parser::AddPrimaryKey(CreateTable& table, KeyDef key, size_t position) {
  if (table.primary_key.has_value()) return ErrorAt(position, "only one primary key per table");
  table.primary_key = std::move(key);
  return Status::Ok();
}

Result<Statement> Parser::ParseCreateIndex(bool unique) {
  CreateIndex index;
  index.unique = unique;
  RETURN_IF_ERROR(ParseName(index.index, "an index name"));
  RETURN_IF_ERROR(ExpectKeyword("ON"));
  RETURN_IF_ERROR(ParseName(index.table, "a table name"));
  RETURN_IF_ERROR(ParseNameList(index.columns, &index.descending));
  if (AtKeyword("WITH")) {
    Advance();
    // The position of the word after WITH, which is the part an unsupported option is reported at.
    const size_t position = token_.position;
    if (AtKeyword("PRIMARY")) {
      Advance();
      index.primary = true;
      index.unique = true;  // a primary index is unique by definition
    } else if (AtKeyword("DISALLOW") || AtKeyword("IGNORE")) {
      return Unsupported(position, "WITH " + std::string(token_.text) +
                                       " NULL indexes are not supported");
    } else {
      return Expected("PRIMARY");
    }
  }
  RETURN_IF_ERROR(ParseEnd());
  return Statement(std::move(index));
}

Result<Statement> Parser::ParseInsert() {
  Insert insert;
  RETURN_IF_ERROR(ParseInsertInto(insert));
  return Statement(std::move(insert));
}

// Fills an Insert that may still hold the previous statement. On failure it is left partly
// overwritten, so the caller must discard it.
Status Parser::ParseInsertInto(Insert& insert) {
  RETURN_IF_ERROR(ParseName(insert.table, "a table name"));
  if (At(TokenKind::kLeftParen)) {
    // ParseNameList appends, so it gets a fresh vector; given the old list, it would add the new
    // names behind the old ones.
    std::vector<std::string> columns;
    RETURN_IF_ERROR(ParseNameList(columns, nullptr));
    insert.columns = std::move(columns);
  } else {
    // Clears the list a previous statement may have left, which would otherwise be taken for this
    // one's.
    insert.columns.reset();
  }
  if (AtKeyword("SELECT")) {
    return Unsupported(token_.position, "INSERT INTO ... SELECT statements are not supported");
  }
  RETURN_IF_ERROR(ExpectKeyword("VALUES"));
  RETURN_IF_ERROR(Expect(TokenKind::kLeftParen, "("));
  // Only an Insert without values needs the room; a reused one already has its slots. With a
  // column list its length is the expected count, otherwise 8 is a first guess.
  if (insert.values.empty()) insert.values.reserve(insert.columns ? insert.columns->size() : 8);
  size_t count = 0;
  while (true) {
    // Existing slots are overwritten and new ones added only beyond them. After a row of five
    // values a row of three fills slots 0 to 2, and the resize below drops the other two.
    if (count == insert.values.size()) insert.values.emplace_back();
    RETURN_IF_ERROR(ParseLiteral(insert.values[count++]));
    if (At(TokenKind::kComma)) {
      Advance();
      continue;
    }
    RETURN_IF_ERROR(Expect(TokenKind::kRightParen, "a comma or )"));
    break;
  }
  insert.values.resize(count);
  return ParseEnd();
}

// Takes the short path only if the last result is an Insert and this statement begins with INSERT.
// In every other case `previous` is replaced by a full parse, and a later INSERT can reuse that
// result again.
void Parser::ParseInto(Result<Statement>& previous) {
  Insert* insert = previous.ok() ? std::get_if<Insert>(&previous.value()) : nullptr;
  if (insert == nullptr || !AtKeyword("INSERT")) {
    previous = Parse();
    return;
  }
  // The short path skips Parse, so the name for error messages has to be set here.
  statement_name_ = "INSERT INTO";
  Advance();
  Status status = ExpectKeyword("INTO");
  if (status.ok()) status = ParseInsertInto(*insert);
  // `insert` points into `previous`, so the half-filled statement goes away with this assignment
  // and the pointer must not be used after it. The next statement then gets a full parse.
  if (!status.ok()) previous = std::move(status);
}

// `c` must be a hex digit; anything that is not 0-9 or a-f is computed as if it were A-F.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads one value into `literal`, which may hold an earlier one: each branch that succeeds sets
// both kind and text. Numbers stay text, so range and type are left to ConvertLiteral.
Status Parser::ParseLiteral(Literal& literal) {
  literal.position = token_.position;
  switch (token_.kind) {
    case TokenKind::kString:
    case TokenKind::kDoubleQuoted:  // Jet reads a double-quoted value as a string
      literal.kind = LiteralKind::kString;
      UnquoteInto(token_, &literal.text);
      break;
    case TokenKind::kNumber:
      literal.kind = LiteralKind::kNumber;
      literal.text.assign(token_.text);
      break;
    case TokenKind::kPlus:
    case TokenKind::kMinus: {
      // The sign is saved before Advance replaces the token, then put before the digits: "-" and
      // "1.5" give "-1.5". The literal's position stays that of the sign.
      const char sign = token_.text[0];
      Advance();
      if (!At(TokenKind::kNumber)) return Expected("a number after the sign");
      literal.kind = LiteralKind::kNumber;
      literal.text.clear();
      literal.text.reserve(token_.text.size() + 1);
      literal.text.push_back(sign);
      literal.text += token_.text;
      break;
    }
    case TokenKind::kBinary:
      literal.kind = LiteralKind::kBinary;
      // Two digits make one byte: 4A6F gives 4 * 16 + 10 = 74 and 6 * 16 + 15 = 111. The string
      // holds raw bytes, not text, and may contain zeros.
      literal.text.resize(token_.text.size() / 2);
      for (size_t i = 0; i < literal.text.size(); ++i) {
        literal.text[i] = static_cast<char>(HexValue(token_.text[2 * i]) * 16 +
                                            HexValue(token_.text[2 * i + 1]));
      }
      break;
    default:
      if (AtKeyword("NULL")) {
        literal.kind = LiteralKind::kNull;
        literal.text.clear();
      } else if (AtKeyword("TRUE") || AtKeyword("FALSE")) {
        // Access's yes/no constants are the numbers -1 and 0.
        literal.kind = LiteralKind::kNumber;
        literal.text = AtKeyword("TRUE") ? "-1" : "0";
      } else if (parameters_ != nullptr && At(TokenKind::kOther) && token_.text == "?") {
        literal.kind = LiteralKind::kNull;
        literal.text.clear();
        parameters_->push_back(token_.position);
      } else {
        return Expected("a value");
      }
      break;
  }
  Advance();
  return Status::Ok();
}

// `position` is the offset that FindInvalidUtf8 returned. The check runs before tokenizing, so the
// message names no statement.
Status InvalidUtf8(size_t position) {
  return Status(StatusCode::kSyntaxError, "Syntax error at position " + std::to_string(position) +
                                              ": the statement is not valid UTF-8");
}

}  // namespace

// Gives in `previous` what ParseStatement would return for `sql`. Calling it with the same object
// for statement after statement is what makes the reuse work.
void ReparseStatement(std::string_view sql, Result<Statement>& previous) {
  if (const size_t bad = FindInvalidUtf8(sql); bad != std::string_view::npos) {
    // Parsing again from the start repeats the check and yields its error, so the message is
    // formed in one place.
    previous = ParseStatement(sql);
    return;
  }
  Parser(sql).ParseInto(previous);
}

Result<Statement> ParseStatement(std::string_view sql) {
  if (const size_t bad = FindInvalidUtf8(sql); bad != std::string_view::npos) {
    return InvalidUtf8(bad);
  }
  return Parser(sql).Parse();
}

Result<Insert> ParsePreparedInsert(std::string_view sql) {
  if (const size_t bad = FindInvalidUtf8(sql); bad != std::string_view::npos) {
    return InvalidUtf8(bad);
  }
  std::vector<size_t> parameters;
  // The parser has already read its first token when AllowParameters is called. That does no harm,
  // since question marks are looked at only in ParseLiteral.
  Parser parser(sql);
  parser.AllowParameters(&parameters);
  Result<Statement> parsed = parser.Parse();
  if (!parsed.ok()) return parsed.status();
  Insert* insert = std::get_if<Insert>(&parsed.value());
  if (insert == nullptr) {
    return Status(StatusCode::kUnsupported, "Only an INSERT statement can be prepared.");
  }
  // Values and `?` come in the same order; the first value not at the next `?` is not one.
  for (size_t k = 0; k < insert->values.size(); ++k) {
    // Positions are compared because a written NULL has the same kind as a parameter. In VALUES
    // (?, 5, ?) value 1 is not at parameters[1], so the 5 is reported; in VALUES (?, NULL) the
    // list has run out.
    if (k >= parameters.size() || insert->values[k].position != parameters[k]) {
      return Status(StatusCode::kUnsupported,
                    "A prepared INSERT takes a parameter (?) for every value; the value at "
                    "position " + std::to_string(insert->values[k].position) + " is not one.");
    }
  }
  // `insert` points into `parsed`, a local, so its contents are moved out before that is
  // destroyed.
  return std::move(*insert);
}

}  // namespace rowvane::target::sql
