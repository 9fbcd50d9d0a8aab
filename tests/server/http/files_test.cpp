// The file services' decisions without HTTP: path decoding and refusals, containment through real
// paths, content types, byte ranges, the compressed copy a request gets, caching and validators.
#include "server/http/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "support/compression.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::server::files {
namespace {

// Decoding works on bytes and does not judge where a path leads: "%C3%A9" becomes the two UTF-8
// bytes of one letter, and "/%2e%2E/x" comes out as "/../x". Refusing the dots is left to
// relative_path, so it has to see the decoded text; run on the encoded form, it would see no ".."
// segment to refuse.
TEST(FilePaths, DecodingAndRefusals) {
  EXPECT_EQ(decode_path("/a%20b/%C3%A9.png"), "/a b/\xC3\xA9.png");
  EXPECT_EQ(decode_path("/%2e%2E/x"), "/../x");
  EXPECT_EQ(decode_path("/plain"), "/plain");
  // An escape that is cut short or not hexadecimal fails the whole path instead of passing through
  // as text. A zero byte would end the name early in system calls that take C strings, and a
  // backslash is refused both raw and as "%5c" in either case.
  for (const char* bad : {"/a%", "/a%2", "/a%zz", "/a%00b", "/a\\b", "/a%5cb", "/a%5Cb"})
    EXPECT_EQ(decode_path(bad), std::nullopt) << bad;

  // Empty and "." segments drop out, so the result has no leading or trailing slash and can be
  // joined to a folder. A leading slash left in would make std::filesystem's operator/ discard the
  // folder.
  EXPECT_EQ(relative_path("/photos//cat.png"), std::filesystem::path("photos/cat.png"));
  EXPECT_EQ(relative_path("/./photos/./cat.png/"), std::filesystem::path("photos/cat.png"));
  EXPECT_EQ(relative_path(""), std::filesystem::path());
  // Only a segment that is exactly ".." is refused; dots inside a longer name are ordinary
  // characters.
  EXPECT_EQ(relative_path("/a..b/...png"), std::filesystem::path("a..b/...png"));
  // Nothing is folded away: "/a/../b" would stay inside the folder, yet it is refused like "/..".
  // No value at all is the refusal, which differs from the empty path that "" gives and that names
  // the folder itself.
  for (const char* bad : {"/..", "/../x", "/a/../b", "/a/..", "..//x"})
    EXPECT_EQ(relative_path(bad), std::nullopt) << bad;
}

TEST(FilePaths, OnlyRealPathsInsideTheFolderAreFound) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "root/sub");
  std::filesystem::create_directories(dir / "rootless");
  testing::write_file(dir / "root/sub/a.png", "a");
  testing::write_file(dir / "rootless/b.png", "b");
  testing::write_file(dir / "outside.txt", "o");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "root/out.png");
  // The target is relative to the folder the link stands in, so this resolves to root/sub/a.png
  // whatever the working directory of the test is.
  std::filesystem::create_symlink("sub/a.png", dir / "root/in.png");
  std::filesystem::create_directory_symlink(dir / "rootless", dir / "root/sibling");

  auto root = dir / "root";
  EXPECT_EQ(find_in_folder(root, "sub/a.png").found, Found::File);
  EXPECT_EQ(find_in_folder(root, "in.png").found, Found::File);  // a link that stays inside
  EXPECT_EQ(find_in_folder(root, "sub").found, Found::Folder);
  // The empty path, which relative_path gives for an empty request path, is the root folder and
  // not a missing file.
  EXPECT_EQ(find_in_folder(root, "").found, Found::Folder);
  // A link that leads out gets the same answer as a name that does not exist, so a caller cannot
  // tell the two apart from the result.
  EXPECT_EQ(find_in_folder(root, "out.png").found, Found::Missing);
  EXPECT_EQ(find_in_folder(root, "sibling/b.png").found, Found::Missing);  // "root" is a prefix of "rootless"
  EXPECT_EQ(find_in_folder(root, "missing.png").found, Found::Missing);
  // A root that does not exist is an ordinary miss too, not an exception, so callers need not
  // check the folder first.
  EXPECT_EQ(find_in_folder(dir / "nowhere", "a").found, Found::Missing);
}

// Two tables, because the same name may need two answers: a .js file is text/javascript among the
// web files and plain bytes among the media, as is an .html page. Extensions match in either case,
// and an unknown or absent one falls back to application/octet-stream. In ".png" the dot starts
// the name, so it counts as having no extension, the rule std::filesystem uses as well.
TEST(FileTypes, WebAndMediaTables) {
  EXPECT_EQ(web_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(web_content_type("a/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web_content_type("sw.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web_content_type("s.css"), "text/css; charset=utf-8");
  EXPECT_EQ(web_content_type("manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(web_content_type("m.wasm"), "application/wasm");
  EXPECT_EQ(web_content_type("noext"), "application/octet-stream");
  EXPECT_EQ(media_content_type("photo.JPG"), "image/jpeg");
  EXPECT_EQ(media_content_type("clip.mov"), "video/quicktime");
  EXPECT_EQ(media_content_type("page.html"), "application/octet-stream");
  EXPECT_EQ(media_content_type("script.js"), "application/octet-stream");
  EXPECT_EQ(media_content_type(".png"), "application/octet-stream");
}

// Three outcomes. Partial has bytes to send; Unsatisfiable is a well-formed range that holds no
// byte of the file, such as "bytes=10-" of 10 bytes; Whole means the header is ignored, as for a
// backward range, a list of ranges, another unit or a number too big for 64 bits, which must not
// wrap round to a small offset.
TEST(FileRanges, SingleByteRanges) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    // Both ends are inclusive offsets. For 10 bytes "bytes=-4" means the last four, 10 - 4 = 6 up
    // to 9; "bytes=-40" asks for more than there is and starts at 0; "bytes=3-100" is cut to end
    // at 9.
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-0", 10, RangeKind::Partial, 0, 0},
      {"bytes=2-5", 10, RangeKind::Partial, 2, 5},
      {"bytes=5-", 10, RangeKind::Partial, 5, 9},
      {"bytes=3-100", 10, RangeKind::Partial, 3, 9},
      {"bytes=-4", 10, RangeKind::Partial, 6, 9},
      {"bytes=-40", 10, RangeKind::Partial, 0, 9},
      {" bytes= 1 - 2 ", 10, RangeKind::Partial, 1, 2},
      {"bytes=10-", 10, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=5-2", 10, RangeKind::Whole, 0, 0},
      {"bytes=1-2,4-5", 10, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 10, RangeKind::Whole, 0, 0},
      {"bytes=-", 10, RangeKind::Whole, 0, 0},
      {"lines=1-2", 10, RangeKind::Whole, 0, 0},
      {"bytes=99999999999999999999-", 10, RangeKind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    RangeRequest r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    // The offsets have a meaning only for Partial; the zeros in the other rows just fill the table
    // and are not compared.
    if (r.kind == RangeKind::Partial) {
      EXPECT_EQ(r.range.first, c.first);
      EXPECT_EQ(r.range.last, c.last);
    }
  }
}

TEST(FileCodings, TheBestCopyTheRequestAccepts) {
  struct Case {
    // No value stands for a request without the header, which is kept apart from an empty header;
    // both get the plain file.
    std::optional<std::string_view> accept;
    // Which compressed copies exist. The choice is made among these only, so a coding the request
    // prefers but that has no copy is passed over.
    bool brotli, gzip;
    // The highest weight wins and Brotli wins a tie. In "BR;Q=0.000, *" names match in either
    // case, br is ruled out by its zero weight, and "*" then covers gzip alone, so the result is
    // Gzip. An element with a malformed weight or another parameter is dropped whole, which is why
    // "br;level=5" leaves nothing but the plain file.
    Coding expected;
  } cases[] = {
      {"gzip, deflate, br", true, true, Coding::Brotli},
      {"gzip, deflate, br, zstd", true, false, Coding::Brotli},
      {"gzip, deflate", true, true, Coding::Gzip},
      {"br", false, true, Coding::Identity},  // only a gzip copy, and gzip is not asked for
      {"gzip, deflate, br", false, true, Coding::Gzip},
      {"gzip, deflate, br", false, false, Coding::Identity},
      {std::nullopt, true, true, Coding::Identity},
      {"", true, true, Coding::Identity},
      {"identity", true, true, Coding::Identity},
      {"*", true, true, Coding::Brotli},
      {"*;q=0", true, true, Coding::Identity},
      {"br;q=0, gzip", true, true, Coding::Gzip},
      {"BR;Q=0.000, *", true, true, Coding::Gzip},  // "*" stands only for the codings not named
      {"br;q=0.5, gzip;q=0.8", true, true, Coding::Gzip},
      {"br;q=0.8, gzip;q=0.8", true, true, Coding::Brotli},
      {"x-gzip", true, true, Coding::Gzip},
      {" gzip ; q=1.0 ,br;q=0.9", true, true, Coding::Gzip},
      {"br;q=2, gzip", true, true, Coding::Gzip},       // a weight out of range drops its element
      {"br;q=0.1234, gzip", true, true, Coding::Gzip},  // so does one with four decimals
      {"br;level=5", true, true, Coding::Identity},     // not a weight
      {",,br,,", true, true, Coding::Brotli},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.accept.value_or("(no header)")));
    EXPECT_EQ(choose_coding(c.accept, c.brotli, c.gzip), c.expected);
  }
  // These are the tokens used in the Content-Encoding header; the plain file has none, hence the
  // empty name.
  EXPECT_EQ(coding_name(Coding::Brotli), "br");
  EXPECT_EQ(coding_name(Coding::Gzip), "gzip");
  EXPECT_EQ(coding_name(Coding::Identity), "");
}

TEST(FileCodings, CopiesThatDecodeToTheFileWhateverTheirDatesAndNeverLinks) {
  testing::TempDir dir;
  using clock = std::filesystem::file_time_type::clock;
  // Takes the file's text and the copies' text apart, so that a copy can be valid Brotli or gzip
  // and still decode to something other than its file.
  auto with_copies = [&](const char* name, std::string_view text, std::string_view copied) {
    testing::write_file(dir / name, std::string(text));
    testing::write_file(dir / (std::string(name) + ".br"), testing::brotli_bytes(copied));
    testing::write_file(dir / (std::string(name) + ".gz"), testing::gzip_bytes(copied));
  };
  with_copies("app.js", "console.log('app')", "console.log('app')");
  // Copies of other bytes, given their file's time as the build would.
  with_copies("stale.js", "console.log('edited')", "console.log('before')");
  // With equal dates only the contents can give these copies away; a check by modification time
  // would accept them.
  for (const char* copy : {"stale.js.br", "stale.js.gz"})
    std::filesystem::last_write_time(dir / copy, std::filesystem::last_write_time(dir / "stale.js"));
  // Copies of the very bytes, with other dates.
  with_copies("dated.js", "console.log('dated')", "console.log('dated')");
  // One copy older and one newer than the file, so that neither direction of a date comparison may
  // rule out a copy whose bytes are right.
  std::filesystem::last_write_time(dir / "dated.js.br", clock::now() - std::chrono::hours(1));
  std::filesystem::last_write_time(dir / "dated.js.gz", clock::now() + std::chrono::hours(1));
  // The linked copy decodes to exactly this text and there is no .gz beside it, so being a link is
  // the only reason left to turn it down.
  testing::write_file(dir / "linked.js", "console.log('linked')");
  testing::write_file(dir / "elsewhere.br", testing::brotli_bytes("console.log('linked')"));
  std::filesystem::create_symlink(dir / "elsewhere.br", dir / "linked.js.br");
  testing::write_file(dir / "bare.css", "no copies");
  // One good copy and one of other bytes, each way round.
  with_copies("good-gzip.js", "console.log('half')", "console.log('half')");
  // Overwrites the good .br that with_copies has just written, leaving only the .gz usable. The
  // next pair does the same the other way round.
  testing::write_file(dir / "good-gzip.js.br", testing::brotli_bytes("console.log('other')"));
  with_copies("good-brotli.js", "console.log('half')", "console.log('half')");
  testing::write_file(dir / "good-brotli.js.gz", testing::gzip_bytes("console.log('other')"));

  // Has to follow the last write and come before the first choice: the expectations below are
  // about files that no longer change.
  ASSERT_TRUE(testing::settle_files(dir.path()));
  // One object is shared by all the choices below, so a result must also hold when a file is
  // looked at again: app.js is asked for three times, with all codings, with gzip only and with a
  // range.
  CopyVerdicts verdicts;
  const std::string_view all = "gzip, deflate, br";
  for (const char* name : {"app.js", "dated.js"}) {
    SCOPED_TRACE(name);
    Variant brotli = choose_variant(verdicts, dir / name, all, false);
    EXPECT_EQ(brotli.path, dir / (std::string(name) + ".br"));
    EXPECT_EQ(brotli.coding, Coding::Brotli);
    // Tells whether some usable copy exists, not whether one was chosen. It stays true for a range
    // request that gets the plain file, since another Accept-Encoding would have got other bytes.
    EXPECT_TRUE(brotli.has_copies);
    Variant gzip = choose_variant(verdicts, dir / name, "gzip", false);
    EXPECT_EQ(gzip.path, dir / (std::string(name) + ".gz"));
    EXPECT_EQ(gzip.coding, Coding::Gzip);
  }
  // A range counts in the plain file's bytes; the answer still depends on the header.
  Variant ranged = choose_variant(verdicts, dir / "app.js", all, true);
  EXPECT_EQ(ranged.path, dir / "app.js");
  EXPECT_EQ(ranged.coding, Coding::Identity);
  EXPECT_TRUE(ranged.has_copies);
  for (const char* name : {"stale.js", "linked.js", "bare.css"}) {
    SCOPED_TRACE(name);
    Variant plain = choose_variant(verdicts, dir / name, all, false);
    EXPECT_EQ(plain.path, dir / name);
    EXPECT_EQ(plain.coding, Coding::Identity);
    // A copy that is not usable counts as none: stale.js has two files beside it, but no request
    // can get anything except the plain file, so the answer does not depend on the header.
    EXPECT_FALSE(plain.has_copies);
  }
  // The copy a request prefers, when it does not answer, leaves the request to the other one; and
  // where the request accepts only the bad one, the answer still varies with the header.
  struct Half {
    const char* name;
    const char* accept;
    Coding expected;
  } halves[] = {
      {"good-gzip.js", "gzip, deflate, br", Coding::Gzip},
      {"good-gzip.js", "br", Coding::Identity},
      {"good-brotli.js", "gzip;q=1, br;q=0.5", Coding::Brotli},
      {"good-brotli.js", "gzip", Coding::Identity},
  };
  for (const Half& half : halves) {
    SCOPED_TRACE(std::string(half.name) + " with " + half.accept);
    Variant variant = choose_variant(verdicts, dir / half.name, half.accept, false);
    // For good-brotli.js with "gzip;q=1, br;q=0.5" gzip is tried first, its copy decodes to other
    // bytes, and the lower-weighted br is taken. With "gzip" alone nothing acceptable is left and
    // the plain file answers.
    EXPECT_EQ(variant.coding, half.expected);
    EXPECT_TRUE(variant.has_copies);
  }
}

// A name counts as hashed when it lies under /assets/ and has a non-empty stem, a dash, eight
// characters from letters, digits, "_" and "-", then a dot. The hash goes by its length, not by
// the last dash: "index-Sg2N_Cy-.js" would otherwise have an empty one. When in doubt the answer
// is Revalidate, since a browser that was told immutable will not ask again for a year.
TEST(FileCaching, HashedAssetsAreKeptForGoodTheRestIsRevalidated) {
  struct Case {
    // The path as requested, still encoded: "%2D" counts as the dash it decodes to, while a path
    // that fails to decode or contains ".." is simply revalidated.
    const char* path;
    Caching expected;
  } cases[] = {
      {"/assets/index-DTz8zVjK.js", Caching::Immutable},
      {"/assets/style-BbBRxzht.css", Caching::Immutable},
      {"/assets/index-Sg2N_Cy-.js", Caching::Immutable},  // a hash may end in a dash
      {"/assets/DesktopShell-DkGsBVcc.js", Caching::Immutable},
      {"/assets/index-DTz8zVjK.js.map", Caching::Immutable},
      {"/assets//index-DTz8zVjK.js", Caching::Immutable},
      {"/assets/index%2DDTz8zVjK.js", Caching::Immutable},
      {"/assets/app.js", Caching::Revalidate},
      {"/assets/index-short.js", Caching::Revalidate},
      {"/assets/index-DTz8zVj!.js", Caching::Revalidate},
      {"/assets/-DTz8zVjK.js", Caching::Revalidate},
      {"/", Caching::Revalidate},
      {"/index.html", Caching::Revalidate},
      {"/sw.js", Caching::Revalidate},
      {"/manifest.webmanifest", Caching::Revalidate},
      {"/icons/icon-256.png", Caching::Revalidate},
      {"/favicon.ico", Caching::Revalidate},
      {"/other/index-DTz8zVjK.js", Caching::Revalidate},
      {"/assets/../assets/index-DTz8zVjK.js", Caching::Revalidate},
      {"/assets/%zz-DTz8zVjK.js", Caching::Revalidate},
  };
  for (const auto& c : cases) EXPECT_EQ(web_caching(c.path), c.expected) << c.path;
  // 31536000 seconds are 365 days.
  EXPECT_EQ(cache_control(Caching::Immutable), "public, max-age=31536000, immutable");
  // The value no-cache still lets a browser store the file; it must ask before each reuse, which
  // is what the validators are for.
  EXPECT_EQ(cache_control(Caching::Revalidate), "no-cache");
}

TEST(FileValidators, TheEntityTagFollowsEveryPartOfTheIdentity) {
  // In order: device, inode, size, modification time and change time, the times as seconds and
  // nanoseconds.
  const FileIdentity file{2049, 131, 10, {1700000000, 5}, {1700000100, 7}};
  // The moment of the look at the file, 100 seconds after its last change, so validators are given
  // and the result below may be dereferenced.
  const timespec later{1700000200, 0};
  const Validators plain = *validators(file, Coding::Identity, later);
  // Two quotes around 16 characters. The first 17 characters are therefore the opening quote and
  // the tag's body, which the checks below extend with a coding's suffix before closing the quote
  // again.
  EXPECT_EQ(plain.etag.size(), 18u) << plain.etag;
  EXPECT_EQ(plain.etag.front(), '"');
  EXPECT_EQ(plain.etag.back(), '"');
  EXPECT_EQ(plain.last_modified, "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(validators(file, Coding::Identity, later)->etag, plain.etag) << "the same state, the same tag";
  // Each coding needs a tag of its own because its bytes differ; with a shared one, a range of the
  // plain file could be joined to a piece of a compressed copy.
  EXPECT_EQ(validators(file, Coding::Brotli, later)->etag, plain.etag.substr(0, 17) + "-br\"");
  EXPECT_EQ(validators(file, Coding::Gzip, later)->etag, plain.etag.substr(0, 17) + "-gzip\"");

  // Any part of the identity that differs gives another tag: an edit that keeps size and date
  // (touch -r) still moves the change time, and another file under the name has another inode.
  struct Case {
    const char* name;
    FileIdentity identity;
  } cases[] = {
      {"the change time, to the nanosecond", {2049, 131, 10, {1700000000, 5}, {1700000100, 8}}},
      {"the change time's second", {2049, 131, 10, {1700000000, 5}, {1700000101, 7}}},
      {"the modification time", {2049, 131, 10, {1700000000, 6}, {1700000100, 7}}},
      {"the size", {2049, 131, 11, {1700000000, 5}, {1700000100, 7}}},
      {"the inode", {2049, 132, 10, {1700000000, 5}, {1700000100, 7}}},
      {"the device", {2050, 131, 10, {1700000000, 5}, {1700000100, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row differs from the first identity by one in a single field, so a field left out of
    // the tag fails under its own name.
    EXPECT_NE(validators(c.identity, Coding::Identity, later)->etag, plain.etag);
  }

  // A file that changed within the clock's tick of the look at it may change again unseen: no
  // validators until it has settled.
  EXPECT_EQ(validators(file, Coding::Identity, file.changed), std::nullopt);
  // The look must come strictly after the change: the same instant or a nanosecond before it gives
  // nothing, one nanosecond after it is enough. A clock that was set back therefore yields no
  // validators either.
  EXPECT_EQ(validators(file, Coding::Identity, {1700000100, 6}), std::nullopt);
  EXPECT_NE(validators(file, Coding::Identity, {1700000100, 8}), std::nullopt);
}

TEST(FileValidators, ConditionsAndRanges) {
  const FileIdentity file{2049, 131, 10, {1700000000, 5}, {1700000100, 7}};
  const Validators current = *validators(file, Coding::Identity, {1700000200, 0});
  const std::string tag = current.etag;
  // HTTP dates carry whole seconds, so the file's 5 nanoseconds are left out; compared in full,
  // the file would look newer than its own Last-Modified.
  const std::time_t seconds = file.modified.tv_sec;
  struct Case {
    std::optional<std::string> if_none_match, if_modified_since;
    bool expected;
  } cases[] = {
      {std::nullopt, std::nullopt, false},
      {tag, std::nullopt, true},
      {"W/" + tag, std::nullopt, true},
      {"\"x\", " + tag, std::nullopt, true},
      {"*", std::nullopt, true},
      {tag.substr(0, 17) + "-br\"", std::nullopt, false},
      {"\"a-17979cfe362a0005\"", std::nullopt, false},
      // If-None-Match decides alone when it is there.
      {"\"other\"", "Tue, 14 Nov 2023 22:13:20 GMT", false},
      {std::nullopt, "Tue, 14 Nov 2023 22:13:20 GMT", true},
      {std::nullopt, "Tue, 14 Nov 2023 22:13:21 GMT", true},
      {std::nullopt, "Tue, 14 Nov 2023 22:13:19 GMT", false},
      {std::nullopt, "Tuesday, 14-Nov-23 22:13:20 GMT", true},
      {std::nullopt, "Tuesday, 14-Nov-23 22:13:19 GMT", false},
      {std::nullopt, "Tue Nov 14 22:13:20 2023", true},
      {std::nullopt, "Tue Nov 14 22:13:19 2023", false},
      {std::nullopt, "Tue, 14 Foo 2023 22:13:20 GMT", false},
      {std::nullopt, "garbage", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_none_match.value_or("-") + " / " + c.if_modified_since.value_or("-"));
    // Tags are compared weakly here, so "W/" before the tag still matches, but the tag of another
    // coding does not. A date equal to or later than the file's means not modified; one that
    // cannot be parsed is ignored and the file is sent.
    EXPECT_EQ(not_modified(c.if_none_match, c.if_modified_since, current, seconds), c.expected);
  }

  // If-Range: only the strong tag of this very state; a date never, since bytes can change under
  // a date that stays.
  EXPECT_TRUE(range_applies(std::nullopt, &current));
  EXPECT_TRUE(range_applies(tag, &current));
  EXPECT_TRUE(range_applies(" " + tag + " ", &current));
  // Unlike If-None-Match, a weak tag is not enough: pieces of a file may be joined only when the
  // bytes are known to be identical.
  EXPECT_FALSE(range_applies("W/" + tag, &current));
  EXPECT_FALSE(range_applies(current.last_modified, &current));
  EXPECT_FALSE(range_applies("\"other\"", &current));
  // A null pointer stands for a file without validators, as one that has just changed. No tag can
  // then be confirmed, so the condition fails, while a range without a condition still applies.
  EXPECT_FALSE(range_applies(tag, nullptr));
  EXPECT_TRUE(range_applies(std::nullopt, nullptr));
}

TEST(FileDates, TheThreeFormsOfAnHttpDate) {
  // 2025-06-01, for the two-digit years of the obsolete form.
  const std::time_t now = 1748736000;
  // The same instant is written in each of the three forms below, so they must agree to the
  // second.
  constexpr std::time_t kNov1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* text;
    // No value means not a date. Zero could not serve for that, as it is the valid time 1970-01-01
    // 00:00:00.
    std::optional<std::time_t> expected;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov1994},
      {"Sun Nov  6 08:49:37 1994", kNov1994},
      {"Sun Nov 06 08:49:37 1994", kNov1994},
      {" Sun, 06 Nov 1994 08:49:37 GMT ", kNov1994},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"Wed, 31 Dec 2025 23:59:60 GMT", 1767225600},  // a leap second, as the next one
      // Two-digit years: this century's, unless more than 50 years ahead.
      {"Wednesday, 01-Jan-70 00:00:00 GMT", 3155760000},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      {"Tuesday, 01-Jan-75 00:00:00 GMT", 3313526400},
      {"Thursday, 01-Jan-76 00:00:00 GMT", 189302400},
      // Not dates.
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 29 Feb 2023 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08-49-37 GMT", std::nullopt},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT+1", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},  // the obsolete form takes the long name
      {"Someday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
      {"Sunday, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
      {"", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
  };
  // The time is passed in so that two-digit years do not shift as the real clock moves on. Seen
  // from 2025, "75" is 2075, exactly 50 years ahead, and stays; "76" would be 51 ahead and becomes
  // 1976, just as "94" becomes 1994.
  for (const Case& c : cases) EXPECT_EQ(parse_http_date(c.text, now), c.expected) << c.text;
  // Three forms are read but one is written, the first, with a two-digit day.
  EXPECT_EQ(http_date(kNov1994), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(FileTargets, OriginAndAbsoluteFormsByTheirPath) {
  struct Case {
    const char* target;
    const char* path;
  } cases[] = {
      {"/", "/"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js?v=2", "/assets/app.js"},
      {"/page#part", "/page"},
      {"/?token=ABC123", "/"},
      {"http://127.0.0.1:3875/assets/app.js", "/assets/app.js"},
      {"HTTP://Phone.local/ws", "/ws"},
      {"https://host/media/a.png?x=1", "/media/a.png"},
      {"http://127.0.0.1:3875", "/"},
      {"http://127.0.0.1:3875?token=ABC123", "/"},
      {"http://127.0.0.1:3875#top", "/"},
      {"http://user@host:1/a/b/", "/a/b/"},
      // Only the web's own schemes name a host; anything else stays the path it is.
      {"ftp://host/file", "ftp://host/file"},
      {"/http://host/x", "/http://host/x"},
      {"*", "*"},
  };
  for (const Case& c : cases) EXPECT_EQ(target_path(c.target), c.path) << c.target;
}

}  // namespace
}  // namespace tolvex::server::files
