// Tokenizer cases: every token kind, doubled delimiters, positions, malformed tokens.
#include "target/sql/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rowvane::target::sql {
namespace {

// Renders the tokens of `sql` as "kind:text@position" joined by blanks, for compact expectations.
std::string Render(std::string_view sql) {
  Tokenizer tokenizer(sql);
  std::string out;
  while (true) {
    // Each call to Next consumes one token, so the rendered order is the order of the tokens in
    // the statement.
    const Token token = tokenizer.Next();
    if (!out.empty()) out += ' ';
    // Indexed by the numeric value of TokenKind, so the entries must stay in the enum's order, and
    // a new kind needs its entry here or the lookup names the wrong kind or reads past the array.
    static const char* kNames[] = {"end", "error", "word", "bq",  "br", "dq", "str", "num",
                                   "bin", "(",     ")",    ",",   ";",  "+",  "-",   "other", "date"};
    out += kNames[static_cast<int>(token.kind)];
    if (token.kind == TokenKind::kError) {
      // An error shows its message after "!" in place of text, so the expectations pin the exact
      // wording.
      out += std::string("!") + token.error;
    } else if (token.kind != TokenKind::kEnd) {
      out += ':';
      // Kinds that carry text go through Unquote, which drops the delimiters or the 0x prefix and
      // undoubles closing delimiters: [x]]y] gives br:x]y and 0XAB gives bin:AB. Punctuation adds
      // nothing after the colon, hence "(:@0".
      out += token.kind == TokenKind::kWord || token.kind == TokenKind::kNumber ||
                     token.kind == TokenKind::kBinary || token.kind == TokenKind::kOther ||
                     token.kind == TokenKind::kBacktick || token.kind == TokenKind::kBracket ||
                     token.kind == TokenKind::kDoubleQuoted || token.kind == TokenKind::kString ||
                     token.kind == TokenKind::kDate
                 ? Unquote(token)
                 : std::string();
    }
    out += '@' + std::to_string(token.position);
    // The end and error tokens are both rendered before the loop stops, so every expectation
    // finishes with one of them.
    if (token.kind == TokenKind::kEnd || token.kind == TokenKind::kError) break;
  }
  return out;
}

TEST(TokenizerTest, Cases) {
  struct Case {
    std::string sql;
    std::string tokens;
  };
  // Positions are byte offsets of a token's first byte, opening delimiter included, and end sits
  // at the statement's length. In the accented case the word starts at 4 and takes 2 + 1 + 2
  // bytes, so end is at 9.
  const std::vector<Case> cases = {
      {"", "end@0"},
      {" \t\r\n", "end@4"},
      {"CREATE tAbLe", "word:CREATE@0 word:tAbLe@7 end@12"},
      {"`a b`[c d]\"e\"'f'", "bq:a b@0 br:c d@5 dq:e@10 str:f@13 end@16"},
      {"`a``b` [x]]y] \"p\"\"q\" 'O''Brien'", "bq:a`b@0 br:x]y@7 dq:p\"q@14 str:O'Brien@21 end@31"},
      {"''", "str:@0 end@2"},
      {"''''", "str:'@0 end@4"},
      {"'a,b);'", "str:a,b);@0 end@7"},
      {"(1,-2.5,+.5e3);", "(:@0 num:1@1 ,:@2 -:@3 num:2.5@4 ,:@7 +:@8 num:.5e3@9 ):@13 ;:@14 end@15"},
      {"1. 1e-7 1E+07 007", "num:1.@0 num:1e-7@3 num:1E+07@8 num:007@14 end@17"},
      {"0x 0x00ff 0XAB", "bin:@0 bin:00ff@3 bin:AB@10 end@14"},
      {"_x9 \xC3\xA9t\xC3\xA9", "word:_x9@0 word:\xC3\xA9t\xC3\xA9@4 end@9"},
      {"a.b", "word:a@0 other:.@1 word:b@2 end@3"},
      {"#2000-01-31 10:00#,##", "date:2000-01-31 10:00@0 ,:@18 date:@19 end@21"},
      {"#2000-01-31\n#", "error!a closing # for this date@0"},
      {"'unterminated", "error!a closing quote for this string@0"},
      {"x `name", "word:x@0 error!a closing delimiter for this name@2"},
      {"'a''", "error!a closing quote for this string@0"},
      {"1e", "error!digits after the exponent of this number@0"},
      {"1e+x", "error!digits after the exponent of this number@0"},
      {"12abc", "error!a well-formed number@0"},
      {"1.2.3", "error!a well-formed number@0"},
      {"0x123", "error!an even number of hexadecimal digits after 0x@0"},
      {"0x12g4", "error!only hexadecimal digits after 0x@0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Render(c.sql), c.tokens);
  }
}

TEST(TokenizerTest, TokenTextsPointIntoTheStatement) {
  const std::string sql = "INSERT INTO `t` VALUES('" + std::string(1 << 20, 'x') + "')";
  Tokenizer tokenizer(sql);
  Token token;
  // Stopping at kEnd as well keeps the loop finite when no string token turns up; the assertion
  // below then fails.
  do {
    token = tokenizer.Next();
  } while (token.kind != TokenKind::kString && token.kind != TokenKind::kEnd);
  ASSERT_EQ(token.kind, TokenKind::kString);
  // Comparing addresses, not contents, shows the literal was not copied. INSERT INTO `t` VALUES(
  // is 23 bytes and the opening quote is byte 23, so the text starts at 24.
  EXPECT_EQ(token.text.data(), sql.data() + 24);
  EXPECT_EQ(token.text.size(), size_t{1} << 20);
}

TEST(TokenizerTest, KeywordsIgnoreAsciiCaseOnly) {
  Tokenizer tokenizer("values VALUES VaLuEs value `VALUES`");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsKeyword(tokenizer.Next(), "VALUES"));
  // One letter short of the keyword: a matching prefix is not enough.
  EXPECT_FALSE(IsKeyword(tokenizer.Next(), "VALUES"));
  EXPECT_FALSE(IsKeyword(tokenizer.Next(), "VALUES"));  // a delimited name is never a keyword
}

}  // namespace
}  // namespace rowvane::target::sql
