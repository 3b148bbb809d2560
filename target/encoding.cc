// Pure encoding helpers: RC4 masking, UTF-8/UTF-16 conversion, Jet's text compression, dates.
#include "target/encoding.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "target/jet4_format.h"
#include "target/sql/utf8.h"

namespace rowvane::target {

void Rc4Xor(const uint8_t* key, size_t key_size, uint8_t* data, size_t size) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[i % key_size]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0;
  uint8_t b = 0;
  for (size_t n = 0; n < size; ++n) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    data[n] ^= s[static_cast<uint8_t>(s[a] + s[b])];
  }
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  if (!sql::AppendUtf8AsUtf16(utf8, out)) return std::nullopt;
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  sql::AppendUtf16AsUtf8(utf16, out);
  return out;
}

namespace {

// Appends the UTF-16LE bytes of `text` to `out`.
void AppendUtf16Bytes(std::u16string_view text, std::string* out) {
  const size_t at = out->size();
  out->resize(at + text.size() * 2);
  char* p = out->data() + at;
  for (char16_t u : text) {
    *p++ = static_cast<char>(u & 0xFF);
    *p++ = static_cast<char>(u >> 8);
  }
}

}  // namespace

std::string Utf16Bytes(std::u16string_view text) {
  std::string out;
  AppendUtf16Bytes(text, &out);
  return out;
}

bool EncodeTextInto(std::u16string_view text, bool allow_compression, std::string* out) {
  out->clear();
  if (!text.empty() && text[0] == 0xFEFF) {
    // Plain bytes would start FF FE and read as compressed: open compressed, switch to plain.
    for (char16_t u : text) {
      if ((u & 0xFF) == 0) return false;
    }
    out->push_back(static_cast<char>(format::kCompressedTextMark0));
    out->push_back(static_cast<char>(format::kCompressedTextMark1));
    out->push_back('\0');
    AppendUtf16Bytes(text, out);
    return true;
  }
  bool compress = allow_compression && text.size() >= format::kCompressMinChars &&
                  text.size() <= format::kCompressMaxChars;
  if (compress) {
    for (char16_t u : text) {
      if (u == 0 || u > 0xFF) {
        compress = false;
        break;
      }
    }
  }
  if (!compress) {
    AppendUtf16Bytes(text, out);
    return true;
  }
  out->reserve(text.size() + 2);
  out->push_back(static_cast<char>(format::kCompressedTextMark0));
  out->push_back(static_cast<char>(format::kCompressedTextMark1));
  for (char16_t u : text) out->push_back(static_cast<char>(u));
  return true;
}

std::optional<std::string> EncodeText(std::u16string_view text, bool allow_compression) {
  std::string out;
  if (!EncodeTextInto(text, allow_compression, &out)) return std::nullopt;
  return out;
}

std::u16string DecodeText(std::string_view bytes) {
  std::u16string out;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  if (n > 2 && p[0] == format::kCompressedTextMark0 && p[1] == format::kCompressedTextMark1) {
    bool compressed = true;
    size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out.push_back(p[i++]);
      } else if (i + 1 < n) {
        out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
        i += 2;
      } else {
        break;
      }
    }
    return out;
  }
  out.reserve(n / 2);
  for (size_t i = 0; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  return out;
}

double NowAsOleDate() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Days from 1899-12-30 to the local calendar date, by the civil-from-days algorithm.
  auto days_from_civil = [](int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
  };
  int days = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                             static_cast<unsigned>(local.tm_mday)) -
             days_from_civil(1899, 12, 30);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
  return days + seconds / 86400.0;
}

}  // namespace rowvane::target
