// The strict UTF-8 decoder and the counts and cuts built on it.
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace rowvane {
namespace {

// Decodes, checks and measures UTF-8 held in byte strings, keeping no state between calls.
// Utf8SequenceLength decides what is well formed, and the scanning loops step forward by the
// length it returns. A 0 from it ends the validity scan at that offset, while the counting loops
// and Utf8FirstChars take it as one character of one byte, so they still move on. AsciiRun lets
// the validity scan and the UTF-16 count pass over plain ASCII without decoding it.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of plain ASCII at text[pos...], eight at a time where it can.
size_t AsciiRun(std::string_view text, size_t pos) {
  const size_t start = pos;
  while (text.size() - pos >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    // The mask picks the top bit of each of the eight bytes, so the test does not depend on byte
    // order. A hit only ends the fast loop; the byte loop below finds the exact end of the run.
    if ((word & 0x8080808080808080ULL) != 0) break;
    pos += 8;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos - start;
}

}  // namespace

// Needs pos < text.size(), since the lead byte is read before any length check. When the result is
// 0, *code_point is left untouched.
size_t Utf8SequenceLength(std::string_view text, size_t pos, char32_t* code_point) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    if (code_point != nullptr) *code_point = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  char32_t smallest;
  // C0 and C1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!IsContinuation(byte(k))) return 0;
    value = (value << 6) | (byte(k) & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800, so it is
  // overlong; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (code_point != nullptr) *code_point = value;
  return length;
}

size_t FindInvalidUtf8(std::string_view text) {
  size_t pos = 0;
  for (;;) {
    pos += AsciiRun(text, pos);
    if (pos >= text.size()) return std::string_view::npos;
    const size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) return pos;
    pos += length;
  }
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t Utf8CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) {
    const size_t length = Utf8SequenceLength(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return count;
}

std::string_view Utf8FirstChars(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) {
    const size_t length = Utf8SequenceLength(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return text.substr(0, pos);
}

std::string_view Utf8PrefixBytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out; if it is a continuation byte, the cut falls inside a
  // character. With 61 C3 A9 and max_bytes 2, text[2] is A9, so end drops to 1.
  size_t end = max_bytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t ascii = AsciiRun(text, pos);
    units += ascii;
    pos += ascii;
    if (pos >= text.size()) break;
    const size_t length = Utf8SequenceLength(text, pos);
    units += length == 4 ? 2 : 1;
    pos += length == 0 ? 1 : length;
  }
  return units;
}

}  // namespace rowvane
