// Path checks, content types and byte ranges for the media and web UI file services.
#include "server/http/files.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <system_error>
#include <utility>

#include "assets/assets.hpp"
#include "text/text.hpp"
#include "util/content_types.hpp"
#include "util/file.hpp"

namespace tolvex::server::files {

namespace {

// Turns the parts of an HTTP request for a file into decisions: which path, which encoding, which
// bytes, and whether the client's stored response still holds. The path steps build on each other:
// relative_path looks for ".." in text that decode_path has already decoded, and find_in_folder
// then checks where the result really lies. VariantChoice asks about compressed copies one at a
// time, and choose_coding weighs those that answered against Accept-Encoding. A file's identity
// feeds validators(), whose tag and date serve not_modified and range_applies. Malformed header
// values lead to a default or an empty result, not an exception.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "Logo.SVG" gives "svg"; a name without an extension gives an empty string.
std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = lower(file.extension().string());
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

// Digits only: no sign, no space, no empty text. A number beyond 64 bits, such as
// 18446744073709551616, fails in from_chars and leaves `out` as it was.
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
    // Without a comma the substr above took the whole rest, so the list is done. After a trailing
    // comma the list is empty and the loop condition ends it.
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
    // At most a dot and three digits. For "q=0.5" the rest is ".5", which adds 5 * 100 and gives
    // 500.
    if (text[0] != '.' || text.size() > 4) return std::nullopt;
    int scale = 100;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      thousandths += (c - '0') * scale;
      scale /= 10;
    }
  }
  int weight = whole * 1000 + thousandths;
  // "1.000" passes, while "1.001" comes to 1001 and is refused.
  if (weight > 1000) return std::nullopt;
  return weight;
}

// With follow_links false a symbolic link is looked at itself, and so never counts as a regular
// file.
bool regular_file_stat(const std::filesystem::path& path, struct stat& st, bool follow_links) {
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 && S_ISREG(st.st_mode);
}

// A content hash as the web build puts it into a name under "/assets/": "index-DTz8zVjK.js" (eight
// characters of A-Z, a-z, 0-9, "_" and "-" after the last part's dash).
bool has_content_hash(std::string_view file_name) {
  // Cut at the first dot, so "index-DTz8zVjK.js.map" has the same stem as "index-DTz8zVjK.js".
  std::string_view stem = file_name.substr(0, file_name.find('.'));
  constexpr std::size_t kHashLength = 8;
  // At least one character must stand before the dash. The stem "index-DTz8zVjK" has 14
  // characters, so its dash is looked for at index 5.
  if (stem.size() < kHashLength + 2 || stem[stem.size() - kHashLength - 1] != '-') return false;
  for (char c : stem.substr(stem.size() - kHashLength)) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The order of these tables follows tm_wday and tm_mon, as http_date indexes them with those and
// date_of uses a month's index as tm_mon.
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The callers pass at most four characters, so the value fits an int.
bool digits(std::string_view text, int& out) {
  std::uint64_t value = 0;
  if (!parse_u64(text, value)) return false;
  out = static_cast<int>(value);
  return true;
}

std::optional<int> index_in(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

// The parts of an HTTP date as read, before they are checked and counted.
struct DateParts {
  // These are views, so the text they point into must live until date_of returns.
  std::string_view day_name, day, month, year, time;
};

// Counts the parts; none when a name, a number or the time of day is not one.
std::optional<std::time_t> date_of(const DateParts& parts, bool long_day_name) {
  // The day must be a known name but is not compared with the date.
  if (!index_in(long_day_name ? std::span(kLongDays) : std::span(kDays), parts.day_name)) return std::nullopt;
  const std::optional<int> month = index_in(kMonths, parts.month);
  const std::string_view time = parts.time;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The length is tested first, so the indexing and the substr calls stay within the eight
  // characters.
  if (!month || time.size() != 8 || time[2] != ':' || time[5] != ':' || !digits(parts.day, day) ||
      !digits(parts.year, year) || !digits(time.substr(0, 2), hour) || !digits(time.substr(3, 2), minute) ||
      !digits(time.substr(6, 2), second))
    return std::nullopt;
  // 2000 is a leap year by the last rule, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::array<int, 12> kMonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months count from 0, so 1 is February.
  const int month_days = kMonthDays[static_cast<std::size_t>(*month)] + (*month == 1 && leap ? 1 : 0);
  // A leap second is taken as the next second.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::tm tm = {};
  tm.tm_mday = day;
  tm.tm_mon = *month;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the parts as UTC, whatever the server's time zone, and carries a second of 60
  // into the next minute.
  return timegm(&tm);
}

// The year of a two-digit one: this century's, unless that lies more than 50 years ahead.
int full_year(int two_digits, std::time_t now) {
  std::tm today = {};
  gmtime_r(&now, &today);
  const int this_year = today.tm_year + 1900;
  int year = this_year - this_year % 100 + two_digits;
  // If this year is 2024, "94" first becomes 2094, which is past 2074, and so ends as 1994; "30"
  // stays 2030.
  if (year > this_year + 50) year -= 100;
  return year;
}

// A 64-bit FNV-1a hash of the values, mixed once more so that every input bit reaches every output
// bit.
std::uint64_t hash_of(std::initializer_list<std::uint64_t> values) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::uint64_t value : values) {
    for (int byte = 0; byte < 8; ++byte) {
      // Bytes are taken from the lowest up by shifting, so the hash does not depend on the
      // machine's byte order. The order of the values does matter.
      hash ^= (value >> (byte * 8)) & 0xff;
      hash *= 1099511628211ULL;
    }
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

// Drops the weak mark but keeps the quotes, so W/"a" and "a" become equal.
std::string_view opaque_tag(std::string_view tag) {
  tag = trim_ows(tag);
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

}  // namespace

std::string_view target_path(std::string_view target) {
  const std::size_t scheme_end = target.find("://");
  if (scheme_end != std::string_view::npos && !target.starts_with('/')) {
    const std::string scheme = lower(target.substr(0, scheme_end));
    if (scheme == "http" || scheme == "https") {
      const std::string_view after_authority = target.substr(scheme_end + 3);
      const std::size_t path_start = after_authority.find_first_of("/?#");
      if (path_start == std::string_view::npos || after_authority[path_start] != '/') return "/";
      target = after_authority.substr(path_start);
    }
  }
  // The result is a view into the target, still percent-encoded.
  const std::size_t end = target.find_first_of("?#");
  return end == std::string_view::npos ? target : target.substr(0, end);
}

std::optional<std::string> decode_path(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Two characters must follow the percent sign: "%41" passes, "%4" does not.
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = text::hex_digit_value(raw[i + 1]);
      int lo = text::hex_digit_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%00" and "%5C" are refused like the plain characters. Decoding is
    // done once only: "%2541" becomes "%41".
    if (c == '\0' || c == '\\') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// Rebuilds the path part by part, so "/a//b/./c" becomes "a/b/c". No part contains a slash, so
// none can make the result absolute; "/" gives an empty path.
std::optional<std::filesystem::path> relative_path(std::string_view decoded) {
  std::filesystem::path out;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t slash = decoded.find('/', start);
    if (slash == std::string_view::npos) slash = decoded.size();
    std::string_view part = decoded.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    // At the last part this steps past the end of the text, which ends the loop.
    start = slash + 1;
  }
  return out;
}

Lookup find_in_folder(const std::filesystem::path& root, const std::filesystem::path& relative) {
  auto real_root = real_path(root);
  if (!real_root) return {};
  auto real = real_path(*real_root / relative);
  // Compared after real_path has been applied to both sides, and the same resolved path is what
  // gets examined and returned, not the one asked for.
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

// Takes the whole file name to the assets table, unlike web_content_type, which looks up the
// lower-case extension alone.
std::string_view media_content_type(const std::filesystem::path& file) {
  return assets::mime_type_for_file_name(file.filename().string());
}

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  header = trim_ows(header);
  constexpr std::string_view kUnit = "bytes=";
  // The unit is matched exactly; another unit, several ranges or malformed text give the default
  // result.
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
    // The last 500 bytes of 1000 start at 500; a suffix longer than the file takes it from 0.
    first = suffix >= size ? 0 : size - suffix;
    return {RangeKind::Partial, {first, size - 1}};
  }
  if (!parse_u64(first_text, first)) return {};
  if (last_text.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    // The order of the two ends is checked before the end is cut to the file. For 1000 bytes
    // "2000-3000" is thus well formed and turned down below as unsatisfiable, while "0-4999"
    // becomes 0 to 999.
    if (!parse_u64(last_text, last) || last < first) return {};
    if (size > 0 && last >= size) last = size - 1;
  }
  // This also catches every range of an empty file, so the 0 put into `last` for one is never
  // returned.
  if (first >= size) return {RangeKind::Unsatisfiable, {}};
  return {RangeKind::Partial, {first, last}};
}

Coding choose_coding(std::optional<std::string_view> accept_encoding, bool brotli_copy, bool gzip_copy) {
  if (!accept_encoding) return Coding::Identity;
  std::optional<int> brotli, gzip, any;
  for_each_element(*accept_encoding, [&](std::string_view element) {
    std::size_t semicolon = element.find(';');
    std::string name = lower(trim_ows(element.substr(0, semicolon)));
    // A coding named without a weight counts fully, as 1000.
    std::optional<int> weight = 1000;
    if (semicolon != std::string_view::npos) weight = parse_weight(element.substr(semicolon + 1));
    // An element with a malformed weight is ignored, as if the client had not sent it.
    if (!weight) return;
    if (name == "br")
      brotli = weight;
    else if (name == "gzip" || name == "x-gzip")
      gzip = weight;
    else if (name == "*")
      any = weight;
  });
  // A coding's own weight goes before that of "*", so "br;q=0, *" refuses brotli but allows gzip.
  // One that is neither named nor covered by "*" gets 0.
  int brotli_weight = brotli_copy ? brotli.value_or(any.value_or(0)) : 0;
  int gzip_weight = gzip_copy ? gzip.value_or(any.value_or(0)) : 0;
  // Brotli wins a tie. "gzip;q=0.8, *;q=0.5" gives gzip 800 against brotli 500, so gzip is chosen
  // if its copy exists.
  if (brotli_weight > 0 && brotli_weight >= gzip_weight) return Coding::Brotli;
  if (gzip_weight > 0) return Coding::Gzip;
  return Coding::Identity;
}

// Looks at the plain file once and keeps its identity for all questions. The header is copied, so
// the caller's text need not outlive the object.
VariantChoice::VariantChoice(const std::filesystem::path& plain,
                             std::optional<std::string_view> accept_encoding, bool range_requested)
    : plain_(plain), range_requested_(range_requested) {
  if (accept_encoding) accept_encoding_ = std::string(*accept_encoding);
  struct stat plain_stat = {};
  plain_found_ = regular_file_stat(plain, plain_stat, true);
  if (plain_found_) plain_identity_ = identity_of(plain_stat);
  // The coding the client would get if both copies existed is asked about first, since the first
  // copy that answers ends the questions.
  const bool gzip_first = !range_requested && choose_coding(accept_encoding, true, true) == Coding::Gzip;
  order_ = gzip_first ? std::array{Coding::Gzip, Coding::Brotli} : std::array{Coding::Brotli, Coding::Gzip};
}

// Call in turn with answer() until it returns null. The pointer leads into asked_, so it is good
// only until the next answer() or question().
const CopyPair* VariantChoice::question() {
  if (!plain_found_ || brotli_ || gzip_) return nullptr;
  // Copies are taken only as plain files beside it: never through a link that could lead away.
  while (next_ < order_.size()) {
    // Moves on before the copy is looked at, so no coding is asked about twice; a question left
    // unanswered is dropped by the next call.
    const Coding coding = order_[next_++];
    std::filesystem::path copy = plain_;
    copy += coding == Coding::Brotli ? ".br" : ".gz";
    struct stat copy_stat = {};
    if (!regular_file_stat(copy, copy_stat, false)) continue;
    asked_ = CopyPair{plain_, plain_identity_, std::move(copy), identity_of(copy_stat), coding};
    return &*asked_;
  }
  return nullptr;
}

// Does nothing when no question is open.
void VariantChoice::answer(bool answers) {
  if (!asked_) return;
  if (answers) (asked_->coding == Coding::Brotli ? brotli_ : gzip_) = std::move(asked_);
  // Moving from an optional leaves it holding a value, so it must be cleared for a second answer
  // to be ignored.
  asked_.reset();
}

Variant VariantChoice::variant() const {
  // The third value says that some copy answered, even if this client gets the plain file.
  Variant variant{plain_, Coding::Identity, brotli_ || gzip_, plain_identity_};
  // A range request gets the plain file, so its offsets count in the file's own bytes.
  if (range_requested_) return variant;
  variant.coding = choose_coding(accept_encoding_, brotli_.has_value(), gzip_.has_value());
  if (variant.coding != Coding::Identity) {
    const CopyPair& chosen = variant.coding == Coding::Brotli ? *brotli_ : *gzip_;
    variant.path = chosen.copy;
    // The identity changes together with the path, so that it describes the file actually named.
    variant.identity = chosen.copy_identity;
  }
  return variant;
}

Variant choose_variant(CopyVerdicts& verdicts, const std::filesystem::path& plain,
                       std::optional<std::string_view> accept_encoding, bool range_requested) {
  VariantChoice choice(plain, accept_encoding, range_requested);
  while (const CopyPair* pair = choice.question()) choice.answer(verdicts.answers(*pair));
  // With no plain file or no copy that answers, this is the plain path with Identity.
  return choice.variant();
}

// Uses the same decoding as a lookup, so an encoded spelling of a path is judged like the plain
// one. Whatever cannot be decoded or does not fit falls back to Revalidate.
Caching web_caching(std::string_view request_path) {
  auto decoded = decode_path(request_path);
  if (!decoded) return Caching::Revalidate;
  auto relative = relative_path(*decoded);
  // The test for an empty path must come before begin() is read.
  if (!relative || relative->empty() || *relative->begin() != "assets") return Caching::Revalidate;
  return has_content_hash(relative->filename().string()) ? Caching::Immutable : Caching::Revalidate;
}

std::string_view cache_control(Caching caching) {
  // 31536000 seconds are 365 days; such a long life suits only names that change with their
  // content. "no-cache" still allows storing, but asks for a check before each use.
  return caching == Caching::Immutable ? "public, max-age=31536000, immutable" : "no-cache";
}

// The names come from the tables above, so the text does not depend on the locale.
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

// Tries the three forms by length and separators before any part is read. `now` matters only for
// the last one, with its two-digit year.
std::optional<std::time_t> parse_http_date(std::string_view text, std::time_t now) {
  text = trim_ows(text);
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  constexpr std::size_t kFixedLength = 29;
  if (text.size() == kFixedLength && text.substr(3, 2) == ", " && text[7] == ' ' && text[11] == ' ' &&
      text[16] == ' ' && text.substr(25) == " GMT")
    return date_of(
        {text.substr(0, 3), text.substr(5, 2), text.substr(8, 3), text.substr(12, 4), text.substr(17, 8)},
        false);
  // "Sun Nov  6 08:49:37 1994": the day of the month padded with a space.
  constexpr std::size_t kAsctimeLength = 24;
  if (text.size() == kAsctimeLength && text[3] == ' ' && text[7] == ' ' && text[10] == ' ' &&
      text[19] == ' ') {
    std::string_view day = text.substr(8, 2);
    // " 6" becomes "6", as digits() accepts no space.
    if (day[0] == ' ') day.remove_prefix(1);
    return date_of({text.substr(0, 3), day, text.substr(4, 3), text.substr(20, 4), text.substr(11, 8)},
                   false);
  }
  // "Sunday, 06-Nov-94 08:49:37 GMT"
  const std::size_t comma = text.find(", ");
  // The parts add up to 24 characters from the comma on, which makes the fixed positions below
  // valid whatever the length of the day's name.
  constexpr std::size_t kAfterName = 2 + 9 + 1 + 8 + 4;  // ", 06-Nov-94 08:49:37 GMT"
  if (comma == std::string_view::npos || text.size() - comma != kAfterName) return std::nullopt;
  const std::string_view rest = text.substr(comma + 2);
  int two_digits = 0;
  if (rest[2] != '-' || rest[6] != '-' || rest[9] != ' ' || rest.substr(18) != " GMT" ||
      !digits(rest.substr(7, 2), two_digits))
    return std::nullopt;
  // Kept in a local string because DateParts only holds a view of it.
  const std::string year = std::to_string(full_year(two_digits, now));
  return date_of({text.substr(0, comma), rest.substr(0, 2), rest.substr(3, 3), year, rest.substr(10, 8)},
                 true);
}

std::optional<Validators> validators(const FileIdentity& identity, Coding coding, const timespec& looked_at) {
  // A file changed at or after the moment it was looked at gets no validators, since a further
  // change might leave its identity, and so its tag, the same.
  if (!changed_before(identity, looked_at)) return std::nullopt;
  const std::uint64_t hash = hash_of({identity.device, identity.inode, identity.size,
                                      static_cast<std::uint64_t>(identity.modified.tv_sec),
                                      static_cast<std::uint64_t>(identity.modified.tv_nsec),
                                      static_cast<std::uint64_t>(identity.changed.tv_sec),
                                      static_cast<std::uint64_t>(identity.changed.tv_nsec)});
  // The longest tag is two quotes, 16 hex digits, a dash and "gzip", 23 characters in all.
  // Changing the hash makes the tags clients hold stop matching.
  char tag[40];
  std::snprintf(tag, sizeof tag, "\"%016llx%s%s\"", static_cast<unsigned long long>(hash),
                coding == Coding::Identity ? "" : "-", std::string(coding_name(coding)).c_str());
  return Validators{tag, http_date(identity.modified.tv_sec)};
}

bool not_modified(std::optional<std::string_view> if_none_match,
                  std::optional<std::string_view> if_modified_since, const Validators& current,
                  std::time_t modified) {
  // When If-None-Match is present it alone decides; the date is not looked at even if no tag
  // matches.
  if (if_none_match) {
    bool matched = false;
    for_each_element(*if_none_match, [&](std::string_view tag) {
      // Compared weakly: the client's W/ mark makes no difference here, unlike in range_applies.
      if (tag == "*" || opaque_tag(tag) == opaque_tag(current.etag)) matched = true;
    });
    return matched;
  }
  if (!if_modified_since) return false;
  std::optional<std::time_t> since = parse_http_date(*if_modified_since, std::time(nullptr));
  // A date that cannot be parsed counts as no condition, so the file is sent in full. An equal
  // time counts as not modified.
  return since && modified <= *since;
}

bool range_applies(std::optional<std::string_view> if_range, const Validators* current) {
  if (!if_range) return true;
  // Without validators nothing can confirm that the client's part belongs to this state of the
  // file, so the range does not apply.
  if (!current) return false;
  // An entity tag matches only strongly: a weak tag never does, nor a date.
  return trim_ows(*if_range) == current->etag;
}

}  // namespace tolvex::server::files
