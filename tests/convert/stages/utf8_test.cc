// The program's one UTF-8 decoder and the counts and cuts on it: strict where it decodes,
// whole characters where it counts or cuts, a stray byte counted as one.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace rowvane {
namespace {

TEST(Utf8Test, CountsAndCutsWholeCharacters) {
  const struct {
    std::string text;
    size_t sequence;  // length of the sequence at 0; 0 when invalid
    size_t chars;
    size_t utf16;
    std::string first_two;
    std::string prefix_3_bytes;
  } cases[] = {
      {"ab", 1, 2, 2, "ab", "ab"},
      {"\xC3\xA9t\xC3\xA9", 2, 3, 3, "\xC3\xA9t", "\xC3\xA9t"},
      {"\xF0\x9F\x98\x80x", 4, 2, 3, "\xF0\x9F\x98\x80x", ""},         // emoji: two units
      {"\xE2\x82\xAC\xE2\x82\xAC", 3, 2, 2, "\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xC0\xAF", 0, 2, 2, "\xC0\xAF", "\xC0\xAF"},                    // overlong: two strays
      {"\xED\xA0\x80", 0, 3, 3, "\xED\xA0", "\xED\xA0\x80"},            // encoded surrogate
      {"\xF4\x90\x80\x80", 0, 4, 4, "\xF4\x90", ""},  // beyond U+10FFFF: cut before the run
      {"\xE2\x82", 0, 2, 2, "\xE2\x82", "\xE2\x82"},                    // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.sequence);
    EXPECT_EQ(Utf8CharCount(c.text), c.chars);
    EXPECT_EQ(Utf16Length(c.text), c.utf16);
    EXPECT_EQ(Utf8FirstChars(c.text, 2), c.first_two);
    EXPECT_EQ(Utf8PrefixBytes(c.text, 3), c.prefix_3_bytes);
    EXPECT_EQ(FindInvalidUtf8(c.text) == std::string::npos, c.sequence != 0);
  }
  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) AppendUtf8(c, &out);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace rowvane
