/*
 * Parses version texts and orders them by precedence. parse_semver cuts from the right, first the
 * build metadata, then the pre-release, and what remains must be three numbers. compare_precedence
 * relies on the numbers having no leading zeros, which parsing ensures; a SemVer filled in by hand
 * must keep to that.
 */
#include "framework/updater/semver.hpp"

#include <algorithm>

namespace tolvex::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits with no leading zero ("0" itself is fine).
bool is_number(std::string_view s) {
  return is_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and the callers' checks then refuse the
// empty one.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length, text
// order is numeric order.
int compare_numbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // The '+' is looked for first because metadata may contain '-': "1.0.0+a-b" has no pre-release.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.'))
      if (!is_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // "rc.01" is refused for its leading zero, a rule that build identifiers do not have.
      if (!is_identifier(id) || (is_digits(id) && !is_number(id))) return std::nullopt;
      v.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3 || !is_number(core[0]) || !is_number(core[1]) || !is_number(core[2]))
    return std::nullopt;
  v.major = core[0];
  v.minor = core[1];
  v.patch = core[2];
  return v;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  for (auto part : {&SemVer::major, &SemVer::minor, &SemVer::patch})
    if (int c = compare_numbers(a.*part, b.*part)) return c;
  // A pre-release ranks below its release.
  if (a.pre_release.empty() || b.pre_release.empty())
    return static_cast<int>(a.pre_release.empty()) - static_cast<int>(b.pre_release.empty());
  // "rc.2" ranks below "rc.10" because the second identifiers compare as numbers. When all shared
  // identifiers are equal, the shorter list ranks lower: "rc" comes before "rc.1".
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    bool xn = is_digits(x), yn = is_digits(y);
    // Numeric identifiers rank below alphanumeric ones.
    if (xn != yn) return xn ? -1 : 1;
    if (int c = xn ? compare_numbers(x, y) : sign(x.compare(y))) return c;
  }
  return a.pre_release.size() == b.pre_release.size()
             ? 0
             : (a.pre_release.size() < b.pre_release.size() ? -1 : 1);
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  std::optional<SemVer> a = parse_semver(candidate);
  std::optional<SemVer> b = parse_semver(current);
  return a && b && compare_precedence(*a, *b) > 0;
}

}  // namespace tolvex::updater
