// UTF-8 for the whole program: one strict decoder (no overlong forms, no surrogates, nothing
// above U+10FFFF), and the character counts and cuts that never split a character.
#ifndef ROWVANE_COMMON_UTF8_H_
#define ROWVANE_COMMON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rowvane {

// Length of the well-formed UTF-8 sequence that starts at text[pos] (1 to 4), or 0 when none
// starts there (a stray continuation byte, a bad or missing continuation, an overlong form, a
// surrogate, a code point above U+10FFFF, a sequence cut short by the end of the text).
// With `code_point`, stores the decoded character of a well-formed sequence.
size_t Utf8SequenceLength(std::string_view text, size_t pos, char32_t* code_point = nullptr);

// Byte offset of the first byte that does not start a well-formed sequence; npos when all of
// `text` is valid UTF-8.
size_t FindInvalidUtf8(std::string_view text);

// Appends `code_point` (at most U+10FFFF) as UTF-8.
void AppendUtf8(char32_t code_point, std::string* out);

// Characters of `text`; a byte that starts no well-formed sequence counts as one.
size_t Utf8CharCount(std::string_view text);

// The first `count` characters of `text` (all of it when it has fewer), counted as
// Utf8CharCount counts them.
std::string_view Utf8FirstChars(std::string_view text, size_t count);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a
// character.
std::string_view Utf8PrefixBytes(std::string_view text, size_t max_bytes);

// UTF-16 code units the text takes: two for a character above U+FFFF, one for any other
// character and for each byte that starts no well-formed sequence.
size_t Utf16Length(std::string_view text);

}  // namespace rowvane

#endif  // ROWVANE_COMMON_UTF8_H_
