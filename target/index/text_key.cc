// Text index keys in Jet's "General legacy" sort order: the value bytes of one Text or Memo key
// column, built from the per-unit codes of general_legacy_codes.h.
//
// A value is keyed as up to four sections, each unit of the text feeding one or more of them:
//   inline    the primary codes (case- and accent-blind), ended by 01;
//   accents   one slot per inline-producing unit up to the last accented one, 02 for "none";
//   kana      the kana flags of Hiragana/Katakana units, packed three to a byte;
//   trailer   one entry per unprintable unit: its position (big-endian 8000 + 7 + 4*pos), 06,
//             and its code.
// then 00. A descending column takes the ascending bytes plus 00, inverted, then 00.
#include "target/index/text_key.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "target/index/general_legacy_codes.h"

namespace rowvane::target::index {
namespace {

// Only the first 255 units of a value are keyed (Memo values too).
constexpr size_t kMaxKeyedUnits = 255;

constexpr uint8_t kEndInline = 0x01;
constexpr uint8_t kEndValue = 0x00;
constexpr uint8_t kNoAccent = 0x02;       // accent slot of a unit without an accent code
constexpr uint8_t kTrailerMarker = 0x06;  // between a trailer entry's position and its code
constexpr uint16_t kTrailerPosBase = 0x8007;
constexpr uint8_t kKanaPackLead = 0x80;     // high bits of every packed kana-flag byte
constexpr uint8_t kKanaFlagDropped = 0x03;  // trailing flags of this value are left out
constexpr uint8_t kKanaTail[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr uint8_t kKanaBeforeTrailer = 0xFF;

// Upper bounds for 255 units: 4 inline bytes each; a 2-byte accent code each plus one byte a
// leading modifier opens; one flag each; 4 trailer bytes each.
constexpr size_t kMaxInline = 4 * kMaxKeyedUnits;
constexpr size_t kMaxAccents = 2 * kMaxKeyedUnits + 1;
constexpr size_t kMaxTrailer = 4 * kMaxKeyedUnits;
constexpr size_t kMaxValue = kMaxInline + 1 + kMaxAccents + 2 + (kMaxKeyedUnits + 2) / 3 +
                             sizeof(kKanaTail) + 1 + 1 + kMaxTrailer + 2;

// The accent section while it is being built.
struct AccentSection {
  uint8_t bytes[kMaxAccents];
  size_t len = 0;
  size_t slots = 0;               // units given a slot so far (placeholders included)
  size_t opened_by_modifier = 0;  // 1 if a modifier with nothing to modify started the section
  bool started = false;

  // Gives every inline unit before `slot` its placeholder.
  void FillTo(size_t slot) {
    started = true;
    while (slots < slot) {
      bytes[len++] = kNoAccent;
      ++slots;
    }
  }

  void Add(size_t slot, const CharCode& code) {
    FillTo(slot);
    for (uint8_t i = 0; i < code.extra_len; ++i) bytes[len++] = code.extra[i];
    ++slots;
  }

  void Modify(size_t slot, uint8_t delta) {
    FillTo(slot);
    if (len > 0) {
      bytes[len - 1] = static_cast<uint8_t>(bytes[len - 1] + delta);
    } else {
      bytes[len++] = delta;
      opened_by_modifier = 1;
    }
  }

  // Position an unprintable unit records when `inline_units` units have produced inline bytes.
  // Jet counts accent-section bytes here, so a 2-byte accent code or a modifier-opened section
  // shifts the positions that follow.
  size_t TrailerPosition(size_t inline_units) const {
    if (!started) return inline_units;
    return len + (inline_units - slots) - opened_by_modifier;
  }
};

}  // namespace

bool AppendTextKeyValue(std::u16string_view text, bool ascending, std::string* out) {
  size_t count = std::min(text.size(), kMaxKeyedUnits);
  while (count > 0 && text[count - 1] == u' ') --count;

  uint8_t value[kMaxValue];
  size_t len = 0;
  AccentSection accents;
  uint8_t trailer[kMaxTrailer];
  size_t trailer_len = 0;
  uint8_t kana_flags[kMaxKeyedUnits];
  size_t kana_count = 0;
  size_t inline_units = 0;

  for (size_t i = 0; i < count; ++i) {
    const CharCode code = LookupCharCode(text[i]);
    switch (code.cls) {
      case CodeClass::kPlain:
        for (uint8_t k = 0; k < code.inline_len; ++k) value[len++] = code.inline_bytes[k];
        ++inline_units;
        break;
      case CodeClass::kAccent:
        for (uint8_t k = 0; k < code.inline_len; ++k) value[len++] = code.inline_bytes[k];
        accents.Add(inline_units, code);
        ++inline_units;
        break;
      case CodeClass::kKana:
        for (uint8_t k = 0; k < code.inline_len; ++k) value[len++] = code.inline_bytes[k];
        if (code.extra_len > 0) accents.Add(inline_units, code);
        ++inline_units;
        kana_flags[kana_count++] = code.aux;
        break;
      case CodeClass::kModifier:
        accents.Modify(inline_units, code.aux);
        break;
      case CodeClass::kUnprint: {
        const size_t pos = kTrailerPosBase + 4 * accents.TrailerPosition(inline_units);
        trailer[trailer_len++] = static_cast<uint8_t>(pos >> 8);
        trailer[trailer_len++] = static_cast<uint8_t>(pos);
        trailer[trailer_len++] = kTrailerMarker;
        trailer[trailer_len++] = code.aux;
        break;
      }
      case CodeClass::kSkip:
        break;
    }
  }
  value[len++] = kEndInline;

  // Placeholders (and anything that reads as one) at the end of the accent section say nothing.
  size_t accent_len = accents.len;
  while (accent_len > 0 && accents.bytes[accent_len - 1] <= kNoAccent) --accent_len;
  std::copy_n(accents.bytes, accent_len, value + len);
  len += accent_len;

  if (kana_count > 0 || trailer_len > 0) {
    value[len++] = kEndInline;
    value[len++] = kEndInline;
    if (kana_count > 0) {
      while (kana_count > 0 && kana_flags[kana_count - 1] == kKanaFlagDropped) --kana_count;
      for (size_t k = 0; k < kana_count; k += 3) {
        uint8_t packed = kKanaPackLead;
        for (size_t j = 0; j < 3 && k + j < kana_count; ++j) {
          packed = static_cast<uint8_t>(packed | (kana_flags[k + j] << (4 - 2 * j)));
        }
        value[len++] = packed;
      }
      len = std::copy(std::begin(kKanaTail), std::end(kKanaTail), value + len) - value;
      if (trailer_len > 0) value[len++] = kKanaBeforeTrailer;
    }
    if (trailer_len > 0) {
      value[len++] = kEndInline;
      std::copy_n(trailer, trailer_len, value + len);
      len += trailer_len;
    }
  }

  if (!ascending) {
    value[len++] = kEndValue;
    for (size_t k = 0; k < len; ++k) value[k] = static_cast<uint8_t>(0xFF - value[k]);
  }
  value[len++] = kEndValue;

  out->append(reinterpret_cast<const char*>(value), len);
  return true;
}

}  // namespace rowvane::target::index
