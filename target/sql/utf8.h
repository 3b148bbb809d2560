// UTF-8 checking and the conversions between UTF-8 and UTF-16 for the SQL front end (the
// engine uses the same ones).
// Strict: overlong forms, surrogate code points and values above U+10FFFF are invalid.
#ifndef ROWVANE_TARGET_SQL_UTF8_H_
#define ROWVANE_TARGET_SQL_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rowvane::target::sql {

// Byte offset of the first byte that does not start a valid UTF-8 sequence, or
// std::string_view::npos when all of `text` is valid.
size_t FindInvalidUtf8(std::string_view text);

// Appends `text` decoded to UTF-16 (surrogate pairs above U+FFFF) to `out`. Returns false, with
// `out` holding an unspecified prefix, when `text` is not valid UTF-8.
bool AppendUtf8AsUtf16(std::string_view text, std::u16string& out);

// Appends `text` encoded as UTF-8 to `out`; an unpaired surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);

// Length of the longest prefix of `text` no longer than `max_bytes` that ends on a character
// boundary (for cutting values shown in messages without splitting a character).
size_t Utf8PrefixLength(std::string_view text, size_t max_bytes);

}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_UTF8_H_
