// The strict JSON text parser.
#include "json/parser.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "text/text.hpp"

namespace tolvex::json {

namespace {

// Parses one JSON value by recursive descent over a byte view. run() first checks the whole input
// as UTF-8, then value() picks a routine by the next byte, and array() and object() call back into
// value() one level deeper. They share the cursor i_ and the line and column of the last consumed
// byte, which step() moves together. Errors take their position from that state, so a byte is
// consumed before it is rejected. The first error ends the parse and is passed up unchanged.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Read<Node> run() {
    // An encoding fault anywhere wins over a syntax error before it, and string() can then copy
    // bytes without checking them. advance_to() walks the good prefix to count lines; one more
    // step() puts the position on the first bad byte.
    if (std::size_t good = text::valid_utf8_prefix(s_); good < s_.size()) {
      advance_to(good);
      step();
      return fail(error_here("invalid unicode code point"));
    }
    skip_ws();
    Node root;
    if (auto r = value(root, 0); !r) return fail(std::move(r).error());
    skip_ws();
    if (i_ < s_.size()) {
      step();
      return fail(error_here("trailing characters"));
    }
    return root;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;       // next byte
  std::uint32_t line_ = 1;  // of the last consumed byte
  std::uint32_t col_ = 0;   // of the last consumed byte

  Position here() const { return {line_, col_}; }
  Error error_here(std::string msg) const { return {std::move(msg), here()}; }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  // Needs at_end() to be false, since s_[i_] is read unchecked. Columns count bytes, so a two-byte
  // UTF-8 character takes two; a newline counts as column 0 of the line it opens.
  void step() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }
  void advance_to(std::size_t target) {
    while (i_ < target) step();
  }
  void skip_ws() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      step();
    }
  }

  Check value(Node& out, int depth) {
    if (at_end()) return fail(error_here("EOF while parsing a value"));
    char c = peek();
    switch (c) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"':
        out.kind = Kind::String;
        step();
        out.start = here();
        return string(out.text, out.end);
      case 't':
        return literal(out, "true", Kind::Bool, true);
      case 'f':
        return literal(out, "false", Kind::Bool, false);
      case 'n':
        return literal(out, "null", Kind::Null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        step();
        return fail(error_here("expected value"));
    }
  }

  // value() has matched the first letter, so comparison starts at index 1. Nothing is checked
  // after the word: `truex` yields true here, and the caller then rejects the `x`.
  Check literal(Node& out, std::string_view word, Kind kind, bool b) {
    step();
    out.start = here();
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (at_end()) return fail(error_here("EOF while parsing a value"));
      if (peek() != word[k]) {
        step();
        return fail(error_here("expected ident"));
      }
      step();
    }
    out.kind = kind;
    out.boolean = b;
    out.end = here();
    return {};
  }

  Check number(Node& out) {
    std::size_t begin = i_;
    bool negative = false;
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (peek() == '-') {
      negative = true;
      step();
    }
    out.start = here();
    if (!digit()) {
      if (!at_end()) step();
      return fail(error_here(at_end() ? "EOF while parsing a value" : "invalid number"));
    }
    // A leading zero must stand alone: `0` and `0.5` pass, `01` fails on the `1`.
    if (peek() == '0') {
      step();
      if (digit()) {
        step();
        return fail(error_here("invalid number"));
      }
    } else {
      while (digit()) step();
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      step();
      if (!digit()) {
        if (!at_end()) step();
        return fail(error_here(at_end() ? "EOF while parsing a value" : "invalid number"));
      }
      while (digit()) step();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      step();
      if (!at_end() && (peek() == '+' || peek() == '-')) step();
      if (!digit()) {
        if (!at_end()) step();
        return fail(error_here(at_end() ? "EOF while parsing a value" : "invalid number"));
      }
      while (digit()) step();
    }
    if (negative && out.start.column > 0) out.start.column -= 1;
    out.end = here();
    // The copy gives strtod the terminated string it needs, which a view into the input does not.
    std::string lexeme(s_.substr(begin, i_ - begin));
    if (!is_float) {
      std::string_view digits = std::string_view(lexeme).substr(negative ? 1 : 0);
      std::uint64_t mag = 0;
      bool overflow = false;
      for (char d : digits) {
        std::uint64_t v = static_cast<std::uint64_t>(d - '0');
        // Tests mag * 10 + v against the u64 limit without computing it, as the result could wrap.
        // For 18446744073709551616 the last digit meets mag 1844674407370955161 and the bound
        // (UINT64_MAX - 6) / 10 = 1844674407370955160, so it overflows; with a final 5 the bound
        // is one higher and the value fits.
        if (mag > (UINT64_MAX - v) / 10) {
          overflow = true;
          break;
        }
        mag = mag * 10 + v;
      }
      // Integers beyond the 64-bit ranges are kept as floating point, like other JSON readers do.
      if (!overflow && (!negative || mag <= (std::uint64_t{1} << 63))) {
        out.kind = Kind::Integer;
        // -0 is stored as plain 0, so read_int() accepts it for unsigned types too.
        out.negative = negative && mag != 0;
        out.magnitude = mag;
        return {};
      }
    }
    out.kind = Kind::Float;
    out.number = std::strtod(lexeme.c_str(), nullptr);
    // strtod returns infinity for a value that is too large, such as 1e400. One that is too small,
    // such as 1e-400, comes out finite and is accepted.
    if (!std::isfinite(out.number)) return fail(error_here("number out of range"));
    return {};
  }

  Check hex4(unsigned& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail(error_here("EOF while parsing a string"));
      int h = text::hex_digit_value(peek());
      step();
      if (h < 0) return fail(error_here("invalid escape"));
      out = out * 16 + static_cast<unsigned>(h);
    }
    return {};
  }

  // Called after the opening quote; leaves `end` on the closing quote.
  Check string(std::string& out, Position& end) {
    for (;;) {
      if (at_end()) return fail(error_here("EOF while parsing a string"));
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        step();
        end = here();
        return {};
      }
      if (c < 0x20) {
        step();
        return fail(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      if (c != '\\') {
        // Copy a run of plain bytes at once (already checked as UTF-8).
        std::size_t run = i_;
        // The run holds at least one byte, because c was no quote, backslash or control byte, so
        // each pass makes progress.
        while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' &&
               static_cast<unsigned char>(s_[run]) >= 0x20)
          ++run;
        out.append(s_.substr(i_, run - i_));
        advance_to(run);
        continue;
      }
      step();
      if (at_end()) return fail(error_here("EOF while parsing a string"));
      char e = peek();
      step();
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (auto r = hex4(cp); !r) return r;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              if (!at_end()) step();
              return fail(error_here("unexpected end of hex escape"));
            }
            step();
            step();
            unsigned lo;
            if (auto r = hex4(lo); !r) return r;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          text::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return fail(error_here("invalid escape"));
      }
    }
  }

  Check array(Node& out, int depth) {
    step();
    out.kind = Kind::Array;
    out.start = here();
    // The root has depth 0, so 127 nested containers pass and the 128th fails on its opening
    // bracket. This bounds the recursion and with it the stack use.
    if (depth + 1 >= kMaxDepth) return fail(error_here("recursion limit exceeded"));
    skip_ws();
    if (!at_end() && peek() == ']') {
      step();
      out.end = here();
      return {};
    }
    for (;;) {
      out.items.emplace_back();
      // Parsed in place: deeper calls add only to this element's own children, so the reference
      // from back() stays valid.
      if (auto r = value(out.items.back(), depth + 1); !r) return r;
      skip_ws();
      if (at_end()) return fail(error_here("EOF while parsing a list"));
      char c = peek();
      step();
      if (c == ']') {
        out.end = here();
        return {};
      }
      if (c != ',') return fail(error_here("expected `,` or `]`"));
      skip_ws();
      if (!at_end() && peek() == ']') {
        step();
        return fail(error_here("trailing comma"));
      }
    }
  }

  Check object(Node& out, int depth) {
    step();
    out.kind = Kind::Object;
    out.start = here();
    if (depth + 1 >= kMaxDepth) return fail(error_here("recursion limit exceeded"));
    skip_ws();
    if (!at_end() && peek() == '}') {
      step();
      out.end = here();
      return {};
    }
    for (;;) {
      skip_ws();
      if (at_end()) return fail(error_here("EOF while parsing an object"));
      if (peek() != '"') {
        step();
        // An empty object has already returned, so a `}` at this point can only follow a comma.
        return fail(error_here(peek_was('}') ? "trailing comma" : "key must be a string"));
      }
      step();
      Member m;
      if (auto r = string(m.key, m.key_end); !r) return r;
      skip_ws();
      if (at_end()) return fail(error_here("EOF while parsing an object"));
      if (peek() != ':') {
        step();
        return fail(error_here("expected `:`"));
      }
      step();
      skip_ws();
      if (auto r = value(m.value, depth + 1); !r) return r;
      // Repeated keys are kept: `{"a":1,"a":2}` yields two members, and read_struct() reports the
      // duplicate if the key is in its table.
      out.members.push_back(std::move(m));
      skip_ws();
      if (at_end()) return fail(error_here("EOF while parsing an object"));
      char c = peek();
      step();
      if (c == '}') {
        out.end = here();
        return {};
      }
      if (c != ',') return fail(error_here("expected `,` or `}`"));
    }
  }

  bool peek_was(char c) const { return i_ > 0 && s_[i_ - 1] == c; }
};

}  // namespace

// Nodes hold their own copies of texts and keys, so the result may outlive the input.
Read<Node> parse_text(std::string_view text) {
  return Parser(text).run();
}

}  // namespace tolvex::json
