// Per-unit codes of Jet's "General legacy" text sort order: how one UTF-16 unit contributes to a
// text index key. The table behind it is generated (general_legacy_codes.inc).
#ifndef ROWVANE_TARGET_INDEX_GENERAL_LEGACY_CODES_H_
#define ROWVANE_TARGET_INDEX_GENERAL_LEGACY_CODES_H_

#include <cstdint>

namespace rowvane::target::index {

// The numbers are shared with tools/gen_general_legacy_codes.py (and its digest).
enum class CodeClass : uint8_t {
  kSkip = 0,      // contributes nothing (U+0000, U+FEFF, ...)
  kPlain = 1,     // inline bytes only
  kAccent = 2,    // inline bytes plus an accent-section code (also every surrogate unit)
  kUnprint = 3,   // no inline bytes; one trailer entry whose code is `aux`
  kModifier = 4,  // no inline bytes; `aux` is added to the last accent-section byte
  kKana = 5,      // inline bytes, optional accent code, and a kana flag `aux` (02 or 03)
};

struct CharCode {
  CodeClass cls;
  uint8_t inline_len;  // 0..4
  uint8_t extra_len;   // accent-section code length, 0..2
  uint8_t aux;         // trailer code, modifier delta or kana flag, by class
  uint8_t inline_bytes[4];
  uint8_t extra[2];
};

// The code of one UTF-16 unit. Every unit has one; surrogates are keyed unit by unit, paired
// or not. Constant time for U+0000..U+00FF, a short binary search above.
CharCode LookupCharCode(char16_t unit);

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_GENERAL_LEGACY_CODES_H_
