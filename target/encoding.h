// Pure encoding helpers of the engine: little-endian integers, the header's RC4 mask, UTF-8 and
// UTF-16 text, Jet's compressed text form, OLE dates. No state, no I/O.
#ifndef ROWVANE_TARGET_ENCODING_H_
#define ROWVANE_TARGET_ENCODING_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace rowvane::target {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutU64(p, bits);
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline double GetDouble(const uint8_t* p) {
  uint64_t bits = GetU64(p);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// Appending forms, for building byte strings.
inline void AppendU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v));
  out->push_back(static_cast<char>(v >> 8));
}
inline void AppendU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// A page-row reference: row number in the low byte, page in the upper 24 bits.
inline uint32_t MakePageRow(uint32_t page, uint8_t row) { return (page << 8) | row; }
inline uint32_t PageOf(uint32_t page_row) { return page_row >> 8; }
inline uint8_t RowOf(uint32_t page_row) { return static_cast<uint8_t>(page_row & 0xFF); }

// XORs `size` bytes at `data` with the RC4 key stream of `key` (applying it twice restores the
// input).
void Rc4Xor(const uint8_t* key, size_t key_size, uint8_t* data, size_t size);

// UTF-8 <-> UTF-16. Characters above U+FFFF become (and come from) surrogate pairs.
// Utf8ToUtf16 returns nothing for invalid UTF-8; Utf16ToUtf8 turns an unpaired surrogate
// into U+FFFD.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Bytes of `text` as stored in a Text or Memo value: the compressed form (FF FE + one byte per
// character) when `allow_compression` and every unit is in U+0001..U+00FF and the length is
// 3..1024 units; otherwise UTF-16LE. A value that starts with U+FEFF (whose plain bytes would
// read as the compression mark) is stored as FF FE 00 + UTF-16LE. Returns nothing only for a
// U+FEFF-first value that also holds a unit whose low byte is 0, which no reader could decode.
std::optional<std::string> EncodeText(std::u16string_view text, bool allow_compression);
// EncodeText into `out` (replaced), reusing its room; false where EncodeText gives nothing.
bool EncodeTextInto(std::u16string_view text, bool allow_compression, std::string* out);

// The inverse of EncodeText (and of Jet's mixed compressed / uncompressed segments).
std::u16string DecodeText(std::string_view bytes);

// UTF-16LE bytes of `text`, no compression (names in TDEFs and catalog rows).
std::string Utf16Bytes(std::u16string_view text);

// The current local time as an OLE date: days since 1899-12-30 with the time of day as the
// fraction.
double NowAsOleDate();

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ENCODING_H_
