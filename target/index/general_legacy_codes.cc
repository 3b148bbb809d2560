// The "General legacy" code table: generated ranges turned at compile time into the arrays the
// lookup searches, plus a flat table for U+0000..U+00FF, where most text lives.
#include "target/index/general_legacy_codes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace rowvane::target::index {
namespace {

using enum CodeClass;

// One row of the generated file. Used at compile time only.
struct RangeRow {
  uint16_t first;
  CodeClass cls;
  uint8_t inline_len;
  uint32_t inline_base;  // inline code of `first` as a big-endian number
  int32_t step;          // added to the inline code per unit after `first`
  uint8_t extra_len;
  uint16_t extra;
  uint8_t aux;
};

constexpr RangeRow kRows[] = {
#include "target/index/general_legacy_codes.inc"
};
constexpr size_t kRangeCount = std::size(kRows);

// What the lookup keeps of a row, packed to 12 bytes; the first units live in their own array
// so the search touches as little memory as possible.
struct RangeCode {
  uint32_t inline_base;
  int16_t step;
  uint16_t extra;
  CodeClass cls;
  uint8_t inline_len;
  uint8_t extra_len;
  uint8_t aux;
};
static_assert(sizeof(RangeCode) == 12);

constexpr std::array<uint16_t, kRangeCount> kFirst = [] {
  std::array<uint16_t, kRangeCount> firsts{};
  for (size_t i = 0; i < kRangeCount; ++i) firsts[i] = kRows[i].first;
  return firsts;
}();

constexpr std::array<RangeCode, kRangeCount> kCodes = [] {
  std::array<RangeCode, kRangeCount> codes{};
  for (size_t i = 0; i < kRangeCount; ++i) {
    const RangeRow& row = kRows[i];
    codes[i] = RangeCode{.inline_base = row.inline_base,
                         .step = static_cast<int16_t>(row.step),
                         .extra = row.extra,
                         .cls = row.cls,
                         .inline_len = row.inline_len,
                         .extra_len = row.extra_len,
                         .aux = row.aux};
  }
  return codes;
}();

constexpr bool RowsAreWellFormed() {
  if (kRows[0].first != 0) return false;
  for (size_t i = 0; i < kRangeCount; ++i) {
    const RangeRow& row = kRows[i];
    if (i > 0 && row.first <= kRows[i - 1].first) return false;
    if (row.step < INT16_MIN || row.step > INT16_MAX) return false;
    if (row.inline_len > 4 || row.extra_len > 2) return false;
  }
  return true;
}
static_assert(RowsAreWellFormed(), "general_legacy_codes.inc is malformed; regenerate it");

// kBlockStart[h] = the range holding unit h * 256; the range of any unit of block h lies
// between kBlockStart[h] and kBlockStart[h + 1].
constexpr std::array<uint16_t, 257> kBlockStart = [] {
  std::array<uint16_t, 257> starts{};
  size_t range = 0;
  for (uint32_t block = 0; block < 256; ++block) {
    while (range + 1 < kRangeCount && kFirst[range + 1] <= block * 256) ++range;
    starts[block] = static_cast<uint16_t>(range);
  }
  starts[256] = static_cast<uint16_t>(kRangeCount - 1);
  return starts;
}();

constexpr CharCode Expand(const RangeCode& range, uint32_t offset) {
  CharCode code{};
  code.cls = range.cls;
  code.inline_len = range.inline_len;
  code.extra_len = range.extra_len;
  code.aux = range.aux;
  const uint32_t value =
      range.inline_base + static_cast<uint32_t>(static_cast<int32_t>(range.step)) * offset;
  for (uint8_t i = 0; i < range.inline_len; ++i) {
    code.inline_bytes[i] = static_cast<uint8_t>(value >> (8 * (range.inline_len - 1 - i)));
  }
  for (uint8_t i = 0; i < range.extra_len; ++i) {
    code.extra[i] = static_cast<uint8_t>(range.extra >> (8 * (range.extra_len - 1 - i)));
  }
  return code;
}

constexpr std::array<CharCode, 256> kLatin1 = [] {
  std::array<CharCode, 256> table{};
  size_t range = 0;
  for (uint32_t unit = 0; unit < 256; ++unit) {
    while (range + 1 < kRangeCount && kFirst[range + 1] <= unit) ++range;
    table[unit] = Expand(kCodes[range], unit - kFirst[range]);
  }
  return table;
}();

}  // namespace

CharCode LookupCharCode(char16_t unit) {
  if (unit < 0x100) return kLatin1[unit];
  const size_t block = unit >> 8;
  // The last range whose first unit is <= unit; the block's first range always qualifies.
  const auto begin = kFirst.begin() + kBlockStart[block] + 1;
  const auto end = kFirst.begin() + kBlockStart[block + 1] + 1;
  const size_t range = static_cast<size_t>(std::upper_bound(begin, end, unit) - kFirst.begin()) - 1;
  return Expand(kCodes[range], unit - kFirst[range]);
}

}  // namespace rowvane::target::index
