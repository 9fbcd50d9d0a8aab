/*
 * Passes hand-built feed texts to read_release_feed and checks either the fields of the resulting
 * Update or the exact error text. The fixture signs a small file once for the suite, and its
 * helpers wrap that signature in an otherwise complete feed, so a case can vary one part at a
 * time. No server is started, and the download addresses serve only as text to be read.
 */
#include "framework/updater/feed.hpp"

#include <gtest/gtest.h>

#include "framework/updater/release_fixtures.hpp"

namespace tolvex::updater {
namespace {

class Feed : public ::testing::Test {
 protected:
  // The key and the signed file are needed only while signing. Just the signature text is kept for
  // the tests.
  static void SetUpTestSuite() {
    testing::TempDir dir;
    auto key = testing::make_signing_key(dir.path(), "release");
    testing::write_file(dir / "release", "release");
    signature_ = testing::sign_file(key, dir / "release", false);
  }

  // Our platform's entry with `url` and the fixture signature.
  static std::string download(const std::string& url = "https://example.test/tolvex") {
    // The values are pasted in without JSON escaping. That works for the signature because base64
    // has no quotes or backslashes, and a `url` passed here must avoid them too.
    return R"("linux-x86_64":{"url":")" + url + R"(","signature":")" + signature_ + R"("})";
  }
  // A feed of `head` (members ending in a comma) and that download.
  static std::string feed(const std::string& head, const std::string& url = "https://example.test/tolvex") {
    return "{" + head + R"("platforms":{)" + download(url) + "}}";
  }

  static std::string signature_;
};
std::string Feed::signature_;

TEST_F(Feed, ReadsTheRelease) {
  // The unknown member `extra` is there to show that a feed may carry fields the reader does not
  // know.
  Result<Update> full = read_release_feed(
      feed(R"("version":"1.0.10","notes":"Faster presses.","pubDate":"2025-03-01T12:00:00Z","extra":1,)"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->version, "1.0.10");
  EXPECT_EQ(full->notes, "Faster presses.");
  EXPECT_EQ(full->date, "2025-03-01T12:00:00Z");
  EXPECT_EQ(full->url, "https://example.test/tolvex");
  EXPECT_EQ(full->signature, signature_);

  // Notes and date may be absent or null; other platforms are skipped.
  Result<Update> minimal = read_release_feed(
      R"({"version":"2.0.0-rc.1","notes":null,"platforms":{"windows-x86_64":{},)" + download() + "}}");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  // Notes were null and the date was absent, and both come back as an empty string, so callers
  // need not tell the two apart.
  EXPECT_EQ(minimal->notes, "");
  EXPECT_EQ(minimal->date, "");
}

TEST_F(Feed, RefusesABrokenFeedWithAPlainText) {
  // Ends in a comma so that `platforms` can follow it directly.
  const std::string v = R"("version":"1.0.10",)";
  // Error texts are compared whole, including the position. A missing field is reported at the
  // brace that closes its object: `{"version":"1.0.10"}` is 20 characters long, so the missing
  // `platforms` is at column 20. A wrong type is reported at the end of the value, so the last
  // digit of 1010 gives column 15.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"<html>release</html>", "The release feed is not valid JSON: expected value at line 1 column 1"},
      {"", "The release feed is not valid JSON: EOF while parsing a value at line 1 column 0"},
      {"[]",
       "The release feed is invalid: invalid length 0, expected struct Feed with 4 elements at line 1 column "
       "2"},
      {R"({"notes":"x"})", "The release feed is invalid: missing field `version` at line 1 column 13"},
      {R"({"version":"1.0.10"})",
       "The release feed is invalid: missing field `platforms` at line 1 column 20"},
      {"{" + v + R"("platforms":{"windows-x86_64":{}}})",
       "The release feed is invalid: missing field `linux-x86_64` at line 1 column 53"},
      {"{" + v + R"("platforms":{"linux-x86_64":{"signature":"x"}}})",
       "The release feed is invalid: missing field `url` at line 1 column 65"},
      {"{" + v + R"("platforms":{"linux-x86_64":{"url":"https://a.test/t"}}})",
       "The release feed is invalid: missing field `signature` at line 1 column 74"},
      {feed(R"("version":1010,)"),
       "The release feed is invalid: invalid type: integer `1010`, expected a string at line 1 column 15"},
      {feed(R"("version":"v1.0.10",)"),
       "The release feed is invalid: version \"v1.0.10\" is not a semantic version"},
      {feed(v, "http://example.test/tolvex"),
       "The release feed is invalid: the download address is not an HTTPS address: "
       "http://example.test/tolvex"},
      {feed(v, "/tolvex"),
       "The release feed is invalid: the download address is not an HTTPS address: /tolvex"},
      {feed(v, "https:///tolvex"),
       "The release feed is invalid: the download address is not an HTTPS address: https:///tolvex"},
      {"{" + v + R"("platforms":{"linux-x86_64":{"url":"https://a.test/t","signature":"c2lnbmF0dXJl"}}})",
       "The release feed is invalid: the signature is not a minisign signature file"},
  };
  for (const Case& c : cases) {
    // The failure is asserted before the error is read, and the feed text is printed because the
    // cases have no names.
    Result<Update> r = read_release_feed(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tolvex::updater
