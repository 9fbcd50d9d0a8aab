// Unicode white space, code points, case changes and UTF-8 checks.
#include "text/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolvex::text {

// Handles UTF-8 held in plain byte strings. decode_at turns bytes into code points without
// checking them, and trim and first_chars step through text with it, so these need valid input.
// valid_sequence is the strict counterpart: valid_utf8_prefix, is_valid_utf8 and lossy_utf8 are
// built on it, and bytes of unknown origin belong there first. No state is kept between calls, and
// the views that trim and first_chars return point into the caller's bytes.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The lead byte alone picks the length, and the payload bits of the following bytes are shifted in
// behind it: C3 A9 gives (3 << 6) | 0x29 = 0xE9. `i` must be below s.size(); it moves forward on
// every path, which the loops of the callers rely on.
char32_t decode_at(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c < 0xE0 && i + 1 < s.size()) {
    char32_t r = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    i += 2;
    return r;
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    char32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    i += 3;
    return r;
  }
  if (i + 3 < s.size()) {
    char32_t r =
        ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    i += 4;
    return r;
  }
  ++i;  // truncated input: step over the byte rather than loop
  return 0xFFFD;
}

// The size of `c` picks the shortest form, one to four bytes: U+20AC falls below 0x10000 and
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_at(s, next))) break;
    begin = next;
  }
  // The back is scanned by stepping over continuation bytes (10xxxxxx) to the lead byte, then
  // decoding from there. For U+3000, stored as E3 80 80, `start` moves back two bytes to E3. Text
  // that is all white space leaves begin at s.size(), so this loop does not run and the result is
  // empty.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!is_white_space(decode_at(s, probe))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string trimmed(std::string_view s) {
  return std::string(trim(s));
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Each code point has exactly one byte that is not a continuation byte, so counting those is
  // enough: 61 C3 A9 counts 2.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Whole code points are stepped over, so the cut cannot split one; a text shorter than `n` comes
  // back whole.
  while (i < s.size() && n > 0) {
    decode_at(s, i);
    --n;
  }
  return s.substr(0, i);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte characters lie outside a-z and pass through unchanged, so valid UTF-8
  // stays valid.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the length of the maximal
// invalid subpart (at least 1), following the Unicode recommendation for U+FFFD substitution.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they fall
  // to the last branch with `bad` still 1.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // Only the second byte has a narrower range: after E0 it keeps out overlong forms, after ED
    // the surrogates.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    // After F0 the limit keeps out overlong forms, after F4 the values above U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) {
      // The k bytes before this one fitted and form the invalid part; this byte is examined
      // afresh. In E2 82 41, 41 fails at k = 2, so lossy_utf8 writes one U+FFFD and then keeps the
      // "A".
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view s) {
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    std::size_t n = valid_sequence(s, i, bad);
    if (n == 0) break;
    i += n;
  }
  return i;
}

bool is_valid_utf8(std::string_view s) {
  return valid_utf8_prefix(s) == s.size();
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    std::size_t n = valid_sequence(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language, such as the Turkish rule
  // for "I". The byte length may change.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string too_long(std::string_view what, std::size_t limit) {
  return std::string(what) + " cannot exceed " + std::to_string(limit) + " characters.";
}

}  // namespace tolvex::text
