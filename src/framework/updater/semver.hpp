// Semantic versions (semver.org 2.0.0): parsing and precedence. Build metadata is accepted and
// ignored, so two versions that differ only in it are equal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::updater {

struct SemVer {
  // Numbers stay digit strings (no leading zeros), so no version is too large to compare.
  std::string major, minor, patch;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after '-'
};

// "1.0.10", "2.0.0-rc.1+build.5"; nothing else (no "v" prefix, no spaces, no missing part).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_precedence(const SemVer& a, const SemVer& b);

// Whether `candidate` is strictly newer than `current`; false when either is not a version.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace tolvex::updater
