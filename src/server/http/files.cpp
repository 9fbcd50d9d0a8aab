// Path checks, content types and byte ranges for the media and web UI file services.
#include "server/http/files.hpp"

#include <array>
#include <charconv>
#include <system_error>

#include "assets/assets.hpp"
#include "text/text.hpp"
#include "util/file.hpp"

namespace tolvex::server::files {

namespace {

std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::array<TypeRow, 28> kWebTypes{{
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

template <std::size_t N>
std::string_view lookup(const std::array<TypeRow, N>& table, const std::filesystem::path& file) {
  std::string ext = lower_extension(file);
  for (const auto& row : table)
    if (row.extension == ext) return row.type;
  return kOctetStream;
}

bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> decode_path(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = text::hex_digit_value(raw[i + 1]);
      int lo = text::hex_digit_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::optional<std::filesystem::path> relative_path(std::string_view decoded) {
  std::filesystem::path out;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t slash = decoded.find('/', start);
    if (slash == std::string_view::npos) slash = decoded.size();
    std::string_view part = decoded.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    start = slash + 1;
  }
  return out;
}

Lookup find_in_folder(const std::filesystem::path& root, const std::filesystem::path& relative) {
  auto real_root = real_path(root);
  if (!real_root) return {};
  auto real = real_path(*real_root / relative);
  if (!real || !path_within(*real_root, *real)) return {};
  std::error_code ec;
  auto status = std::filesystem::status(*real, ec);
  if (ec) return {};
  if (std::filesystem::is_regular_file(status)) return {Found::File, *real};
  if (std::filesystem::is_directory(status)) return {Found::Folder, *real};
  return {};  // sockets, pipes and devices are never served
}

std::string_view web_content_type(const std::filesystem::path& file) {
  return lookup(kWebTypes, file);
}

std::string_view media_content_type(const std::filesystem::path& file) {
  return assets::mime_type_for_file_name(file.filename().string());
}

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  header = trim_ows(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return {};
  std::string_view spec = trim_ows(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return {};
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view first_text = trim_ows(spec.substr(0, dash));
  std::string_view last_text = trim_ows(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (first_text.empty()) {
    // A suffix: the last N bytes.
    std::uint64_t suffix = 0;
    if (!parse_u64(last_text, suffix)) return {};
    if (suffix == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    first = suffix >= size ? 0 : size - suffix;
    return {RangeKind::Partial, {first, size - 1}};
  }
  if (!parse_u64(first_text, first)) return {};
  if (last_text.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_u64(last_text, last) || last < first) return {};
    if (size > 0 && last >= size) last = size - 1;
  }
  if (first >= size) return {RangeKind::Unsatisfiable, {}};
  return {RangeKind::Partial, {first, last}};
}

}  // namespace tolvex::server::files
