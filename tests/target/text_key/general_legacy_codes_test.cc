// The compiled code table against the figures it was generated from: every one of the 65 536
// UTF-16 units, through a digest the generator prints.
#include "target/index/general_legacy_codes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace rowvane::target::index {
namespace {

// `tools/gen_general_legacy_codes.py --digest`: FNV-1a (64-bit) over, for each unit in order,
// class, inline length, inline bytes, accent length, accent bytes, aux byte. It is computed from
// the figure files themselves, not from the ranges, so it catches a wrong range as well as a
// lookup or expansion fault here.
constexpr uint64_t kFiguresDigest = 0x4092B5B0985C52EBull;

class Fnv1a {
 public:
  void Add(uint8_t byte) { hash_ = (hash_ ^ byte) * 0x100000001B3ull; }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

TEST(GeneralLegacyCodesTest, EveryUnitMatchesTheFigures) {
  Fnv1a digest;
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const CharCode code = LookupCharCode(static_cast<char16_t>(unit));
    ASSERT_LE(code.inline_len, 4) << unit;
    ASSERT_LE(code.extra_len, 2) << unit;
    digest.Add(static_cast<uint8_t>(code.cls));
    digest.Add(code.inline_len);
    for (int i = 0; i < code.inline_len; ++i) digest.Add(code.inline_bytes[i]);
    digest.Add(code.extra_len);
    for (int i = 0; i < code.extra_len; ++i) digest.Add(code.extra[i]);
    digest.Add(code.aux);
  }
  EXPECT_EQ(digest.value(), kFiguresDigest);
}

// A few units by hand, one per way a code is found: the flat Latin-1 table, a range with a
// step, the ends of a block, the computed surrogate ranges, the last unit.
TEST(GeneralLegacyCodesTest, SpotChecks) {
  struct Spot {
    char16_t unit;
    CodeClass cls;
    uint8_t inline_len;
    uint8_t inline_bytes[4];
    uint8_t extra_len;
    uint8_t extra[2];
    uint8_t aux;
  };
  const Spot spots[] = {
      {u'A', CodeClass::kPlain, 1, {0x4A}, 0, {}, 0},
      {u'\u00FF', CodeClass::kAccent, 1, {0x76}, 1, {0x13}, 0},
      {u'\u0410', CodeClass::kPlain, 2, {0x79, 0x2F}, 0, {}, 0},
      {u'\u01E2', CodeClass::kAccent, 2, {0x4A, 0x51}, 2, {0x17, 0x17}, 0},
      {u'\u05F0', CodeClass::kPlain, 4, {0x79, 0x99, 0x79, 0x99}, 0, {}, 0},
      {u'\u0301', CodeClass::kModifier, 0, {}, 0, {}, 0x0C},
      {u'\u2013', CodeClass::kUnprint, 0, {}, 0, {}, 0x89},
      {u'\u3041', CodeClass::kKana, 2, {0x7F, 0x02}, 0, {}, 0x02},
      {u'\u304C', CodeClass::kKana, 2, {0x7F, 0x0A}, 1, {0x03}, 0x03},
      {u'\u4E00', CodeClass::kPlain, 2, {0x9F, 0x02}, 0, {}, 0},
      {char16_t{0xD800}, CodeClass::kAccent, 2, {0xB0, 0x02}, 1, {0x3F}, 0},
      {char16_t{0xDBFF}, CodeClass::kAccent, 2, {0xB4, 0x01}, 1, {0x3F}, 0},
      {char16_t{0xDC07}, CodeClass::kAccent, 2, {0xB4, 0xFF}, 1, {0x3F}, 0},
      {char16_t{0xDC08}, CodeClass::kAccent, 2, {0xB5, 0x02}, 1, {0x3F}, 0},
      {char16_t{0xDFFF}, CodeClass::kAccent, 2, {0xB8, 0xFF}, 1, {0x3F}, 0},
      {u'\uFEFF', CodeClass::kSkip, 0, {}, 0, {}, 0},
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(s.unit));
    const CharCode code = LookupCharCode(s.unit);
    EXPECT_EQ(code.cls, s.cls);
    ASSERT_EQ(code.inline_len, s.inline_len);
    for (int i = 0; i < s.inline_len; ++i) EXPECT_EQ(code.inline_bytes[i], s.inline_bytes[i]);
    ASSERT_EQ(code.extra_len, s.extra_len);
    for (int i = 0; i < s.extra_len; ++i) EXPECT_EQ(code.extra[i], s.extra[i]);
    EXPECT_EQ(code.aux, s.aux);
  }
}

}  // namespace
}  // namespace rowvane::target::index
