// Text helpers shared by every store: Unicode white-space trimming, code-point lengths and cuts,
// ASCII and Unicode case changes, UTF-8 checks, hexadecimal digits and the message of a length limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::text {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes leading and trailing white space; the input must be valid UTF-8.
std::string_view trim(std::string_view s);
std::string trimmed(std::string_view s);

// Number of code points of valid UTF-8 text.
std::size_t char_count(std::string_view s);
// The first `n` code points of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n);

std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
inline bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_valid_utf8(std::string_view s);
// Length in bytes of the longest valid UTF-8 prefix.
std::size_t valid_utf8_prefix(std::string_view s);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);

// Decodes one code point at `i` of valid UTF-8 and advances `i`.
char32_t decode_at(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// Full Unicode lower-case mapping (ICU).
std::string unicode_lower(std::string_view s);

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// "{what} cannot exceed {limit} characters.": the message of a length limit, built from the limit.
std::string too_long(std::string_view what, std::size_t limit);

}  // namespace tolvex::text
