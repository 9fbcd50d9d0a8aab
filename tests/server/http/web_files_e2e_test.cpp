// The web UI's file service against a real server: each kind of file with and without
// Accept-Encoding (the compressed copy, its length, Content-Encoding and Vary), how long browsers
// may keep it, ranges from the plain file and If-Range, 304 answers, a copy that answers only for the
// exact bytes it was made from whatever the dates, the 404 entry page, and "/media" left with its
// own headers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "server/http/files.hpp"
#include "support/compression.hpp"
#include "support/lan_fixture.hpp"
#include "util/file.hpp"

namespace tolvex::testing {
namespace {

constexpr const char* kAll = "gzip, deflate, br";
constexpr const char* kIndex = "<!doctype html><title>panel</title>";
constexpr const char* kScript = "console.log('the whole script')";
constexpr const char* kWorker = "self.addEventListener('fetch', () => {})";
constexpr const char* kManifest = "{\"name\":\"Tolvex Remote Grid\"}";
constexpr const char* kNoCache = "no-cache";
constexpr const char* kForGood = "public, max-age=31536000, immutable";

// An HTTP date as it is and in the two older forms that clients may still send.
std::vector<std::string> date_forms(const std::string& preferred) {
  const auto when = server::files::parse_http_date(preferred, std::time(nullptr));
  EXPECT_TRUE(when.has_value()) << preferred;
  if (!when) return {};
  std::tm tm = {};
  gmtime_r(&*when, &tm);
  std::vector<std::string> forms{preferred};
  for (const char* format : {"%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    forms.emplace_back(text);
  }
  return forms;
}

// A reader of one answer at its own pace, with a small receive buffer so that the server cannot
// write far ahead of it.
class SlowReader {
 public:
  SlowReader(std::uint16_t port, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 16 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval patience{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ~SlowReader() { ::close(fd_); }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Reads until `bytes` holds at least `size` bytes or the server ends the connection.
  void read_until(std::size_t size) {
    char chunk[4096];
    while (bytes.size() < size) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The answer's head once it is in, and where its body starts.
  std::string head() {
    while (bytes.find("\r\n\r\n") == std::string::npos) {
      const std::size_t before = bytes.size();
      read_until(before + 1);
      if (bytes.size() == before) return {};
    }
    return bytes.substr(0, bytes.find("\r\n\r\n") + 4);
  }

  std::string bytes;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The value of `name` in an answer's head ("" when absent).
std::string header_in(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = head.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return head.substr(from, head.find("\r\n", from) - from);
}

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
    settle();
    start(store_with({}), web, root_ / "media");
  }
  // Until the files' last changes lie behind the clock's tick: copies are sent, and validators
  // given, only from then on.
  void settle() { ASSERT_TRUE(settle_files(root_.path())); }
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
    // If-Modified-Since in each of the three forms of an HTTP date.
    for (const std::string& since : date_forms(first.header("last-modified"))) {
      SCOPED_TRACE(since);
      EXPECT_EQ(get(target, {{"Accept-Encoding", kAll}, {"If-Modified-Since", since}}).status, 304);
    }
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
      // A date never: the file's bytes may have changed under it.
      {"its date", date, 200},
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
         settle();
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
    settle();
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

// Gives `file` new bytes of its old length and its old times back (touch -r): its size and date
// say nothing changed.
void edit_keeping_size_and_date(const std::filesystem::path& file, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size()) << file;
  write_file(file, bytes);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(WebFilesE2e, AnEditThatKeepsSizeAndDateGetsANewEntityTag) {
  start_with_build();
  const auto web = root_ / "web";
  // The plain file, and the gzip copy of the entry page (stored, so that new bytes of the same
  // length make a copy of the same length too), made again from new bytes, every date kept.
  const std::string new_worker = "self.addEventListener('fetch', () => [])";
  const std::string new_index = "<!doctype html><title>PANEL</title>";
  write_file(web / "index.html.gz", gzip_bytes(kIndex, 0));
  settle();
  struct Case {
    const char* name;
    const char* target;
    const char* accept;
    std::function<void()> edit;
    std::string new_body;
  } cases[] = {
      {"the plain file", "/sw.js", "identity", [&] { edit_keeping_size_and_date(web / "sw.js", new_worker); },
       new_worker},
      {"a compressed copy", "/", "gzip",
       [&] {
         edit_keeping_size_and_date(web / "index.html", new_index);
         edit_keeping_size_and_date(web / "index.html.gz", gzip_bytes(new_index, 0));
       },
       gzip_bytes(new_index, 0)},
  };
  const std::string old_plain_tag = get("/sw.js").header("etag");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply before = get(c.target, {{"Accept-Encoding", c.accept}});
    const std::string old_tag = before.header("etag");
    ASSERT_FALSE(old_tag.empty());
    c.edit();
    settle();
    // The first request after the edit and a repeated one (a copy's verdict kept by then).
    std::string new_tag;
    for (const char* round : {"first", "repeated"}) {
      SCOPED_TRACE(round);
      HttpReply after = get(c.target, {{"Accept-Encoding", c.accept}, {"If-None-Match", old_tag}});
      EXPECT_EQ(after.status, 200);
      EXPECT_EQ(after.body, c.new_body);
      EXPECT_EQ(after.header("last-modified"), before.header("last-modified")) << "the date was kept";
      EXPECT_NE(after.header("etag"), old_tag);
      if (!new_tag.empty()) {
        EXPECT_EQ(after.header("etag"), new_tag);
      }
      new_tag = after.header("etag");
    }
    EXPECT_EQ(get(c.target, {{"Accept-Encoding", c.accept}, {"If-None-Match", new_tag}}).status, 304);
  }
  // A range asked for under the old tag is the whole new file, not a piece of it.
  HttpReply old_range = get("/sw.js", {{"Range", "bytes=0-3"}, {"If-Range", old_plain_tag}});
  EXPECT_EQ(old_range.status, 200);
  EXPECT_EQ(old_range.body, new_worker);
  HttpReply range = get("/sw.js", {{"Range", "bytes=0-3"}, {"If-Range", get("/sw.js").header("etag")}});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "self");
}

TEST_F(WebFilesE2e, ACopyRewrittenInPlaceWhileItIsSentEndsThatAnswer) {
  // A copy far larger than what the socket buffers between the server and a slow reader hold
  // (stored, so it is as large as its file).
  const auto web = root_ / "web";
  std::filesystem::create_directories(web);
  std::string script;
  for (int i = 0; script.size() < (std::size_t{32} << 20); ++i)
    script += "export const k" + std::to_string(i) + " = " + std::to_string(i * 7919 % 10007) + ";\n";
  const std::string copy = gzip_bytes(script, 0);
  write_file(web / "index.html", kIndex);
  write_file(web / "big.js", script);
  write_file(web / "big.js.gz", copy);
  settle();
  start(store_with({}), web);

  SlowReader reader(port(), "GET /big.js HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n");
  ASSERT_TRUE(reader.connected());
  const std::string head = reader.head();
  ASSERT_EQ(header_in(head, "Content-Encoding"), "gzip") << head;
  ASSERT_EQ(header_in(head, "Content-Length"), std::to_string(copy.size()));
  reader.read_until(head.size() + (std::size_t{256} << 10));

  // Rewritten in place: the same file and length, other bytes.
  std::string rewritten = copy;
  for (char& c : rewritten) c = static_cast<char>(~c);
  {
    UniqueFd fd(::open((web / "big.js.gz").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::pwrite(fd.get(), rewritten.data(), rewritten.size(), 0),
              static_cast<ssize_t>(rewritten.size()));
  }
  reader.read_until(head.size() + copy.size());
  const std::string body = reader.bytes.substr(head.size());
  EXPECT_LT(body.size(), copy.size()) << "the answer went on with bytes that were never checked";
  EXPECT_TRUE(body == std::string_view(copy).substr(0, body.size()))
      << "bytes of the rewritten copy were sent";

  // The next request checks the copy again, and gets the file.
  HttpReply next = get("/big.js", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.header("content-encoding"), "");
  EXPECT_TRUE(next.body == script);
}

// Whether this process holds `path` open (the server runs in it).
bool held_open(const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec) == path) return true;
  }
  return false;
}

TEST_F(WebFilesE2e, CheckingALargeCopyHoldsUpNoOtherConnectionOfItsWorker) {
  // One worker for every connection and the listener. A 4 GiB file of zeros that takes no room
  // (sparse) and its gzip copy: checking it means decoding and comparing 4 GiB, seconds of work.
  threads_ = 1;
  const auto web = root_ / "web";
  std::filesystem::create_directories(web);
  write_file(web / "index.html", kIndex);
  constexpr std::uint64_t kHuge = std::uint64_t{4} << 30;
  {
    UniqueFd fd(::open((web / "huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kHuge)), 0);
  }
  write_file(web / "huge.bin.gz", gzip_of_zeros(kHuge));
  settle();
  start(store_with({}), web);
  const auto copy = std::filesystem::canonical(web / "huge.bin.gz");

  SlowReader huge(port(), "GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n");
  ASSERT_TRUE(huge.connected());
  ASSERT_TRUE(wait_for([&] { return held_open(copy); }, std::chrono::seconds(60))) << "the check never began";
  // While it is checked: a new connection (accepted by the listener on that worker) is served.
  HttpReply page = http_request(port(), "GET", "/index.html", {}, std::chrono::seconds(120));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, kIndex);
  pollfd answered{huge.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&answered, 1, 0), 0) << "the large copy's answer came first: its check held up the worker";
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
