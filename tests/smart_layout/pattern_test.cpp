// User patterns: what the engine is given (named groups, the Unicode forms of the Perl classes),
// unanchored searches, and an engine that prints nothing.
#include "smart_layout/pattern.hpp"

#include <gtest/gtest.h>

#include "rule_fixtures.hpp"
#include "smart_layout/normalize.hpp"

namespace tolvex::smart_layout {
namespace {

using testing::make_rule;
using testing::with_rules;

TEST(SmartLayoutPatterns, RewritesOnlyRealNamedGroups) {
  struct Case {
    const char* pattern;
    const char* rewritten;
  } cases[] = {
      {"(?<name>x)", "(?P<name>x)"},
      {"a(?<one>b)(?<two>c)", "a(?P<one>b)(?P<two>c)"},
      {"(?<=x)y", "(?<=x)y"},
      {"(?<!x)y", "(?<!x)y"},
      {"(?P<name>x)", "(?P<name>x)"},
      {"\\(?<a>", "\\(?<a>"},
      {"[(?<a>]", "[(?<a>]"},
      {"[](?<a>]x", "[](?<a>]x"},
      {"[^](?<a>]x", "[^](?<a>]x"},
      {"[[:alpha:](?<a>]", "[[:alpha:](?<a>]"},
      {"\\Q(?<a>\\E(?<b>x)", "\\Q(?<a>\\E(?P<b>x)"},
      {"(?<", "(?<"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_pattern(c.pattern), c.rewritten) << c.pattern;

  EXPECT_EQ(pattern_found("(?<year>\\d{4})", "in 2024", PatternCase::Sensitive), true);
  EXPECT_EQ(pattern_found("\\(?<a>", "x<a>", PatternCase::Sensitive), true);
  EXPECT_EQ(pattern_found("(?<=a)b", "ab", PatternCase::Sensitive), std::nullopt);
}

TEST(SmartLayoutPatterns, TheEnginePrintsNothing) {
  ::testing::internal::CaptureStderr();
  auto refused = normalize_config(with_rules({make_rule("a", "((", "l")}));
  auto found = pattern_found("[z-a", "x", PatternCase::Insensitive);
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(refused);
  EXPECT_EQ(found, std::nullopt);
  EXPECT_EQ(printed, "");
}

TEST(SmartLayoutPatterns, PerlClassesAreUnicodeAware) {
  struct Case {
    const char* pattern;
    const char* text;
    bool found;
  } cases[] = {
      {"^\\w+$", "\u00c9cran", true},
      {"(?i)^\\w+$", "\u00e9CRAN_2", true},
      {"^\\d$", "\u0663", true},   // ARABIC-INDIC DIGIT THREE
      {"^\\d$", "\u2163", false},  // ROMAN NUMERAL FOUR is a number, not a digit
      {"^\\s$", "\u3000", true},
      {"^\\s$", "\xc2\x85", true},  // NEXT LINE
      {"^\\s$", "\u200b", false},   // ZERO WIDTH SPACE is no white space
      {"^\\W$", "\u00e9", false},
      {"^\\W$", "-", true},
      {"^\\D$", "\u0663", false},
      {"^\\D$", "x", true},
      {"^\\S+$", "\u00c9cran", true},
      {"^\\S$", "\u00a0", false},
      // Inside character classes.
      {"^[\\w-]+$", "\u00c9cran-2", true},
      {"^[^\\d]+$", "a\u0663", false},
      {"^[\\W]$", "\u00e9", false},
      {"^[\\W]$", "!", true},
      {"^[\\D]$", "\u0663", false},
      {"^[\\s]$", "\u2003", true},
      {"^[\\S]$", "\u2003", false},
      {"^[a\\S]$", "\u00e9", true},
      {"^[^\\S]$", "\u2029", true},
      // Escaped and quoted text stays literal; \p classes are the engine's own.
      {"^\\\\d$", "\\d", true},
      {"^\\Q\\d\\E$", "\\d", true},
      {"^\\Q\\d\\E$", "5", false},
      {"^\\pL+$", "\u00c9cran", true},
      // The word boundary stays ASCII: "\u00e9" does not count as a word character there.
      {"\\bcran", "\u00e9cran", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pattern_found(c.pattern, c.text, PatternCase::Sensitive), c.found)
        << c.pattern << " " << c.text;

  EXPECT_EQ(rewrite_pattern("\\d+"), "\\p{Nd}+");
  EXPECT_EQ(rewrite_pattern("[x\\D]"), "[x\\P{Nd}]");
  EXPECT_EQ(rewrite_pattern("\\\\d\\Q\\w\\E"), "\\\\d\\Q\\w\\E");
  EXPECT_EQ(pattern_error("[\\w\\W\\s\\S\\d\\D]", PatternCase::Insensitive), std::nullopt);
}

}  // namespace
}  // namespace tolvex::smart_layout
