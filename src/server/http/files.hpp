// The file services' decisions, apart from HTTP: decoding and checking a request path, finding the
// file inside its folder (never outside it, symbolic links included), content types, byte ranges,
// and for the web UI the compressed copy to send, how long browsers may keep a file and whether a
// conditional request is answered "not modified".
#pragma once

#include <ctime>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/copies.hpp"

namespace tolvex::server::files {

// The path of a request target, its query and fragment left out: an origin-form target
// ("/assets/app.js?v=2") as it is, an absolute-form one ("http://host:3875/assets/app.js") by the
// path of its URI ("/" when it has none).
std::string_view target_path(std::string_view target);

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
// it was made from, whatever the files' dates: one whose check does not find it to decode to the
// file's bytes is ignored, and so is a copy that is not a regular file of its own (a link). The
// choice is made in steps, so that the checks may run elsewhere: question() names the copy whose
// verdict is wanted next (none once the choice is made), and answer() gives that verdict. The copy
// the request would take first is asked about first, the other only when that one does not
// answer: one answering copy is enough for Vary, so a first request decodes one copy where both
// are good.
class VariantChoice {
 public:
  VariantChoice(const std::filesystem::path& plain, std::optional<std::string_view> accept_encoding,
                bool range_requested);
  const CopyPair* question();
  void answer(bool answers);
  Variant variant() const;

 private:
  std::filesystem::path plain_;
  std::optional<std::string> accept_encoding_;
  bool range_requested_ = false;
  bool plain_found_ = false;
  FileIdentity plain_identity_;
  std::array<Coding, 2> order_{};
  std::size_t next_ = 0;  // in order_
  std::optional<CopyPair> asked_;
  std::optional<CopyPair> brotli_, gzip_;  // the copies that answer
};

// The same choice with the checks made on this thread.
Variant choose_variant(CopyVerdicts& verdicts, const std::filesystem::path& plain,
                       std::optional<std::string_view> accept_encoding, bool range_requested);

// How long browsers keep a web file: content-hashed files under "/assets/" for good (a new build
// has new names); everything else is checked with the server each time it is used.
enum class Caching : std::uint8_t { Immutable, Revalidate };
Caching web_caching(std::string_view request_path);
std::string_view cache_control(Caching caching);

// "Sun, 06 Nov 1994 08:49:37 GMT", with English names whatever the program's locale.
std::string http_date(std::time_t when);
// An HTTP date in any of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
// "Sunday, 06-Nov-94 08:49:37 GMT" (a two-digit year more than 50 years after `now`'s is taken
// from the century before) and asctime's "Sun Nov  6 08:49:37 1994". None for anything else.
std::optional<std::time_t> parse_http_date(std::string_view text, std::time_t now);

// The validators of one file as sent: a strong entity tag of its identity and coding, which
// changes with every change of the file's bytes (its change time changes with them, whatever its
// modification time says), and its modification time as an HTTP date. None while the file may
// still change unseen: it changed at or after `looked_at`, the file clock read before its identity.
struct Validators {
  std::string etag;
  std::string last_modified;
};
std::optional<Validators> validators(const FileIdentity& identity, Coding coding, const timespec& looked_at);

// Whether a GET or HEAD with these conditional headers is answered 304: If-None-Match when
// present (weak comparison, "*" matches), otherwise If-Modified-Since (an HTTP date in any form,
// to the second) against `modified`.
bool not_modified(std::optional<std::string_view> if_none_match,
                  std::optional<std::string_view> if_modified_since, const Validators& current,
                  std::time_t modified);

// Whether a range request is served as a range, given its If-Range (none: absent): only when that
// validator is the current file's strong entity tag. A date never is, since a file's bytes can
// change while its date stays; nor does any If-Range match without `current` (a file sent without
// validators). Otherwise the whole file goes.
bool range_applies(std::optional<std::string_view> if_range, const Validators* current);

}  // namespace tolvex::server::files
