// Access SQL tokenizer: whitespace, names in three delimiter styles, strings, numbers, 0x binaries.
#include "target/sql/tokenizer.h"

#include <cstring>

namespace rowvane::target::sql {
namespace {

// Turns SQL text into tokens on demand: each Next() call skips whitespace, looks at the first byte
// of what remains and either builds the token itself or hands over to Delimited, Number or Binary.
// They share pos_, which each path moves past the token it returns, so a new path must do the same
// or the caller would get the same token again. Malformed input comes back as a kError token whose
// error is a phrase for what was expected. Token texts keep doubled delimiters until Unquote or
// UnquoteInto undoes them, and IsKeyword tests bare words.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Bytes from 0x80 up count as letters, so a multi-byte UTF-8 character stays inside one word. The
// cast is needed because char may be signed, which would make those bytes negative.
bool IsWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

// The pairs must match those Next() passes to Delimited; the default serves kString.
char CloseDelimiter(TokenKind kind) {
  switch (kind) {
    case TokenKind::kBacktick: return '`';
    case TokenKind::kBracket: return ']';
    case TokenKind::kDoubleQuoted: return '"';
    default: return '\'';
  }
}

}  // namespace

Token Tokenizer::Next() {
  while (pos_ < sql_.size() && IsSpace(sql_[pos_])) ++pos_;
  Token token;
  token.position = pos_;
  if (pos_ >= sql_.size()) return token;
  const char c = sql_[pos_];
  switch (c) {
    case '`': return Delimited(TokenKind::kBacktick, '`');
    case '[': return Delimited(TokenKind::kBracket, ']');
    case '"': return Delimited(TokenKind::kDoubleQuoted, '"');
    case '\'': return Delimited(TokenKind::kString, '\'');
    case '(': token.kind = TokenKind::kLeftParen; break;
    case ')': token.kind = TokenKind::kRightParen; break;
    case ',': token.kind = TokenKind::kComma; break;
    case ';': token.kind = TokenKind::kSemicolon; break;
    case '+': token.kind = TokenKind::kPlus; break;
    case '-': token.kind = TokenKind::kMinus; break;
    case '#': {
      // A date literal: everything up to the next #, on one line.
      size_t end = pos_ + 1;
      while (end < sql_.size() && sql_[end] != '#' && sql_[end] != '\n') ++end;
      // The scan stopped at a newline or at the end of the text. Moving pos_ to the end makes the
      // following call return kEnd.
      if (end >= sql_.size() || sql_[end] != '#') {
        token.kind = TokenKind::kError;
        token.error = "a closing # for this date";
        pos_ = sql_.size();
        return token;
      }
      token.kind = TokenKind::kDate;
      token.text = sql_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return token;
    }
    default:
      // Must come before the number test, which would otherwise take the leading 0 as a number.
      if (c == '0' && pos_ + 1 < sql_.size() && (sql_[pos_ + 1] == 'x' || sql_[pos_ + 1] == 'X')) {
        return Binary();
      }
      // A point starts a number only when a digit follows: .5 is one number, while a lone point
      // becomes kOther.
      if (IsDigit(c) || (c == '.' && pos_ + 1 < sql_.size() && IsDigit(sql_[pos_ + 1]))) {
        return Number();
      }
      if (IsWordStart(c)) {
        size_t end = pos_ + 1;
        while (end < sql_.size() && IsWordChar(sql_[end])) ++end;
        token.kind = TokenKind::kWord;
        token.text = sql_.substr(pos_, end - pos_);
        pos_ = end;
        return token;
      }
      token.kind = TokenKind::kOther;
      break;
  }
  token.text = sql_.substr(pos_, 1);
  ++pos_;
  return token;
}

// Jumps from one closing delimiter to the next with memchr. In 'it''s' the first hit is followed
// by a second quote, so both are skipped and the text is it''s with has_doubled set.
Token Tokenizer::Delimited(TokenKind kind, char close) {
  Token token;
  token.kind = kind;
  token.position = pos_;
  const size_t start = pos_ + 1;
  size_t i = start;
  while (true) {
    const void* found = std::memchr(sql_.data() + i, close, sql_.size() - i);
    if (found == nullptr) {
      token.kind = TokenKind::kError;
      token.error = kind == TokenKind::kString ? "a closing quote for this string"
                                               : "a closing delimiter for this name";
      pos_ = sql_.size();
      return token;
    }
    i = static_cast<size_t>(static_cast<const char*>(found) - sql_.data());
    if (i + 1 < sql_.size() && sql_[i + 1] == close) {
      token.has_doubled = true;
      i += 2;
      continue;
    }
    break;
  }
  token.text = sql_.substr(start, i - start);
  pos_ = i + 1;
  return token;
}

Token Tokenizer::Number() {
  Token token;
  token.kind = TokenKind::kNumber;
  token.position = pos_;
  size_t i = pos_;
  while (i < sql_.size() && IsDigit(sql_[i])) ++i;
  if (i < sql_.size() && sql_[i] == '.') {
    ++i;
    while (i < sql_.size() && IsDigit(sql_[i])) ++i;
  }
  if (i < sql_.size() && (sql_[i] == 'e' || sql_[i] == 'E')) {
    size_t k = i + 1;
    if (k < sql_.size() && (sql_[k] == '+' || sql_[k] == '-')) ++k;
    // The exponent is accepted only with a digit: 1e+5 is a number, 1e+ is an error.
    if (k < sql_.size() && IsDigit(sql_[k])) {
      while (k < sql_.size() && IsDigit(sql_[k])) ++k;
      i = k;
    } else {
      token.kind = TokenKind::kError;
      token.error = "digits after the exponent of this number";
    }
  }
  // A number must not run into a word or a second point, so 12abc and 1.2.3 are errors, each
  // consumed whole below.
  if (token.kind != TokenKind::kError && i < sql_.size() && (IsWordChar(sql_[i]) || sql_[i] == '.')) {
    token.kind = TokenKind::kError;
    token.error = "a well-formed number";
  }
  if (token.kind == TokenKind::kError) {
    while (i < sql_.size() && (IsWordChar(sql_[i]) || sql_[i] == '.')) ++i;
  }
  token.text = sql_.substr(pos_, i - pos_);
  pos_ = i;
  return token;
}

Token Tokenizer::Binary() {
  Token token;
  token.kind = TokenKind::kBinary;
  token.position = pos_;
  const size_t start = pos_ + 2;
  size_t i = start;
  while (i < sql_.size() && IsHexDigit(sql_[i])) ++i;
  token.text = sql_.substr(start, i - start);
  // The stray characters are consumed too, so 0x1G yields one error rather than an error and a
  // word.
  if (i < sql_.size() && IsWordChar(sql_[i])) {
    token.kind = TokenKind::kError;
    token.error = "only hexadecimal digits after 0x";
    while (i < sql_.size() && IsWordChar(sql_[i])) ++i;
  } else if (token.text.size() % 2 != 0) {
    token.kind = TokenKind::kError;
    token.error = "an even number of hexadecimal digits after 0x";
  }
  pos_ = i;
  return token;
}

// The token's text must not view the string in out, which is overwritten while the text is read.
void UnquoteInto(const Token& token, std::string* out) {
  if (!token.has_doubled) {
    out->assign(token.text);
    return;
  }
  const char close = CloseDelimiter(token.kind);
  out->clear();
  out->reserve(token.text.size());
  for (size_t i = 0; i < token.text.size(); ++i) {
    out->push_back(token.text[i]);
    if (token.text[i] == close) ++i;  // the tokenizer guarantees the doubled partner
  }
}

std::string Unquote(const Token& token) {
  std::string out;
  UnquoteInto(token, &out);
  return out;
}

// Only the token is folded to upper case, so a lower-case letter in keyword can never match. A
// delimited name such as [select] is not a keyword.
bool IsKeyword(const Token& token, std::string_view keyword) {
  if (token.kind != TokenKind::kWord || token.text.size() != keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    char c = token.text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

}  // namespace rowvane::target::sql
