// The file services' decisions, apart from HTTP: decoding and checking a request path, finding the
// file inside its folder (never outside it, symbolic links included), content types, byte ranges,
// and for the web UI the compressed copy to send, how long browsers may keep a file and whether a
// conditional request is answered "not modified".
#pragma once

#include <ctime>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/copies.hpp"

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

// The web build writes a brotli copy "name.br" and a gzip copy "name.gz" beside every file that
// compresses; the web UI's file service sends the best one the request accepts (copies.hpp).

// The coding to send, given the request's Accept-Encoding (none: the header is absent) and which
// copies exist: the acceptable one with the highest weight, brotli before gzip at equal weight;
// Identity when neither is acceptable ("q=0", or not listed and no "*").
Coding choose_coding(std::optional<std::string_view> accept_encoding, bool brotli_copy, bool gzip_copy);

struct Variant {
  std::filesystem::path path;  // the file to send
  Coding coding = Coding::Identity;
  bool has_copies = false;  // whether the answer depends on Accept-Encoding
  FileIdentity identity;    // of the file to send, as it was when chosen
};
// What to send for the web file `plain`: its copy in the chosen coding, or the plain file for a
// range request (ranges count in the plain file's bytes). A copy answers only for the exact bytes
// it was made from, whatever the files' dates: one that `verdicts` does not find to decode to the
// file's bytes is ignored, and so is a copy that is not a regular file of its own (a link).
Variant choose_variant(CopyVerdicts& verdicts, const std::filesystem::path& plain,
                       std::optional<std::string_view> accept_encoding, bool range_requested);

// How long browsers keep a web file: content-hashed files under "/assets/" for good (a new build
// has new names); everything else is checked with the server each time it is used.
enum class Caching : std::uint8_t { Immutable, Revalidate };
Caching web_caching(std::string_view request_path);
std::string_view cache_control(Caching caching);

// The validators of one file as sent: a strong entity tag of its size, modification time and
// coding, and its modification time as an HTTP date.
struct Validators {
  std::string etag;
  std::string last_modified;
};
Validators validators(std::uint64_t size, const timespec& modified, Coding coding);

// Whether a GET or HEAD with these conditional headers is answered 304: If-None-Match when
// present (weak comparison, "*" matches), otherwise If-Modified-Since (an HTTP date, to the
// second) against `modified`.
bool not_modified(std::optional<std::string_view> if_none_match,
                  std::optional<std::string_view> if_modified_since, const Validators& current,
                  std::time_t modified);

// Whether a range request is served as a range, given its If-Range (none: absent): only when that
// validator is the current file's strong entity tag or exactly its modification date. Without
// `current` (a file sent without validators) no If-Range matches. Otherwise the whole file goes.
bool range_applies(std::optional<std::string_view> if_range, const Validators* current, std::time_t modified);

}  // namespace tolvex::server::files
