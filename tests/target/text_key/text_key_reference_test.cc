// Latin-1 keys against an independent, deliberately plain implementation of the documented
// procedure, driven by its own transcription of the documented U+0000..U+00FF code table (the
// one checked against keys Access wrote), for many random strings in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "target/index/general_legacy_codes.h"
#include "target/index/text_key.h"

namespace rowvane::target::index {
namespace {

// Eight units per string, from U+0000: "-" skipped, "~NN" unprintable with trailer code NN,
// "HH" or "HHHH" plain with inline bytes, "HH/AA" accented with inline byte HH and accent AA.
constexpr const char* kLatin1Table[32] = {
    "- ~03 ~04 ~05 ~06 ~07 ~08 ~09",                    // 00
    "~0A 0803 0804 0805 0806 0807 ~0B ~0C",             // 08
    "~0D ~0E ~0F ~10 ~11 ~12 ~13 ~14",                  // 10
    "~15 ~16 ~17 ~18 ~19 ~1A ~1B ~1C",                  // 18
    "07 09 0A 0C 0E 10 12 ~80",                         // 20
    "14 16 18 2C 1A ~82 1C 1E",                         // 28
    "36 38 3A 3C 3E 40 42 44",                          // 30
    "46 48 20 22 2E 30 32 24",                          // 38
    "26 4A 4C 4D 4F 51 53 55",                          // 40
    "57 59 5B 5C 5E 60 62 64",                          // 48
    "66 68 69 6B 6D 6F 71 73",                          // 50
    "75 76 78 27 29 2A 2B02 2B03",                      // 58
    "2B07 4A 4C 4D 4F 51 53 55",                        // 60
    "57 59 5B 5C 5E 60 62 64",                          // 68
    "66 68 69 6B 6D 6F 71 73",                          // 70
    "75 76 78 2B09 2B0B 2B0D 2B0F ~1D",                 // 78
    "~1E ~1F ~20 ~21 ~22 ~23 ~24 ~25",                  // 80
    "~26 ~27 ~28 ~29 ~2A ~2B ~2C ~2D",                  // 88
    "~2E ~2F ~30 ~31 ~32 ~33 ~34 ~35",                  // 90
    "~36 ~37 ~38 ~39 ~3A ~3B ~3C ~3D",                  // 98
    "0802 2B10 34A6 34A7 34A8 34A9 2B11 34AA",          // A0
    "2B12 34AB 4A/03 3305 34AC ~83 34AD 2B13",          // A8
    "34AE 3304 3A 3C 2B14 34AF 34B0 34B1",              // B0
    "2B15 38 64/03 3307 3712 3716 371A 2B16",           // B8
    "4A/0F 4A/0E 4A/12 4A/19 4A/13 4A/1A 4A51 4D/1C",   // C0
    "51/0F 51/0E 51/12 51/13 59/0F 59/0E 59/12 59/13",  // C8
    "4F/68 62/19 64/0F 64/0E 64/12 64/19 64/13 3309",   // D0
    "64/21 6F/0F 6F/0E 6F/12 6F/13 76/0E 6D57 6B6B",    // D8
    "4A/0F 4A/0E 4A/12 4A/19 4A/13 4A/1A 4A51 4D/1C",   // E0
    "51/0F 51/0E 51/12 51/13 59/0F 59/0E 59/12 59/13",  // E8
    "4F/68 62/19 64/0F 64/0E 64/12 64/19 64/13 330A",   // F0
    "64/21 6F/0F 6F/0E 6F/12 6F/13 76/0E 6D57 76/13",   // F8
};

struct RefCode {
  char kind = '-';  // '-' skip, '~' unprintable, 'p' plain, 'a' accented
  std::vector<uint8_t> inline_bytes;
  uint8_t accent = 0;
  uint8_t trailer = 0;
};

std::vector<RefCode> ParseLatin1Table() {
  std::vector<RefCode> table;
  for (const char* row : kLatin1Table) {
    std::istringstream tokens(row);
    std::string token;
    while (tokens >> token) {
      RefCode code;
      auto byte_at = [&](size_t pos) {
        return static_cast<uint8_t>(std::stoul(token.substr(pos, 2), nullptr, 16));
      };
      if (token == "-") {
        code.kind = '-';
      } else if (token[0] == '~') {
        code.kind = '~';
        code.trailer = byte_at(1);
      } else if (token.size() == 5 && token[2] == '/') {
        code.kind = 'a';
        code.inline_bytes = {byte_at(0)};
        code.accent = byte_at(3);
      } else {
        code.kind = 'p';
        for (size_t pos = 0; pos < token.size(); pos += 2)
          code.inline_bytes.push_back(byte_at(pos));
      }
      table.push_back(code);
    }
  }
  return table;
}

const std::vector<RefCode>& Latin1Table() {
  static const std::vector<RefCode> table = ParseLatin1Table();
  return table;
}

// The procedure step by step: truncate, strip spaces, scan with the position counter P,
// assemble, and for a descending column invert and close.
std::string ReferenceValue(const std::u16string& text, bool ascending) {
  std::u16string s = text.substr(0, 255);
  while (!s.empty() && s.back() == u' ') s.pop_back();
  std::vector<uint8_t> inline_section;
  std::vector<int> slots;  // -1 for a slot without an accent
  std::vector<uint8_t> trailer;
  int p = 0;
  for (char16_t unit : s) {
    const RefCode& code = Latin1Table().at(unit);
    if (code.kind == 'p' || code.kind == 'a') {
      inline_section.insert(inline_section.end(), code.inline_bytes.begin(),
                            code.inline_bytes.end());
      slots.push_back(code.kind == 'a' ? code.accent : -1);
      ++p;
    } else if (code.kind == '~') {
      const int word = 0x8000 + 7 + 4 * p;
      trailer.insert(trailer.end(), {static_cast<uint8_t>(word >> 8),
                                     static_cast<uint8_t>(word & 0xFF), 0x06, code.trailer});
    }
  }
  std::vector<uint8_t> value = inline_section;
  value.push_back(0x01);
  while (!slots.empty() && slots.back() < 0) slots.pop_back();
  for (int slot : slots) value.push_back(slot < 0 ? 0x02 : static_cast<uint8_t>(slot));
  if (!trailer.empty()) {
    value.insert(value.end(), {0x01, 0x01, 0x01});
    value.insert(value.end(), trailer.begin(), trailer.end());
  }
  if (!ascending) {
    value.push_back(0x00);
    for (uint8_t& b : value) b = static_cast<uint8_t>(0xFF - b);
  }
  value.push_back(0x00);
  return std::string(value.begin(), value.end());
}

TEST(TextKeyReferenceTest, CodeTableAgreesWithTheLatin1Transcription) {
  ASSERT_EQ(Latin1Table().size(), 256u);
  for (char16_t unit = 0; unit < 256; ++unit) {
    SCOPED_TRACE(testing::Message() << "U+00" << std::hex << static_cast<int>(unit));
    const RefCode& ref = Latin1Table()[unit];
    const CharCode code = LookupCharCode(unit);
    switch (ref.kind) {
      case '-':
        EXPECT_EQ(code.cls, CodeClass::kSkip);
        break;
      case '~':
        EXPECT_EQ(code.cls, CodeClass::kUnprint);
        EXPECT_EQ(code.aux, ref.trailer);
        break;
      case 'a':
        EXPECT_EQ(code.cls, CodeClass::kAccent);
        EXPECT_EQ(code.extra_len, 1);
        EXPECT_EQ(code.extra[0], ref.accent);
        break;
      default:
        EXPECT_EQ(code.cls, CodeClass::kPlain);
        break;
    }
    EXPECT_EQ(std::vector<uint8_t>(code.inline_bytes, code.inline_bytes + code.inline_len),
              ref.inline_bytes);
  }
}

TEST(TextKeyReferenceTest, RandomLatin1StringsMatchTheReference) {
  std::mt19937 rng(20240607);
  // Half the strings draw from every unit, half from a set rich in what positions and sections
  // are sensitive to: spaces, apostrophes, hyphens, controls, NUL, accents, two-byte codes.
  const std::u16string tricky = u" ' -\u0000\u0001\u001D\u007F\u00ADaAeüÄéß_^\u00A0\t";
  std::uniform_int_distribution<int> length(0, 300);
  std::uniform_int_distribution<int> any_unit(0, 255);
  std::uniform_int_distribution<size_t> tricky_unit(0, tricky.size() - 1);
  for (int n = 0; n < 20000; ++n) {
    std::u16string text;
    const int len = length(rng);
    const bool use_tricky = n % 2 == 1;
    for (int i = 0; i < len; ++i) {
      text.push_back(use_tricky ? tricky[tricky_unit(rng)] : static_cast<char16_t>(any_unit(rng)));
    }
    if (n % 7 == 0) text.append(static_cast<size_t>(n % 5), u' ');
    for (bool ascending : {true, false}) {
      std::string value;
      ASSERT_TRUE(AppendTextKeyValue(text, ascending, &value));
      ASSERT_EQ(value, ReferenceValue(text, ascending))
          << "string " << n << (ascending ? " ascending" : " descending");
    }
  }
}

}  // namespace
}  // namespace rowvane::target::index
