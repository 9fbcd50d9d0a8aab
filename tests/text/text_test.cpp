/*
 * Checks trimming, counting, cutting, UTF-8 repair and case mapping, with multi-byte characters in
 * each test so that byte-wise handling shows.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

namespace tolvex::text {
namespace {

TEST(Text, TrimsEveryUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\t\n\v\f\r \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x y\u3000 "), "x y");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\u00e9"), "\u00e9");
}

TEST(Text, CountsAndCutsCodePoints) {
  // Three code points in seven bytes: 2 + 4 + 1.
  EXPECT_EQ(char_count("\u00e9\U0001F600a"), 3u);
  EXPECT_EQ(first_chars("\u00e9\U0001F600a", 2), "\u00e9\U0001F600");
  EXPECT_EQ(first_chars("ab", 5), "ab");
}

TEST(Text, ReplacesInvalidUtf8Lossily) {
  // The literal is split because b and c are hex digits and would join the escape before them. The
  // cut-off sequence of two bytes yields one U+FFFD, not two.
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b\xe2\x82"
                       "c"),
            "a\uFFFDb\uFFFDc");
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // encoded surrogate
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));
}

TEST(Text, LowerCasesFullUnicode) {
  EXPECT_EQ(unicode_lower("\u00c9B"), "\u00e9b");
  EXPECT_EQ(ascii_upper("my_var\u00df"), "MY_VAR\u00df");
}

}  // namespace
}  // namespace tolvex::text
