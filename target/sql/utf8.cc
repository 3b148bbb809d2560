// UTF-8 to and from UTF-16 for the SQL front end, over the program's one strict decoder, with a
// fast path for ASCII runs.
#include "target/sql/utf8.h"

#include <cstdint>
#include <cstring>

#include "common/utf8.h"

namespace rowvane::target::sql {
namespace {

// Number of ASCII bytes at the start of text[i...], checked eight at a time.
size_t AsciiRun(std::string_view text, size_t i) {
  const size_t start = i;
  while (text.size() - i >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i - start;
}

}  // namespace

size_t FindInvalidUtf8(std::string_view text) { return ::rowvane::FindInvalidUtf8(text); }

bool AppendUtf8AsUtf16(std::string_view text, std::u16string& out) {
  // Every UTF-16 unit needs at least one UTF-8 byte, so the input size bounds the output.
  const size_t base = out.size();
  out.resize(base + text.size());
  char16_t* dest = out.data() + base;
  size_t i = 0;
  while (i < text.size()) {
    const size_t run = AsciiRun(text, i);
    for (size_t k = 0; k < run; ++k) *dest++ = static_cast<char16_t>(text[i + k]);
    i += run;
    if (i >= text.size()) break;
    char32_t code_point;
    const size_t length = Utf8SequenceLength(text, i, &code_point);
    if (length == 0) {
      out.resize(static_cast<size_t>(dest - out.data()));
      return false;
    }
    i += length;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      *dest++ = static_cast<char16_t>(0xD800 + (code_point >> 10));
      *dest++ = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    } else {
      *dest++ = static_cast<char16_t>(code_point);
    }
  }
  out.resize(static_cast<size_t>(dest - out.data()));
  return true;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

size_t Utf8PrefixLength(std::string_view text, size_t max_bytes) {
  return Utf8PrefixBytes(text, max_bytes).size();
}

}  // namespace rowvane::target::sql
