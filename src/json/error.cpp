// The reader's error texts in their one shape.
#include "json/error.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tolvex::json {

std::string Error::text() const {
  if (position.line == 0) return message;
  return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

namespace {

// Debug-style quoting of a string, as the messages show it.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // The byte is unsigned so that values from 0x80 up, the parts of multi-byte UTF-8 characters,
  // fail the `< 0x20` test and are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string float_text(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (std::isnan(v)) return "NaN";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc{} ? end : buf);
  // to_chars writes the shortest text that reads back as the same double, so 4.0 arrives as `4`;
  // the added `.0` tells it from an integer. `1e+30` has an `e` and stays.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      return "integer `" + std::string(node.negative ? "-" : "") + std::to_string(node.magnitude) + "`";
    case Kind::Float:
      return "floating point `" + float_text(node.number) + "`";
    case Kind::String:
      return "string " + quoted(node.text);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Position error_position(const Node& node) {
  return node.kind == Kind::Array || node.kind == Kind::Object ? node.start : node.end;
}

Error invalid_type(const Node& node, std::string_view expected) {
  return {"invalid type: " + describe(node) + ", expected " + std::string(expected), error_position(node)};
}

Error invalid_value(const Node& node, std::string_view expected) {
  return {"invalid value: " + describe(node) + ", expected " + std::string(expected), error_position(node)};
}

Error missing_field(std::string_view key, Position at) {
  return {"missing field `" + std::string(key) + "`", at};
}

// read_struct() passes the table's key, so a repeat written with the alias is still reported under
// the main name.
Error duplicate_field(std::string_view key, Position at) {
  return {"duplicate field `" + std::string(key) + "`", at};
}

Error invalid_length(std::size_t length, std::string_view expected, Position at) {
  return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected), at};
}

// For the names a and b the text ends in "expected one of `a`, `b`"; a single name stands without
// "one of".
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected, Position at) {
  std::string m = "unknown variant `" + std::string(name) + "`, expected ";
  if (expected.empty()) {
    m += "no variants";
  } else if (expected.size() == 1) {
    m += "`" + std::string(expected[0]) + "`";
  } else {
    m += "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) m += ", ";
      m += "`" + std::string(expected[i]) + "`";
    }
  }
  return {m, at};
}

Error custom(std::string message, Position at) {
  return {std::move(message), at};
}

}  // namespace tolvex::json
