// The one table of content types.
#include "util/content_types.hpp"

#include <array>
#include <string>

#include "text/text.hpp"

namespace tolvex::content_types {

namespace {

// Maps file extensions to content types through a constant table that for_extension searches from
// the top, while media_type cuts the parameters off such a type.
struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case, since the lookup lowers only its argument. The size must
// follow the number of rows: a larger one would leave blank rows that match an empty extension.
constexpr std::array<TypeRow, 28> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"ico", "image/x-icon"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

}  // namespace

std::string_view for_extension(std::string_view extension) {
  std::string lower = text::ascii_lower(extension);
  // The returned view points into the constant table, not into `lower`, so it outlives this call.
  for (const TypeRow& row : kTypes)
    if (row.extension == lower) return row.type;
  return kOctetStream;
}

std::string_view media_type(std::string_view content_type) {
  // Without a semicolon find gives npos, and substr then keeps the whole text. The result views
  // the caller's characters.
  return content_type.substr(0, content_type.find(';'));
}

}  // namespace tolvex::content_types
