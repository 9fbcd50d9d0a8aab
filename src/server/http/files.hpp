// The file services' decisions, apart from HTTP: decoding and checking a request path, finding the
// file inside its folder (never outside it, symbolic links included), content types, byte ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::server::files {

// Percent-decodes a URL path. None for a malformed escape, a NUL byte or a backslash.
std::optional<std::string> decode_path(std::string_view raw);

// The parts of a decoded path below a folder: empty parts and "." are dropped; ".." refuses it.
std::optional<std::filesystem::path> relative_path(std::string_view decoded);

enum class Found : std::uint8_t { File, Folder, Missing };
struct Lookup {
  Found found = Found::Missing;
  std::filesystem::path path;  // the resolved path (File or Folder)
};

// Resolves `relative` inside `root` and accepts it only when the real path lies inside the real
// root.
Lookup find_in_folder(const std::filesystem::path& root, const std::filesystem::path& relative);

// Content types of the web UI by extension; application/octet-stream for the rest.
std::string_view web_content_type(const std::filesystem::path& file);
// Only the media library's types; application/octet-stream for the rest.
std::string_view media_content_type(const std::filesystem::path& file);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
enum class RangeKind : std::uint8_t { Whole, Partial, Unsatisfiable };
struct RangeRequest {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};

// One "bytes=" range of a file of `size` bytes. Anything that is not a single byte range
// (several ranges, other units, garbage) is served whole.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

}  // namespace tolvex::server::files
