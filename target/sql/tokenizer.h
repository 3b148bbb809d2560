// Splits Access SQL text into tokens, one at a time, without copying the text.
// Token texts are views into the statement; the caller keeps the statement alive.
#ifndef ROWVANE_TARGET_SQL_TOKENIZER_H_
#define ROWVANE_TARGET_SQL_TOKENIZER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rowvane::target::sql {

enum class TokenKind {
  kEnd,           // past the last token
  kError,         // malformed token; `error` says what is wrong
  kWord,          // bare identifier or keyword: letter or _ or a non-ASCII byte, then also digits
  kBacktick,      // `name`
  kBracket,       // [name]
  kDoubleQuoted,  // "name" (a name in key clauses, a string among values)
  kString,        // 'text'
  kNumber,        // digits [. digits] [e [sign] digits], or . digits ...; no sign
  kBinary,        // 0x followed by an even number of hex digits (possibly none)
  kLeftParen,
  kRightParen,
  kComma,
  kSemicolon,
  kPlus,
  kMinus,
  kOther,         // any other single character
  kDate,          // #...#: a date literal, on one line
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t position = 0;  // byte offset of the token's first character
  // kBacktick, kBracket, kDoubleQuoted, kString: the text between the delimiters, with doubled
  // delimiters still doubled (see Unquote). kBinary: the hex digits. kDate: the text between the
  // # signs. Others: the token as written.
  std::string_view text;
  bool has_doubled = false;  // delimited token whose text contains a doubled closing delimiter
  const char* error = nullptr;  // kError only: what is wrong, e.g. "unterminated string"
};

// Reads tokens from `sql` in order. Linear in the statement size; never allocates.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view sql) : sql_(sql) {}

  Token Next();
  size_t size() const { return sql_.size(); }

 private:
  Token Delimited(TokenKind kind, char close);
  Token Number();
  Token Binary();

  std::string_view sql_;
  size_t pos_ = 0;
};

// The text of a delimited token with each doubled closing delimiter made single.
std::string Unquote(const Token& token);
// Unquote into `out` (replaced), reusing its room.
void UnquoteInto(const Token& token, std::string* out);

// True when a kWord token is `keyword` (given in upper case), compared ASCII-case-insensitively.
bool IsKeyword(const Token& token, std::string_view keyword);

}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_TOKENIZER_H_
