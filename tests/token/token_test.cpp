/*
 * Exercises loading, saving, drawing and comparing tokens, the first two against real files in
 * temporary folders. Loading leaves a usable file untouched and replaces an unusable one with a
 * fresh token, while saving refuses bad text and keeps the old file. A valid token is exactly six
 * characters from A-Z and 0-9, and white space around it is trimmed first.
 */
#include "token/token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/temp_dir.hpp"

namespace tolvex::token {
namespace {

using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::write_file;

// Masks off the file type so the result compares directly with modes such as 0600. If stat fails,
// the zeroed struct gives 0.
unsigned file_mode(const std::filesystem::path& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// The file must hold the bare token, without a final newline, and be readable and writable by its
// owner alone.
void expect_fresh_token_file(const std::filesystem::path& path, const std::string& token) {
  EXPECT_TRUE(is_valid_token(token)) << token;
  EXPECT_EQ(read_file(path), token);
  EXPECT_EQ(file_mode(path), 0600u);
}

TEST(LoadOrCreateToken, KeepsAValidFileAsItIs) {
  for (const char* content : {"AB12CD", "AB12CD\n", "  AB12CD\t\r\n",
                              "\xC2\xA0"
                              "AB12CD\xE3\x80\x80"}) {
    TempDir dir;
    auto path = dir / "lan-token.txt";
    write_file(path, content);
    ::chmod(path.c_str(), 0644);
    auto token = load_or_create_token(path);
    ASSERT_TRUE(token) << token.error().text;
    EXPECT_EQ(*token, "AB12CD");
    EXPECT_EQ(read_file(path), content) << "a valid file is never rewritten";
    // The mode was set to 0644 beforehand, so a rewrite or a tightening of the permissions would
    // show here.
    EXPECT_EQ(file_mode(path), 0644u);
  }
}

TEST(LoadOrCreateToken, ReplacesAnInvalidFileWithAFreshToken) {
  // Two bytes that are not UTF-8, then a token (split so the hex escape stops before "AB").
  const std::string not_utf8 = std::string("\xFF\xFE") + "AB12CD";
  // The last entry is six bytes but only three characters, so a length check on bytes alone would
  // let it through.
  for (const char* content : {"ab12cd", "AB12CDE", "AB12C", "AB-2CD", "AB 2CD", "", "\n", not_utf8.c_str(),
                              "\xC3\x84\xC3\x96\xC3\x9C"}) {
    TempDir dir;
    auto path = dir / "lan-token.txt";
    write_file(path, content);
    auto token = load_or_create_token(path);
    ASSERT_TRUE(token) << token.error().text;
    expect_fresh_token_file(path, *token);
  }
}

TEST(LoadOrCreateToken, CreatesTheFileAndItsFolders) {
  TempDir dir;
  auto path = dir / "config" / "app" / "lan-token.txt";
  auto token = load_or_create_token(path);
  ASSERT_TRUE(token) << token.error().text;
  expect_fresh_token_file(path, *token);

  auto again = load_or_create_token(path);
  ASSERT_TRUE(again);
  // A second fresh draw would match only once in 36^6 times, so equality means the file was read.
  EXPECT_EQ(*again, *token);
}

TEST(LoadOrCreateToken, ReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  write_file(dir / "blocker", "a file, not a folder");
  // A regular file in the middle of the path makes folder creation fail even for root, which a
  // read-only folder would not.
  auto token = load_or_create_token(dir / "blocker" / "lan-token.txt");
  ASSERT_FALSE(token);
  EXPECT_NE(token.error().text.find("(os error"), std::string::npos) << token.error().text;
}

TEST(SaveToken, SavesTheTrimmedToken) {
  TempDir dir;
  auto path = dir / "sub" / "lan-token.txt";
  auto saved = save_token(path, "  QWE123 \n");
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, "QWE123");
  EXPECT_EQ(read_file(path), "QWE123");
  EXPECT_EQ(file_mode(path), 0600u);
}

TEST(SaveToken, RefusesAnInvalidTokenAndKeepsTheFile) {
  // Six spaces have the right length before trimming and none after it.
  for (const char* text : {"", "      ", "ABCDE", "ABCDEFG", "abcdef", "Abcdef", "ABC-EF", "AB CDE",
                           "\xC3\x84\xC3\x96\xC3\x9C", "\xFF\xFF\xFF\xFF\xFF\xFF"}) {
    TempDir dir;
    auto path = dir / "lan-token.txt";
    write_file(path, "OLD123");
    auto saved = save_token(path, text);
    ASSERT_FALSE(saved) << text;
    EXPECT_EQ(saved.error().kind, FileErrorKind::InvalidInput);
    EXPECT_EQ(saved.error().text, "Token must be exactly 6 characters using A-Z and 0-9 only");
    EXPECT_EQ(read_file(path), "OLD123");
  }
}

TEST(SaveToken, ReportsAWriteFailure) {
  TempDir dir;
  write_file(dir / "blocker", "x");
  auto saved = save_token(dir / "blocker" / "lan-token.txt", "ABC123");
  ASSERT_FALSE(saved);
  // InvalidInput is the kind of a refused token; another kind shows that the valid token got as
  // far as the file system.
  EXPECT_NE(saved.error().kind, FileErrorKind::InvalidInput);
}

TEST(GenerateToken, DrawsValidTokensFromTheWholeAlphabet) {
  std::set<char> seen;
  std::set<std::string> tokens;
  for (int i = 0; i < 2000; ++i) {
    std::string token = generate_token();
    ASSERT_TRUE(is_valid_token(token)) << token;
    seen.insert(token.begin(), token.end());
    tokens.insert(token);
  }
  // 2000 tokens give 12000 characters, about 333 for each of the 36, so a character missing by
  // chance is practically impossible.
  EXPECT_EQ(seen.size(), 36u);
  // The bound tolerates a few repeats, since the draws are random.
  EXPECT_GT(tokens.size(), 1990u);
}

TEST(TokenCompare, MatchesOnlyEqualTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"ABC123", "ABC123", true},
      {"ABC123", "ABC124", false},
      {"ABC123", "abc123", false},
      {"ABC123", "ABC12", false},
      {"", "", true},
      {"ABC123", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace tolvex::token
