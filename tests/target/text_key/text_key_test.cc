// Text index keys: exact bytes of keys Access wrote, keys of each script from the code figures,
// the values Access treats as equal, sort order, truncation, surrogates and descending columns.
#include "target/index/text_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rowvane::target::index {
namespace {

std::string ValueBytes(std::u16string_view text, bool ascending) {
  std::string value;
  EXPECT_TRUE(AppendTextKeyValue(text, ascending, &value));
  return value;
}

// The whole column part as hex, flag byte first, as keys are quoted in format notes.
std::string Key(std::u16string_view text, bool ascending = true) {
  std::string hex = ascending ? "7F" : "80";
  for (unsigned char b : ValueBytes(text, ascending)) {
    char part[4];
    std::snprintf(part, sizeof(part), " %02X", b);
    hex += part;
  }
  return hex;
}

struct KeyCase {
  const char* label;
  std::u16string text;
  const char* key;
};

// Keys read from index pages that Access or Jet wrote, and the worked examples built from them.
TEST(TextKeyTest, MatchesKeysWrittenByAccess) {
  const KeyCase cases[] = {
      {"accent slot after a plain letter", u"Müller", "7F 60 6F 5E 5E 51 69 01 02 13 00"},
      {"case does not matter", u"MÜLLER", "7F 60 6F 5E 5E 51 69 01 02 13 00"},
      {"apostrophe and hyphen go to the trailer", u"O'Brien-Smith",
       "7F 64 4C 69 59 51 62 6B 60 59 6D 57 01 01 01 01 80 0B 06 80 80 1F 06 82 00"},
      {"digits and an inner space", u"Zip 10115", "7F 78 59 66 07 38 36 38 38 40 01 00"},
      {"mixed case", u"McDonald", "7F 60 4D 4F 64 62 4A 5E 4F 01 00"},
      {"trailing spaces stripped, slots up to the last accent", u"Crème Brûlée  ",
       "7F 4D 69 51 60 51 07 4C 69 6F 5E 51 51 01 02 02 0F 02 02 02 02 02 12 02 0E 00"},
      {"accent section before the trailer", u"Ä-b", "7F 4A 4C 01 13 01 01 01 80 0B 06 82 00"},
      {"unprintable first", u"-1", "7F 38 01 01 01 01 80 07 06 82 00"},
      {"accent on the first letter", u"ümlaut", "7F 6F 60 5E 4A 6F 6D 01 13 00"},
      {"several accents", u"ääkkösiä", "7F 4A 4A 5C 5C 64 6B 59 4A 01 13 13 02 02 13 02 02 13 00"},
      {"control characters share positions", u"3L9\u001D52\u0002_AB(¥\u0005!!V",
       "7F 3C 5E 48 40 3A 2B 03 4A 4C 14 34 A9 09 09 71 01 01 01 01 80 13 06 1A 80 1B 06 04 80 "
       "2F 06 07 00"},
      {"space inside", u"CORE USER", "7F 4D 64 69 51 07 6F 6B 51 69 01 00"},
      {"control character at position 0", u"\u0003DirData",
       "7F 4F 59 69 4F 4A 6D 4A 01 01 01 01 80 07 06 05 00"},
      {"two-byte underscore", u"_VBA_PROJECT",
       "7F 2B 03 71 4C 4A 2B 03 66 69 64 5B 51 4D 6D 01 00"},
      {"catalog name", u"Tables", "7F 6D 4A 4C 5E 51 6B 01 00"},
      {"Cyrillic", u"Мир", "7F 79 43 79 3B 79 48 01 00"},
      {"small kana: flag 02 packed", u"ぁ", "7F 7F 02 01 01 01 A0 FF 02 80 FF 80 00"},
      {"kana flags then the trailer", u"ぁ-",
       "7F 7F 02 01 01 01 A0 FF 02 80 FF 80 FF 01 80 0B 06 82 00"},
      {"ideographs and kana: accent slots and dropped flags", u"漢字仮名交じり文",
       "7F C0 B6 AC AC A0 0D A5 47 9F BE 7F 13 7F 43 B6 F6 01 02 02 02 02 02 03 01 01 FF 02 80 "
       "FF 80 00"},
      {"empty", u"", "7F 01 00"},
      {"only spaces", u"   ", "7F 01 00"},
      {"NUL is skipped", std::u16string(1, u'\0'), "7F 01 00"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Key(c.text), c.key);
  }
}

// One or two values per script, from the code figures and their rules.
TEST(TextKeyTest, KeysEachScript) {
  const KeyCase cases[] = {
      {"Cyrillic", u"Москва", "7F 79 43 79 46 79 49 79 40 79 31 79 2F 01 00"},
      {"Cyrillic yo carries an accent over ye", u"ёж", "7F 79 36 79 38 01 13 00"},
      {"Greek tonos", u"άλφα", "7F 79 0C 79 16 79 20 79 0C 01 05 00"},
      {"Greek accent in slot 2", u"Ωμέγα", "7F 79 23 79 17 79 10 79 0E 79 0C 01 02 02 05 00"},
      {"CJK ideographs", u"中文", "7F 9F 3D B6 F6 01 00"},
      {"Katakana: every flag 03, all dropped", u"カタカナ",
       "7F 7F 0A 7F 1A 7F 0A 7F 22 01 01 01 FF 02 80 FF 80 00"},
      {"Hiragana with a voiced mark as accent", u"ひらがな",
       "7F 7F 2B 7F 42 7F 0A 7F 22 01 02 02 03 01 01 FF 02 80 FF 80 00"},
      {"two kana flags packed in one byte", u"ぎゃ",
       "7F 7F 0B 7F 3A 01 03 01 01 B8 FF 02 80 FF 80 00"},
      {"Hangul syllables", u"한국어", "7F AB 75 82 72 9B 8B 01 00"},
      {"Arabic", u"سلام", "7F 79 B9 79 C5 79 AB 79 C6 01 08 08 08 08 00"},
      {"emoji: a surrogate pair, two accented units", u"😀", "7F B0 3F B6 FC 01 3F 3F 00"},
      {"emoji between letters", u"a😀b", "7F 4A B0 3F B6 FC 4C 01 02 3F 3F 00"},
      {"supplementary ideograph", u"\U00020000", "7F B0 42 B4 F8 01 3F 3F 00"},
      {"right single quote is a symbol", u"it’s", "7F 59 6D 2B 38 6B 01 00"},
      {"euro sign", u"€5", "7F 35 A1 40 01 00"},
      {"en dash goes to the trailer", u"a–b", "7F 4A 4C 01 01 01 01 80 0B 06 89 00"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Key(c.text), c.key);
  }
}

// Combining marks and two-byte accent codes move the trailer positions that follow them:
// Jet counts accent-section bytes, not characters.
TEST(TextKeyTest, ModifiersAndTwoByteAccentCodes) {
  const KeyCase cases[] = {
      {"combining acute on e", u"e\u0301", "7F 51 01 0E 00"},
      {"combining acute after two letters lands in slot 1", u"ab\u0301", "7F 4A 4C 01 02 0E 00"},
      {"combining mark with nothing to modify opens the section", u"\u0301a", "7F 4A 01 0C 00"},
      {"that opening byte does not count as a position", u"\u0301-",
       "7F 01 0C 01 01 01 80 07 06 82 00"},
      {"two-byte accent code", u"ǣ", "7F 4A 51 01 17 17 00"},
      {"two-byte accent code shifts the trailer position", u"Ǣ-",
       "7F 4A 51 01 17 17 01 01 01 80 0F 06 82 00"},
      {"voicing mark on kana", u"か\u3099", "7F 7F 0A 01 03 01 01 FF 02 80 FF 80 00"},
      {"lone voicing mark leaves only a trimmed byte", u"\u3099", "7F 01 00"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Key(c.text), c.key);
  }
}

// A unique index rejects a second value whose key equals the first one's.
TEST(TextKeyTest, ValuesAccessTreatsAsEqualShareAKey) {
  const std::vector<std::vector<std::u16string>> groups = {
      {u"McDonald", u"MCDONALD", u"mcdonald"},
      {u"Мир", u"МИР", u"мир"},
      {u"ΆΛΦΑ", u"άλφα"},
      {u"ABC", u"abc", u"ＡＢＣ", u"ａｂｃ"},
      {u"カタカナ", u"ｶﾀｶﾅ"},
      {u"abc", u"abc ", u"abc   "},
      {u"ab", std::u16string(u"a\0b", 3), u"a\uFEFFb"},
      {u"ss", u"ß"},
      {u"ae", u"Æ"},
      {u"2", u"²"},
      {u"é", u"e\u0301", u"É"},
      {u"が", u"か\u3099"},
  };
  for (const auto& group : groups) {
    for (size_t i = 1; i < group.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "group starting " << Key(group[0]) << ", member " << i);
      EXPECT_EQ(Key(group[i]), Key(group[0]));
      EXPECT_EQ(Key(group[i], false), Key(group[0], false));
    }
  }
  // Only U+0020 is stripped; other spacing and accents stay significant.
  EXPECT_NE(Key(u"abc\t"), Key(u"abc"));
  EXPECT_NE(Key(u"abc\u00A0"), Key(u"abc"));
  EXPECT_NE(Key(u"a b"), Key(u"ab"));
  EXPECT_NE(Key(u"Müller"), Key(u"Muller"));
}

// Each list is in the order Access sorts it; descending keys sort it the other way round.
TEST(TextKeyTest, KeysSortLikeAccess) {
  const std::vector<std::vector<std::u16string>> lists = {
      {u"", u"1", u"10", u"2", u"9", u"a", u"B", u"c"},
      {u"Muller", u"Müller", u"Mullers"},
      {u"OBrienSmith", u"O'Brien-Smith", u"OBriénSmith"},
      {u"resume", u"resumé", u"résume", u"résumé"},
      {u"а", u"б", u"в", u"г", u"д", u"е", u"ж", u"з", u"я"},
      {u"α", u"β", u"γ", u"δ", u"ω"},
      {u"Zebra", u"Ωμέγα", u"Мир", u"سلام", u"かな", u"中文", u"한국어"},
  };
  for (const auto& list : lists) {
    for (size_t i = 1; i < list.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "item " << i << " of the list starting " << Key(list[0]));
      EXPECT_LT(ValueBytes(list[i - 1], true), ValueBytes(list[i], true));
      EXPECT_GT(ValueBytes(list[i - 1], false), ValueBytes(list[i], false));
    }
  }
}

TEST(TextKeyTest, DescendingInvertsTheValueAndEndsWithZero) {
  EXPECT_EQ(Key(u"Müller", false), "80 9F 90 A1 A1 AE 96 FE FD EC FF 00");
  EXPECT_EQ(Key(u"", false), "80 FE FF 00");
  EXPECT_EQ(Key(u"ぁ-", false), "80 80 FD FE FE FE 5F 00 FD 7F 00 7F 00 FE 7F F4 F9 7D FF 00");
}

TEST(TextKeyTest, KeysOnlyTheFirst255UnitsWithoutTrailingSpaces) {
  const std::u16string a254(254, u'a');
  EXPECT_EQ(Key(std::u16string(300, u'x')), Key(std::u16string(255, u'x')));
  // Unit 256 is cut first, then the space left at unit 255 is stripped.
  EXPECT_EQ(Key(a254 + u" b"), Key(a254));
  // The cut may split a surrogate pair; the high half is keyed on its own.
  EXPECT_EQ(Key(a254 + u"😀"), Key(a254 + u"\xD83D"));
  // The longest inline section: 255 units of four inline bytes each (U+05F0 is keyed as two
  // letters), plus the end bytes.
  EXPECT_EQ(ValueBytes(std::u16string(300, u'\u05F0'), true).size(), 255u * 4 + 2);
}

TEST(TextKeyTest, KeysUnpairedSurrogatesUnitByUnit) {
  EXPECT_EQ(Key(u"\xD83D"), "7F B0 3F 01 3F 00");
  EXPECT_EQ(Key(u"\xDE00"), "7F B6 FC 01 3F 00");
  EXPECT_EQ(Key(u"\xDE00\xD83D"), "7F B6 FC B0 3F 01 3F 3F 00");
}

TEST(TextKeyTest, AppendsAfterWhatOutAlreadyHolds) {
  std::string out = "\x7F\x12";
  ASSERT_TRUE(AppendTextKeyValue(u"ab", true, &out));
  EXPECT_EQ(out, std::string("\x7F\x12\x4A\x4C\x01\x00", 6));
}

}  // namespace
}  // namespace rowvane::target::index
