/*
 * Tables of version strings drive three checks: which texts parse, how parsed versions rank, and
 * when a candidate counts as newer than the running version. The ordering test dereferences its
 * parse results unchecked, so each string in its list has to be one the parser accepts. The
 * newer-than check takes raw text instead, and text that does not parse gives false on either
 * side.
 */
#include "framework/updater/semver.hpp"

#include <gtest/gtest.h>

namespace tolvex::updater {
namespace {

TEST(SemVer, ParsesOnlySemanticVersions) {
  // The last entry's major number has 23 digits, more than a 64-bit integer can hold, so the
  // parser must not depend on converting it to one.
  for (const char* ok :
       {"1.0.9", "0.0.0", "1.0.10", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
        "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
        "1.0.0+0.build.1-rc.10000aaa-kk-0.1", "99999999999999999999999.0.0"})
    EXPECT_TRUE(parse_semver(ok)) << ok;
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3",
                          "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-alpha..1", "1.2.3+", "1.2.3+a..b",
                          "1.2.3-a_b", "1.2.-3", "1.2.3-\xc3\xa9", "a.b.c"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version ranks below the next.
  const char* ascending[] = {"0.9.99",
                             "1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "1.0.9",
                             "1.0.10",
                             "1.1.0",
                             "2.0.0",
                             "10.0.0",
                             "99999999999999999999999.0.0"};
  // Only neighbours are compared, 14 pairs from 15 entries, each in both directions. Comparing as
  // text would fail at beta.2 before beta.11 and at 1.0.9 before 1.0.10.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = *parse_semver(ascending[i]);
    auto higher = *parse_semver(ascending[i + 1]);
    EXPECT_LT(compare_precedence(lower, higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_precedence(higher, lower), 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVer, NewerMeansStrictlyHigherIgnoringBuildMetadata) {
  // A leading v makes 1.0.10 unparseable, so it is not newer even though the number is higher.
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.0.10", "1.0.9", true},     {"1.0.9", "1.0.10", false},        {"1.0.9", "1.0.9", false},
      {"1.0.8", "1.0.9", false},     {"1.0.10-rc.1", "1.0.9", true},    {"1.0.9-rc.1", "1.0.9", false},
      {"1.0.9", "1.0.9-rc.1", true}, {"1.0.9+build.2", "1.0.9", false}, {"1.0.9+b", "1.0.9+a", false},
      {"2.0.0", "1.99.99", true},    {"v1.0.10", "1.0.9", false},       {"1.0.10", "not a version", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

}  // namespace
}  // namespace tolvex::updater
