// The HTTP routes against a real server: web UI folder with its 404 fallback, the 503 text,
// methods, cross-origin answers on "/ws" only, media files with their headers and ranges, paths
// that try to leave their folder, HTTP/1.1's framing (Host, transfer codings, absolute-form
// targets, Date) on raw requests, and a second server on a taken port.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "server/http/files.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::testing {
namespace {

// Written to web/index.html and expected back byte for byte, so a 404 with this body shows that
// the entry page was sent and not some other error text.
constexpr const char* kIndex = "<!doctype html><title>panel</title>";

// Each test starts its own server, then asks it through get(), through http_request() for other
// methods, or through raw_http() where the exact bytes matter.
class HttpE2e : public LanServerTest {
 protected:
  // web/ and media/ beside a secret file that no request may reach.
  void start_with_folders(bool web = true, bool media = true) {
    // One step up from either served folder reaches this file, and its text is what the escape
    // test looks for in the web answers.
    write_file(root_ / "secret.txt", "top secret");
    std::filesystem::create_directories(root_ / "web/assets");
    std::filesystem::create_directories(root_ / "web/help");
    write_file(root_ / "web/index.html", kIndex);
    write_file(root_ / "web/assets/app.js", "console.log(1)");
    write_file(root_ / "web/assets/app.mjs", "export {}");
    write_file(root_ / "web/assets/site.css", "body{}");
    write_file(root_ / "web/manifest.webmanifest", "{}");
    write_file(root_ / "web/data.json", "[]");
    write_file(root_ / "web/icon.png", "png");
    write_file(root_ / "web/logo.svg", "<svg/>");
    write_file(root_ / "web/mod.wasm", "wasm");
    write_file(root_ / "web/help/index.html", "help page");
    std::filesystem::create_directories(root_ / "media/photos");
    // Each byte is the digit of its own offset, so a range's body shows which offsets were sent:
    // bytes 2 to 5 read "2345".
    write_file(root_ / "media/photos/cat.png", "0123456789");
    write_file(root_ / "media/clip.mp4", "video");
    write_file(root_ / "media/page.html", "<script>alert(1)</script>");
    write_file(root_ / "media/notes.xyz", "x");
    // The request path to a link looks harmless, with no dots or escapes in it. A check of the
    // path's text alone would let it through; the link's target has to count.
    std::filesystem::create_symlink(root_ / "secret.txt", root_ / "media/link.png");
    std::filesystem::create_symlink(root_ / "secret.txt", root_ / "web/link.js");
    // Links to the parent of media/, so "/media/up/secret.txt" would reach the secret through a
    // linked folder instead of a linked file. Code that walks this tree must not follow links, or
    // it goes round in a circle.
    std::filesystem::create_directory_symlink(root_.path(), root_ / "media/up");
    // The files are written whatever the flags say; a false flag passes no folder to the server,
    // so that route is off although its files exist.
    start(store_with({}), web ? std::optional(root_ / "web") : std::nullopt,
          media ? std::optional(root_ / "media") : std::nullopt);
  }
  HttpReply get(std::string_view target,
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return http_request(port(), "GET", target, headers);
  }

  TempDir root_;
};

TEST_F(HttpE2e, WebFolderServesFilesFoldersAndTheIndexFallback) {
  start_with_folders();
  // "/help" gets its folder's index.html directly with 200, while "/assets" is a folder without
  // one and falls back to the entry page with 404. "/mediafoo" shares the letters of "/media" but
  // not the path segment: the entry page as its body shows that the web folder handled it, since a
  // missing media file has an empty body. The query is dropped and %2E decoded before the file is
  // looked up.
  struct Case {
    const char* target;
    int status;
    const char* content_type;
    const char* body;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", kIndex},
      {"/index.html", 200, "text/html; charset=utf-8", kIndex},
      {"/?token=ABC123", 200, "text/html; charset=utf-8", kIndex},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"/assets/app.mjs", 200, "text/javascript; charset=utf-8", "export {}"},
      {"/assets/site.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/manifest.webmanifest", 200, "application/manifest+json", "{}"},
      {"/data.json", 200, "application/json", "[]"},
      {"/icon.png", 200, "image/png", "png"},
      {"/logo.svg", 200, "image/svg+xml", "<svg/>"},
      {"/mod.wasm", 200, "application/wasm", "wasm"},
      {"/help/", 200, "text/html; charset=utf-8", "help page"},
      {"/help", 200, "text/html; charset=utf-8", "help page"},
      {"/assets", 404, "text/html; charset=utf-8", kIndex},
      {"/settings/devices", 404, "text/html; charset=utf-8", kIndex},
      {"/mediafoo", 404, "text/html; charset=utf-8", kIndex},
      {"/assets/app%2Ejs", 200, "text/javascript; charset=utf-8", "console.log(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply r = get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-type"), c.content_type);
    EXPECT_EQ(r.body, c.body);
    EXPECT_FALSE(r.has_header("access-control-allow-origin"));
  }
  // HEAD gives the length that GET would send, 14 for "console.log(1)", and no body.
  HttpReply head = http_request(port(), "HEAD", "/assets/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "14");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(http_request(port(), "POST", "/").status, 405);
  EXPECT_EQ(http_request(port(), "DELETE", "/assets/app.js").status, 405);
}

// Started without arguments, the server has neither folder, so any path asked for with GET or HEAD
// meets the same text.
TEST_F(HttpE2e, WithoutAWebFolderEveryPageIsTheFixed503Text) {
  start();
  HttpReply r = get("/");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.body, "Tolvex web UI is unavailable. Build the frontend and relaunch.");
  // Pins the length that the HEAD answer below must announce; a change of the text has to change
  // both numbers.
  EXPECT_EQ(r.body.size(), 62u);
  EXPECT_EQ(get("/some/page").status, 503);
  EXPECT_EQ(get("/media/x.png").status, 503);  // no media folder: not a media route either
  HttpReply head = http_request(port(), "HEAD", "/");
  EXPECT_EQ(head.status, 503);
  EXPECT_EQ(head.header("content-length"), "62");
  EXPECT_EQ(head.body, "");
  // The method is judged before the missing folder: POST gets 405 here, not 503.
  EXPECT_EQ(http_request(port(), "POST", "/").status, 405);
  EXPECT_EQ(http_request(port(), "PUT", "/x").status, 405);
  EXPECT_FALSE(r.header("date").empty());
}

TEST_F(HttpE2e, CrossOriginHeadersOnlyOnTheWebSocketRoute) {
  start_with_folders();
  HttpReply preflight = http_request(
      port(), "OPTIONS", "/ws", {{"Origin", "http://phone.local"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "*");
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "GET,OPTIONS");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "*");

  // Even a refused request on this route carries the header; without it a page from another origin
  // could not read the 400.
  HttpReply plain_get = get("/ws", {{"Origin", "http://phone.local"}});
  EXPECT_EQ(plain_get.status, 400);  // not an upgrade
  EXPECT_EQ(plain_get.header("access-control-allow-origin"), "*");
  EXPECT_EQ(http_request(port(), "POST", "/ws").status, 405);

  for (const char* target : {"/", "/media/photos/cat.png"}) {
    HttpReply r = get(target, {{"Origin", "http://phone.local"}});
    EXPECT_FALSE(r.has_header("access-control-allow-origin")) << target;
  }
  // Away from "/ws" a preflight is just one more method that is not allowed, so the browser gets
  // no permission from it.
  HttpReply other_preflight = http_request(
      port(), "OPTIONS", "/", {{"Origin", "http://phone.local"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(other_preflight.status, 405);
  EXPECT_FALSE(other_preflight.has_header("access-control-allow-origin"));
}

// A page in the media folder goes out as plain bytes, not as text/html. Together with nosniff and
// the sandbox policy, this keeps a browser from running its script as a page of this server.
TEST_F(HttpE2e, MediaFilesWithTheirTypesAndSafetyHeaders) {
  start_with_folders();
  struct Case {
    const char* target;
    int status;
    const char* content_type;
    const char* body;
  } cases[] = {
      {"/media/photos/cat.png", 200, "image/png", "0123456789"},
      {"/media/clip.mp4", 200, "video/mp4", "video"},
      {"/media/page.html", 200, "application/octet-stream", "<script>alert(1)</script>"},
      {"/media/notes.xyz", 200, "application/octet-stream", "x"},
      {"/media/photos/missing.png", 404, "", ""},
      {"/media/photos", 404, "", ""},
      {"/media/", 404, "", ""},
      {"/media", 404, "", ""},
  };
  // The 404 answers must carry both safety headers too, with an empty body in place of the web
  // folder's entry page. Folders count as missing: "/media/photos" gives no listing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply r = get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-type"), c.content_type);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("content-security-policy"), "sandbox");
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  }
  EXPECT_EQ(http_request(port(), "HEAD", "/media/clip.mp4").header("content-length"), "5");
  EXPECT_EQ(http_request(port(), "POST", "/media/clip.mp4").status, 405);
}

TEST_F(HttpE2e, PathsThatWouldLeaveTheirFolderAreRefused) {
  start_with_folders();
  const char* escapes[] = {
      "/../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E/secret.txt",
      "/..%2fsecret.txt",
      "/assets/..%2f..%2fsecret.txt",
      "/assets%5c..%5c..%5csecret.txt",
      "/..\\secret.txt",
      "/secret.txt%00.png",
      "/%zz",
      "/link.js",
      "/link.png",
      "/up/secret.txt",
  };
  // Each path is tried below "/media" and from the web root, as the two routes look up files
  // separately. For example, "/assets/..%2f..%2fsecret.txt" would climb from web/assets to web and
  // then to the folder that holds the secret, once %2f is decoded to a slash.
  for (const char* path : escapes) {
    SCOPED_TRACE(path);
    HttpReply media = get(std::string("/media") + path);
    EXPECT_EQ(media.status, 404);
    EXPECT_EQ(media.body, "");
    HttpReply web = get(path);
    // The web side may answer with an error or with its entry page, so the exact status is left
    // open; what counts is that it is not 200 and that the secret's text is not in the body.
    EXPECT_NE(web.status, 200);
    EXPECT_EQ(web.body.find("top secret"), std::string::npos);
  }
}

TEST_F(HttpE2e, ByteRangesOfMediaFiles) {
  start_with_folders();
  // The file has 10 bytes, so its last offset is 9. "7-" runs to 9, "-3" means the last three and
  // starts at 10 - 3 = 7, and "0-99" is cut to 0-9. "10-" starts past the end and gets 416 with
  // the size. Several ranges or an unknown unit are ignored, and the whole file comes with 200.
  struct Case {
    const char* range;
    int status;
    const char* content_range;
    const char* body;
  } cases[] = {
      {"bytes=2-5", 206, "bytes 2-5/10", "2345"}, {"bytes=7-", 206, "bytes 7-9/10", "789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},   {"bytes=0-99", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=10-", 416, "bytes */10", ""},       {"bytes=0-1,4-5", 200, "", "0123456789"},
      {"items=0-1", 200, "", "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    HttpReply r = get("/media/photos/cat.png", {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-range"), c.content_range);
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(get("/media/photos/cat.png").header("accept-ranges"), "bytes");
}

TEST_F(HttpE2e, MalformedRequestsDoNotDisturbTheServer) {
  start_with_folders();
  EXPECT_EQ(http_request(port(), "GET", "no-slash-and spaces").status, 400);
  EXPECT_EQ(http_request(port(), "GET", "/", {{"Content-Length", "abc"}}).status, 400);
  // No body is passed along, so the refusal has to come from the announced length alone.
  EXPECT_EQ(http_request(port(), "POST", "/", {{"Content-Length", "100000000"}}).status, 413);
  // An ordinary request afterwards shows that the refused ones left the server working.
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(HttpE2e, AnHttp11RequestNeedsExactlyOneHost) {
  start_with_folders();
  // Header names match in any case, so "Host" and "host" are two of the same, and equal values do
  // not excuse the second. HTTP/1.0 may leave the header out but may not repeat it.
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: phone.local\r\n\r\n", 400},
      {"the same Host twice", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: 127.0.0.1\r\n\r\n", 400},
      {"a WebSocket upgrade without a Host",
       "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       400},
      {"HTTP/1.0 with two Hosts", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"HTTP/1.0 needs none", "GET / HTTP/1.0\r\n\r\n", 200},
      {"one Host", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawExchange exchange = raw_http(port(), c.request);
    // Must stop the test here when it fails, since replies[0] is read next.
    ASSERT_EQ(exchange.replies.size(), 1u);
    EXPECT_EQ(exchange.replies[0].status, c.status);
    // Holds for the 200 cases as well: HTTP/1.0 closes by default, and the last request asks for
    // it.
    EXPECT_TRUE(exchange.ended);
    if (c.status == 400) {
      EXPECT_EQ(exchange.replies[0].header("connection"), "close");
    }
  }
}

TEST_F(HttpE2e, ATransferCodingThatDoesNotEndInChunkedEndsTheConnectionUnread) {
  start_with_folders();
  // What follows the header would be a request of its own if the body were taken as absent.
  const std::string smuggled = "GET /assets/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // With a Content-Length of 5 beside gzip, trusting the length would skip "hello" and answer the
  // request behind it. The coding therefore has to win over the length, and the connection has to
  // end.
  struct Case {
    const char* name;
    std::string head;
  } refused[] = {
      {"gzip", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n"},
      {"chunked then gzip", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"},
      {"on two lines, gzip last",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n"},
      {"an empty coding", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: \r\n\r\n"},
      {"with a Content-Length",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello"},
      {"chunked on HTTP/1.0", "GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    RawExchange exchange = raw_http(port(), c.head + smuggled);
    // Two requests go out in one piece; a second reply would mean that the server took up the one
    // behind the refused header.
    ASSERT_EQ(exchange.replies.size(), 1u) << "the body was read as a request";
    EXPECT_EQ(exchange.replies[0].status, 400);
    EXPECT_TRUE(exchange.ended);
  }
  // Ending in chunked, the body is read by its chunks and the next request after it.
  for (const char* coding : {"chunked", "gzip, chunked", "CHUNKED"}) {
    SCOPED_TRACE(coding);
    // The body is one chunk of 5 bytes, "hello", closed by the chunk of size 0. The next request
    // starts right after that, so a miscount by a single byte would spoil the second reply.
    RawExchange exchange =
        raw_http(port(), std::string("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: ") + coding +
                             "\r\n\r\n5\r\nhello\r\n0\r\n\r\n" +
                             "GET /assets/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Connection: close\r\n\r\n");
    ASSERT_EQ(exchange.replies.size(), 2u);
    // The refused POST must still have its body read to the end, or the connection could not go on
    // to the next request.
    EXPECT_EQ(exchange.replies[0].status, 405);
    EXPECT_EQ(exchange.replies[1].status, 200);
    EXPECT_EQ(exchange.replies[1].body, "console.log(1)");
  }
}

TEST_F(HttpE2e, AbsoluteFormTargetsAreServedAsTheirPath) {
  start_with_folders();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port());
  // The origin with no path at all means "/". The scheme may be in capitals, and the host need not
  // be the address that was connected to. The empty body for "/media/../secret.txt" shows that the
  // media route refused it: had the dots been resolved first, "/secret.txt" would have brought the
  // web folder's entry page.
  struct Case {
    std::string target;
    int status;
    const char* body;
  } cases[] = {
      {origin + "/assets/app.js", 200, "console.log(1)"},
      {origin, 200, kIndex},
      {origin + "/?token=ABC123", 200, kIndex},
      {"HTTP://PHONE.LOCAL:3875/help/", 200, "help page"},
      {origin + "/media/photos/cat.png", 200, "0123456789"},
      {origin + "/settings/devices", 404, kIndex},
      {origin + "/media/../secret.txt", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply r = get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // The WebSocket route too.
  HttpReply upgrade = http_request(port(), "GET", origin + "/ws",
                                   {{"Upgrade", "websocket"},
                                    {"Connection", "Upgrade"},
                                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                    {"Sec-WebSocket-Version", "13"}});
  EXPECT_EQ(upgrade.status, 101);
}

TEST_F(HttpE2e, EveryAnswerCarriesTheDate) {
  start_with_folders();
  std::vector<std::pair<std::string, HttpReply>> replies = {
      {"a web file", get("/assets/app.js")},
      {"the entry page for nothing", get("/nowhere")},
      {"a media file", get("/media/clip.mp4")},
      {"a missing media file", get("/media/none.png")},
      {"a range", get("/media/photos/cat.png", {{"Range", "bytes=0-1"}})},
      {"an unsatisfiable range", get("/media/photos/cat.png", {{"Range", "bytes=99-"}})},
      {"a method not allowed", http_request(port(), "POST", "/")},
      {"a preflight",
       http_request(port(), "OPTIONS", "/ws",
                    {{"Origin", "http://phone.local"}, {"Access-Control-Request-Method", "GET"}})},
      {"a request without a Host", raw_http(port(), "GET / HTTP/1.1\r\n\r\n").replies.at(0)},
      {"a malformed request", http_request(port(), "GET", "no-slash-and spaces")},
  };
  // Entity tags are given only once the files' last changes lie behind the clock's tick. Without
  // this wait, the first answer could come without a tag and the revalidation would not give 304.
  ASSERT_TRUE(settle_files(root_ / "web"));
  HttpReply first = get("/");
  replies.emplace_back("a web file revalidated", get("/", {{"If-None-Match", first.header("etag")}}));
  EXPECT_EQ(replies.back().second.status, 304);
  const std::time_t now = std::time(nullptr);
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    // No HTTP answer has status 0, so a reply that was never filled in fails here before its date
    // is looked at.
    EXPECT_NE(reply.status, 0);
    // The preferred form has a fixed width: "Thu, 01 Jan 2015 00:00:00 GMT" is 29 characters.
    const std::string date = reply.header("date");
    // The preferred form, and today's (give or take a day, for the clock's sake).
    EXPECT_TRUE(date.ends_with(" GMT") && date.size() == 29) << date;
    const auto when = server::files::parse_http_date(date, now);
    ASSERT_TRUE(when.has_value()) << date;
    EXPECT_LT(std::abs(static_cast<long long>(*when - now)), 86400LL) << date;
  }
}

TEST_F(HttpE2e, ASecondServerOnATakenPortIsStoppedWithTheBindError) {
  start();
  EXPECT_TRUE(state().dashboard_status().websocket_server_running);
  // Has a state of its own, so the failed start is recorded there and the first server's status
  // stays as it was.
  StateFixture second;
  second.port = port();
  second.make();
  ::testing::internal::CaptureStderr();
  auto started = server::LanServer::start(second.state, std::nullopt, std::nullopt);
  // Taken before the assertions: a failed ASSERT returns from the test at once and would leave
  // stderr captured.
  std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(started);
  // 98 is Linux's number for EADDRINUSE, so the text is tied to that platform.
  EXPECT_EQ(started.error(), "Address already in use (os error 98)");
  EXPECT_EQ(printed, "tolvex LAN server failed: Address already in use (os error 98)\n");
  auto status = second.state->dashboard_status();
  EXPECT_FALSE(status.websocket_server_running);
  EXPECT_EQ(status.last_server_error, "Address already in use (os error 98)");
  // The first one goes on serving.
  EXPECT_EQ(get("/").status, 503);
  // A deliberate stop also ends with the server not running but leaves no error behind, which
  // tells it apart from the failed start above.
  server_->stop();
  EXPECT_FALSE(state().dashboard_status().websocket_server_running);
  EXPECT_EQ(state().dashboard_status().last_server_error, std::nullopt);
}

}  // namespace
}  // namespace tolvex::testing
