// The web UI's file service against a real server: each kind of file with and without
// Accept-Encoding (the compressed copy, its length, Content-Encoding and Vary), how long browsers
// may keep it, ranges from the plain file and If-Range, 304 answers, a copy that answers only for the
// exact bytes it was made from whatever the dates, the 404 entry page, and "/media" left with its
// own headers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/compression.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::testing {
namespace {

constexpr const char* kAll = "gzip, deflate, br";
constexpr const char* kIndex = "<!doctype html><title>panel</title>";
constexpr const char* kScript = "console.log('the whole script')";
constexpr const char* kWorker = "self.addEventListener('fetch', () => {})";
constexpr const char* kManifest = "{\"name\":\"Tolvex Remote Grid\"}";
constexpr const char* kNoCache = "no-cache";
constexpr const char* kForGood = "public, max-age=31536000, immutable";

class WebFilesE2e : public LanServerTest {
 protected:
  // A web build as the web application writes it: brotli and gzip copies beside the files that
  // compress, each with its file's modification time.
  void start_with_build() {
    auto web = root_ / "web";
    std::filesystem::create_directories(web / "assets");
    std::filesystem::create_directories(web / "icons");
    std::filesystem::create_directories(root_ / "media");
    struct File {
      const char* name;
      const char* text;
      bool brotli;
      bool gzip;
    } files[] = {
        {"index.html", kIndex, true, true},
        {"assets/index-DTz8zVjK.js", kScript, true, true},
        {"assets/style-BbBRxzht.css", "body{margin:0}", true, true},
        {"sw.js", kWorker, true, false},
        {"manifest.webmanifest", kManifest, false, true},
        {"icons/icon-256.png", "png bytes", false, false},
        {"favicon.ico", "ico bytes", true, false},
        {"assets/picture-AbCd1234.png", "hashed png", false, false},
    };
    for (const File& f : files) {
      const auto plain = web / f.name;
      write_file(plain, f.text);
      const auto built = std::filesystem::last_write_time(plain);
      for (const char* suffix : {".br", ".gz"}) {
        const bool brotli = std::string_view(suffix) == ".br";
        if (!(brotli ? f.brotli : f.gzip)) continue;
        auto copy = plain;
        copy += suffix;
        write_file(copy, brotli ? brotli_bytes(f.text) : gzip_bytes(f.text));
        std::filesystem::last_write_time(copy, built);
      }
    }
    write_file(root_ / "media/photo.png", "photo bytes");
    write_file(root_ / "media/photo.png.br", brotli_bytes("photo bytes"));
    start(store_with({}), web, root_ / "media");
  }
  HttpReply get(std::string_view target,
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return http_request(port(), "GET", target, headers);
  }

  TempDir root_;
};

TEST_F(WebFilesE2e, EachKindOfFileWithAndWithoutAcceptEncoding) {
  start_with_build();
  struct Case {
    const char* target;
    const char* accept;  // nullptr: no Accept-Encoding header
    const char* encoding;
    const char* vary;
    const char* cache;
    std::string body;
  } cases[] = {
      {"/", kAll, "br", "Accept-Encoding", kNoCache, brotli_bytes(kIndex)},
      {"/", "gzip", "gzip", "Accept-Encoding", kNoCache, gzip_bytes(kIndex)},
      {"/", nullptr, "", "Accept-Encoding", kNoCache, kIndex},
      {"/index.html", "br;q=0, gzip", "gzip", "Accept-Encoding", kNoCache, gzip_bytes(kIndex)},
      {"/assets/index-DTz8zVjK.js", kAll, "br", "Accept-Encoding", kForGood, brotli_bytes(kScript)},
      {"/assets/index-DTz8zVjK.js", "deflate, gzip", "gzip", "Accept-Encoding", kForGood,
       gzip_bytes(kScript)},
      {"/assets/index-DTz8zVjK.js", "identity", "", "Accept-Encoding", kForGood, kScript},
      {"/assets/style-BbBRxzht.css", kAll, "br", "Accept-Encoding", kForGood, brotli_bytes("body{margin:0}")},
      {"/assets/picture-AbCd1234.png", kAll, "", "", kForGood, "hashed png"},
      // Only some copies exist: the best of those the request accepts, else the file.
      {"/sw.js", kAll, "br", "Accept-Encoding", kNoCache, brotli_bytes(kWorker)},
      {"/sw.js", "gzip", "", "Accept-Encoding", kNoCache, kWorker},
      {"/manifest.webmanifest", kAll, "gzip", "Accept-Encoding", kNoCache, gzip_bytes(kManifest)},
      {"/icons/icon-256.png", kAll, "", "", kNoCache, "png bytes"},
      {"/favicon.ico", kAll, "br", "Accept-Encoding", kNoCache, brotli_bytes("ico bytes")},
      // A path that names nothing gets the entry page with 404, compressed too, never kept.
      {"/settings/devices", kAll, "br", "Accept-Encoding", kNoCache, brotli_bytes(kIndex)},
      // The copies are no addresses of their own.
      {"/media/photo.png", kAll, "", "", "", "photo bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " with " + (c.accept ? c.accept : "no Accept-Encoding"));
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.accept) headers.emplace_back("Accept-Encoding", c.accept);
    HttpReply r = get(c.target, headers);
    EXPECT_EQ(r.status, std::string_view(c.target) == "/settings/devices" ? 404 : 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("content-length"), std::to_string(c.body.size()));
    EXPECT_EQ(r.header("content-encoding"), c.encoding);
    EXPECT_EQ(r.header("vary"), c.vary);
    EXPECT_EQ(r.header("cache-control"), c.cache);
  }
  // The content type is the file's, whichever copy is sent.
  EXPECT_EQ(get("/assets/index-DTz8zVjK.js", {{"Accept-Encoding", kAll}}).header("content-type"),
            "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/", {{"Accept-Encoding", kAll}}).header("content-type"), "text/html; charset=utf-8");
  // HEAD tells the length of what GET would send.
  HttpReply head = http_request(port(), "HEAD", "/assets/index-DTz8zVjK.js", {{"Accept-Encoding", kAll}});
  EXPECT_EQ(head.header("content-length"), std::to_string(brotli_bytes(kScript).size()));
  EXPECT_EQ(head.header("content-encoding"), "br");
  EXPECT_EQ(head.body, "");
  // A copy asked for by its own name is just a file of the folder.
  EXPECT_EQ(get("/sw.js.br").body, brotli_bytes(kWorker));
}

TEST_F(WebFilesE2e, RangesComeFromThePlainFile) {
  start_with_build();
  HttpReply r = get("/assets/index-DTz8zVjK.js", {{"Accept-Encoding", kAll}, {"Range", "bytes=0-6"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "console");
  EXPECT_EQ(r.header("content-range"), "bytes 0-6/31");
  EXPECT_EQ(r.header("content-encoding"), "");
  EXPECT_EQ(r.header("vary"), "Accept-Encoding");
  HttpReply unsatisfiable = get("/index.html", {{"Accept-Encoding", kAll}, {"Range", "bytes=500-"}});
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.header("content-range"), "bytes */35");
}

TEST_F(WebFilesE2e, RevalidatedFilesAnswer304ToTheCopyTheBrowserHas) {
  start_with_build();
  for (const char* target : {"/", "/sw.js", "/manifest.webmanifest", "/icons/icon-256.png", "/favicon.ico"}) {
    SCOPED_TRACE(target);
    HttpReply first = get(target, {{"Accept-Encoding", kAll}});
    ASSERT_EQ(first.status, 200);
    std::string etag = first.header("etag");
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(etag.front(), '"');
    EXPECT_FALSE(first.header("last-modified").empty());

    HttpReply again = get(target, {{"Accept-Encoding", kAll}, {"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    // A 304 has no body, and no length claiming one.
    EXPECT_FALSE(again.has_header("content-length"));
    EXPECT_EQ(again.header("etag"), etag);
    EXPECT_EQ(again.header("cache-control"), kNoCache);
    EXPECT_EQ(again.header("vary"), first.header("vary"));
    EXPECT_EQ(get(target, {{"Accept-Encoding", kAll}, {"If-None-Match", "W/" + etag}}).status, 304);
    EXPECT_EQ(
        http_request(port(), "HEAD", target, {{"Accept-Encoding", kAll}, {"If-None-Match", etag}}).status,
        304);
    EXPECT_EQ(
        get(target, {{"Accept-Encoding", kAll}, {"If-Modified-Since", first.header("last-modified")}}).status,
        304);
    EXPECT_EQ(get(target, {{"Accept-Encoding", kAll}, {"If-None-Match", "\"an-older-build\""}}).status, 200);
  }
  // The tag names the copy: a browser holding the brotli copy that now asks for the plain file gets it.
  std::string brotli_tag = get("/", {{"Accept-Encoding", kAll}}).header("etag");
  HttpReply plain = get("/", {{"If-None-Match", brotli_tag}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "<!doctype html><title>panel</title>");
  EXPECT_NE(plain.header("etag"), brotli_tag);

  // A new build: the same name with new bytes is sent again.
  HttpReply before = get("/sw.js");
  write_file(root_ / "web/sw.js", "self.addEventListener('install', () => {})");
  HttpReply after = get("/sw.js", {{"If-None-Match", before.header("etag")}});
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, "self.addEventListener('install', () => {})");

  // The 404 entry page is never answered 304.
  HttpReply missing = get("/nowhere", {{"If-None-Match", "*"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.has_header("etag"));
}

TEST_F(WebFilesE2e, IfRangeGivesARangeOnlyOfTheSameFile) {
  start_with_build();
  HttpReply plain = get("/index.html");
  ASSERT_EQ(plain.status, 200);
  const std::string etag = plain.header("etag");
  const std::string date = plain.header("last-modified");
  const std::string brotli_tag = get("/index.html", {{"Accept-Encoding", kAll}}).header("etag");
  struct Case {
    const char* name;
    std::string if_range;
    int status;
  } cases[] = {
      {"its entity tag", etag, 206},
      {"its date", date, 206},
      {"the same tag, weak", "W/" + etag, 200},
      {"another file's tag", "\"1f-18a2b3c4d5e6f7\"", 200},
      {"the compressed copy's tag", brotli_tag, 200},
      {"an older date", "Thu, 01 Jan 2015 00:00:00 GMT", 200},
      {"not a validator", "yesterday", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply r = get("/index.html", {{"Range", "bytes=0-8"}, {"If-Range", c.if_range}});
    EXPECT_EQ(r.status, c.status);
    if (c.status == 206) {
      EXPECT_EQ(r.body, "<!doctype");
      EXPECT_EQ(r.header("content-range"), "bytes 0-8/35");
    } else {
      EXPECT_EQ(r.body, "<!doctype html><title>panel</title>");
      EXPECT_FALSE(r.has_header("content-range"));
    }
  }
  // The whole file in answer to a failed If-Range is the one the request accepts.
  HttpReply whole =
      get("/index.html", {{"Accept-Encoding", kAll}, {"Range", "bytes=0-8"}, {"If-Range", "\"old\""}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, brotli_bytes(kIndex));
  // Media files carry no validators: any If-Range gives the whole file; a plain range still works.
  EXPECT_EQ(get("/media/photo.png", {{"Range", "bytes=0-4"}, {"If-Range", date}}).body, "photo bytes");
  EXPECT_EQ(get("/media/photo.png", {{"Range", "bytes=0-4"}}).body, "photo");
}

TEST_F(WebFilesE2e, ACopyAnswersOnlyForTheExactBytesItWasMadeFromWhateverTheDates) {
  start_with_build();
  const auto web = root_ / "web";
  const auto copy_time = std::filesystem::last_write_time(web / "index.html.gz");
  auto copies_of = [&](std::string_view text) {
    write_file(web / "index.html.br", brotli_bytes(text));
    write_file(web / "index.html.gz", gzip_bytes(text));
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool copies_answer;
  } cases[] = {
      // touch -r, cp -p and rsync -t give the edited file its copy's date.
      {"the file edited and given its copy's date",
       [&] {
         write_file(web / "index.html", "<!doctype html><title>edited</title>");
         std::filesystem::last_write_time(web / "index.html", copy_time);
       },
       false},
      {"the file edited to as many bytes, its date set back",
       [&] {
         // Served from the copy first, once the clock has moved on, so its verdict is kept.
         write_file(web / "index.html", kIndex);
         std::filesystem::last_write_time(web / "index.html", copy_time);
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         EXPECT_EQ(get("/", {{"Accept-Encoding", kAll}}).header("content-encoding"), "br");
         write_file(web / "index.html", "<!doctype html><title>PANEL</title>");
         std::filesystem::last_write_time(web / "index.html", copy_time);
       },
       false},
      {"the file replaced by an older one",
       [&] {
         write_file(web / "index.html", "<!doctype html><title>older</title>");
         std::filesystem::last_write_time(web / "index.html", copy_time - std::chrono::hours(24));
       },
       false},
      {"new copies of the file, dated otherwise",
       [&] {
         copies_of(read_file(web / "index.html"));
         std::filesystem::last_write_time(web / "index.html.br", copy_time + std::chrono::hours(1));
       },
       true},
      {"the copies replaced by those of another file",
       [&] { copies_of("<!doctype html><title>another</title>"); }, false},
      {"the file put back as the copies were made",
       [&] { write_file(web / "index.html", "<!doctype html><title>another</title>"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const std::string text = read_file(web / "index.html");
    for (const char* accept : {"br", "gzip"}) {
      SCOPED_TRACE(accept);
      HttpReply r = get("/", {{"Accept-Encoding", accept}});
      EXPECT_EQ(r.status, 200);
      if (c.copies_answer) {
        EXPECT_EQ(r.header("content-encoding"), accept);
        EXPECT_EQ(r.body, std::string_view(accept) == "br" ? brotli_bytes(text) : gzip_bytes(text));
        EXPECT_EQ(r.header("vary"), "Accept-Encoding");
      } else {
        EXPECT_EQ(r.header("content-encoding"), "");
        EXPECT_EQ(r.body, text);
        EXPECT_EQ(r.header("vary"), "") << "no copy answers, so Accept-Encoding changes nothing";
      }
    }
  }
}

TEST_F(WebFilesE2e, MediaKeepsItsOwnHeaders) {
  start_with_build();
  HttpReply r = get("/media/photo.png", {{"Accept-Encoding", kAll}, {"If-None-Match", "*"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-security-policy"), "sandbox");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  for (const char* absent : {"cache-control", "etag", "last-modified", "vary", "content-encoding"})
    EXPECT_FALSE(r.has_header(absent)) << absent;
}

}  // namespace
}  // namespace tolvex::testing
