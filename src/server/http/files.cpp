// Path checks, content types and byte ranges for the media and web UI file services.
#include "server/http/files.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

#include "assets/assets.hpp"
#include "text/text.hpp"
#include "util/content_types.hpp"
#include "util/file.hpp"

namespace tolvex::server::files {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = lower(file.extension().string());
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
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

// Calls `each` with every element of a comma-separated header list, trimmed, empty ones skipped.
template <typename Each>
void for_each_element(std::string_view list, Each each) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view element = trim_ows(list.substr(0, comma));
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// A weight "q=0.5" as thousandths (0 to 1000); none when it is malformed.
std::optional<int> parse_weight(std::string_view text) {
  text = trim_ows(text);
  if (text.size() < 2 || (text[0] != 'q' && text[0] != 'Q') || text[1] != '=') return std::nullopt;
  text.remove_prefix(2);
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int whole = text[0] - '0';
  text.remove_prefix(1);
  int thousandths = 0;
  if (!text.empty()) {
    if (text[0] != '.' || text.size() > 4) return std::nullopt;
    int scale = 100;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      thousandths += (c - '0') * scale;
      scale /= 10;
    }
  }
  int weight = whole * 1000 + thousandths;
  if (weight > 1000) return std::nullopt;
  return weight;
}

bool regular_file_stat(const std::filesystem::path& path, struct stat& st, bool follow_links) {
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 && S_ISREG(st.st_mode);
}

// A content hash as the web build puts it into a name under "/assets/": "index-DTz8zVjK.js" (eight
// characters of A-Z, a-z, 0-9, "_" and "-" after the last part's dash).
bool has_content_hash(std::string_view file_name) {
  std::string_view stem = file_name.substr(0, file_name.find('.'));
  constexpr std::size_t kHashLength = 8;
  if (stem.size() < kHashLength + 2 || stem[stem.size() - kHashLength - 1] != '-') return false;
  for (char c : stem.substr(stem.size() - kHashLength)) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT", with English names whatever the program's locale.
std::string http_date(std::time_t when) {
  std::tm tm = {};
  gmtime_r(&when, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<std::size_t>(tm.tm_wday)].data(), tm.tm_mday,
                kMonths[static_cast<std::size_t>(tm.tm_mon)].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

bool digits(std::string_view text, int& out) {
  std::uint64_t value = 0;
  if (!parse_u64(text, value)) return false;
  out = static_cast<int>(value);
  return true;
}

// An HTTP date in its preferred form; none for the obsolete forms and anything else.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  text = trim_ows(text);
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  constexpr std::size_t kLength = 29;
  if (text.size() != kLength || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  std::tm tm = {};
  int month = -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == text.substr(8, 3)) month = static_cast<int>(i);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (month < 0 || !digits(text.substr(5, 2), day) || !digits(text.substr(12, 4), year) ||
      !digits(text.substr(17, 2), hour) || !digits(text.substr(20, 2), minute) ||
      !digits(text.substr(23, 2), second))
    return std::nullopt;
  tm.tm_mday = day;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

std::string_view opaque_tag(std::string_view tag) {
  tag = trim_ows(tag);
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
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
  return content_types::for_extension(lower_extension(file));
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

Coding choose_coding(std::optional<std::string_view> accept_encoding, bool brotli_copy, bool gzip_copy) {
  if (!accept_encoding) return Coding::Identity;
  std::optional<int> brotli, gzip, any;
  for_each_element(*accept_encoding, [&](std::string_view element) {
    std::size_t semicolon = element.find(';');
    std::string name = lower(trim_ows(element.substr(0, semicolon)));
    std::optional<int> weight = 1000;
    if (semicolon != std::string_view::npos) weight = parse_weight(element.substr(semicolon + 1));
    if (!weight) return;
    if (name == "br")
      brotli = weight;
    else if (name == "gzip" || name == "x-gzip")
      gzip = weight;
    else if (name == "*")
      any = weight;
  });
  int brotli_weight = brotli_copy ? brotli.value_or(any.value_or(0)) : 0;
  int gzip_weight = gzip_copy ? gzip.value_or(any.value_or(0)) : 0;
  if (brotli_weight > 0 && brotli_weight >= gzip_weight) return Coding::Brotli;
  if (gzip_weight > 0) return Coding::Gzip;
  return Coding::Identity;
}

Variant choose_variant(CopyVerdicts& verdicts, const std::filesystem::path& plain,
                       std::optional<std::string_view> accept_encoding, bool range_requested) {
  Variant variant{plain, Coding::Identity, false, {}};
  struct stat plain_stat = {};
  if (!regular_file_stat(plain, plain_stat, true)) return variant;
  const FileIdentity plain_identity = identity_of(plain_stat);
  variant.identity = plain_identity;
  struct Copy {
    std::filesystem::path path;
    FileIdentity identity;
    bool answers = false;
  };
  // Copies are taken only as plain files beside it: never through a link that could lead away.
  auto look_at = [&](std::string_view suffix, Coding coding) {
    Copy copy{plain, {}, false};
    copy.path += std::string(suffix);
    struct stat copy_stat = {};
    if (!regular_file_stat(copy.path, copy_stat, false)) return copy;
    copy.identity = identity_of(copy_stat);
    copy.answers = verdicts.answers(plain, plain_identity, copy.path, copy.identity, coding);
    return copy;
  };
  // The copy the request would take first is checked first, and the other only when that one does
  // not answer: the request takes the first when it answers, and one answering copy is enough for
  // Vary. So a first request decodes one copy where both are good.
  const bool gzip_first = !range_requested && choose_coding(accept_encoding, true, true) == Coding::Gzip;
  Copy brotli, gzip;
  auto check_brotli = [&] { return (brotli = look_at(".br", Coding::Brotli)).answers; };
  auto check_gzip = [&] { return (gzip = look_at(".gz", Coding::Gzip)).answers; };
  if (gzip_first) {
    if (!check_gzip()) check_brotli();
  } else if (!check_brotli()) {
    check_gzip();
  }
  variant.has_copies = brotli.answers || gzip.answers;
  if (range_requested) return variant;
  variant.coding = choose_coding(accept_encoding, brotli.answers, gzip.answers);
  if (variant.coding != Coding::Identity) {
    const Copy& chosen = variant.coding == Coding::Brotli ? brotli : gzip;
    variant.path = chosen.path;
    variant.identity = chosen.identity;
  }
  return variant;
}

Caching web_caching(std::string_view request_path) {
  auto decoded = decode_path(request_path);
  if (!decoded) return Caching::Revalidate;
  auto relative = relative_path(*decoded);
  if (!relative || relative->empty() || *relative->begin() != "assets") return Caching::Revalidate;
  return has_content_hash(relative->filename().string()) ? Caching::Immutable : Caching::Revalidate;
}

std::string_view cache_control(Caching caching) {
  return caching == Caching::Immutable ? "public, max-age=31536000, immutable" : "no-cache";
}

Validators validators(std::uint64_t size, const timespec& modified, Coding coding) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modified.tv_sec) * 1000000000ULL +
                    static_cast<unsigned long long>(modified.tv_nsec),
                coding == Coding::Identity ? "" : "-", std::string(coding_name(coding)).c_str());
  return {tag, http_date(modified.tv_sec)};
}

bool not_modified(std::optional<std::string_view> if_none_match,
                  std::optional<std::string_view> if_modified_since, const Validators& current,
                  std::time_t modified) {
  if (if_none_match) {
    bool matched = false;
    for_each_element(*if_none_match, [&](std::string_view tag) {
      if (tag == "*" || opaque_tag(tag) == opaque_tag(current.etag)) matched = true;
    });
    return matched;
  }
  if (!if_modified_since) return false;
  std::optional<std::time_t> since = parse_http_date(*if_modified_since);
  return since && modified <= *since;
}

bool range_applies(std::optional<std::string_view> if_range, const Validators* current,
                   std::time_t modified) {
  if (!if_range) return true;
  if (!current) return false;
  std::string_view value = trim_ows(*if_range);
  // An entity tag matches only strongly: a weak tag never does.
  if (value.starts_with('"')) return value == current->etag;
  if (value.starts_with("W/")) return false;
  std::optional<std::time_t> date = parse_http_date(value);
  return date && *date == modified;
}

}  // namespace tolvex::server::files
