// The HTTP side of the LAN server: the listener, one coroutine per connection that reads requests
// by HTTP/1.1's framing rules, the route table ("/ws" with its cross-origin answers, "/media", the
// web UI or the 503 text) and the file services (the web UI's with its compressed copies, checked
// off the workers, caching headers, 304 answers and If-Range);
// and the threads it runs on: one io_context per worker thread, each new connection handed to the
// next worker in turn and served there to its end.
#include "server/http/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/http/files.hpp"
#include "server/limits/connection_limits.hpp"
#include "server/limits/descriptors.hpp"
#include "server/state/state.hpp"
#include "server/ws/connection.hpp"
#include "util/file.hpp"

namespace tolvex::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kHeaderTimeout = std::chrono::seconds(30);
constexpr auto kKeepAliveIdle = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr std::size_t kBodyLimit = std::size_t{64} * 1024;
constexpr std::size_t kFileChunk = std::size_t{64} * 1024;
// How much an idle keep-alive connection reads at once while it waits for the next request.
constexpr std::size_t kIdleReadSize = 4096;
// HTTP/1.1, as Beast numbers versions: the version of answers to requests that did not parse.
constexpr unsigned kHttp11 = 11;

constexpr std::string_view kMediaRoute = "/media";
constexpr std::string_view kWsRoute = "/ws";
constexpr std::string_view kIndexFile = "index.html";

constexpr std::string_view kNotBuiltText = "Tolvex web UI is unavailable. Build the frontend and relaunch.";

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string error_text(const beast::error_code& ec) {
  if (ec.category() == asio::error::get_system_category() || ec.category() == std::system_category())
    return FileError::from_errno(ec.value()).text;
  return ec.message();
}

bool is_transient_accept_error(int err) {
  switch (err) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// The web folder's compressed copies: the verdicts kept, and the threads that check the others.
struct WebCopies {
  files::CopyVerdicts verdicts;
  files::CopyChecker checker{verdicts};
};

struct Router {
  std::shared_ptr<ws::WsShared> shared;
  std::optional<std::filesystem::path> web_dir;
  std::optional<std::filesystem::path> media_dir;
  std::shared_ptr<FairPlaces> connections;  // the HTTP side's places (server/limits/connection_limits.hpp)
  std::shared_ptr<WebCopies> copies;
  int descriptor_line = 0;  // connections and the files they send live above it
};

using Request = http::request<http::string_body>;
using Headers = std::vector<std::pair<std::string_view, std::string_view>>;

constexpr std::pair<std::string_view, std::string_view> kCsp{"Content-Security-Policy", "sandbox"};
constexpr std::pair<std::string_view, std::string_view> kNoSniff{"X-Content-Type-Options", "nosniff"};

asio::awaitable<bool> write_response(beast::tcp_stream& stream, http::response<http::string_body>& res) {
  stream.expires_after(kWriteTimeout);
  auto [ec, n] = co_await http::async_write(stream, res, use_tuple);
  co_return !ec;
}

// A small answer; HEAD keeps the length but drops the body. Returns whether to keep the
// connection.
asio::awaitable<bool> send_plain(beast::tcp_stream& stream, const Request& req, http::status status,
                                 std::string_view content_type, std::string_view body,
                                 const Headers& headers = {}) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::date, files::http_date(std::time(nullptr)));
  if (!content_type.empty()) res.set(http::field::content_type, content_type);
  for (const auto& [field, value] : headers) res.set(field, value);
  res.keep_alive(req.keep_alive());
  res.body() = std::string(body);
  // A 304 has no body, and a Content-Length would describe the one it stands for.
  if (status != http::status::not_modified) res.prepare_payload();
  if (req.method() == http::verb::head) res.body().clear();
  const bool written = co_await write_response(stream, res);
  const bool keep = written && res.keep_alive();
  co_return keep;
}

// The answer to a request that could not be read (too large, malformed): empty, and the connection
// ends after it.
asio::awaitable<void> send_error_and_close(beast::tcp_stream& stream, http::status status) {
  Request req;
  req.version(kHttp11);
  req.keep_alive(false);
  co_await send_plain(stream, req, status, {}, {});
}

asio::awaitable<bool> method_not_allowed(beast::tcp_stream& stream, const Request& req,
                                         Headers headers = {}) {
  headers.emplace_back("Allow", "GET,HEAD");
  co_return co_await send_plain(stream, req, http::status::method_not_allowed, {}, {}, headers);
}

// What a file answer sends: its status, and the bytes from `first`, `length` of them.
struct FileExtent {
  http::status status = http::status::ok;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  std::optional<std::string> content_range;  // for 206
};

// The range step: the whole file, the one byte range the request asks for, or none when the range
// cannot be satisfied (the 416 is then answered by the caller). Only 200 answers honour a range,
// and only when `use_range` (its If-Range matched, or there was none).
std::optional<FileExtent> file_extent(const Request& req, std::uint64_t size, http::status status,
                                      bool use_range) {
  FileExtent extent{status, 0, size, std::nullopt};
  if (status != http::status::ok || !use_range) return extent;
  auto range_header = req.find(http::field::range);
  if (range_header == req.end()) return extent;
  files::RangeRequest range = files::parse_range(range_header->value(), size);
  if (range.kind == files::RangeKind::Unsatisfiable) return std::nullopt;
  if (range.kind == files::RangeKind::Partial) {
    extent.status = http::status::partial_content;
    extent.first = range.range.first;
    extent.length = range.range.last - range.range.first + 1;
    extent.content_range = "bytes " + std::to_string(range.range.first) + "-" +
                           std::to_string(range.range.last) + "/" + std::to_string(size);
  }
  return extent;
}

// Whether the file open at `fd` is still in the state `sent`.
bool still_as(int fd, const files::FileIdentity& sent) {
  struct stat st = {};
  return ::fstat(fd, &st) == 0 && files::identity_of(st) == sent;
}

// The streaming step: `length` bytes from `first`, a chunk at a time. With `sent`, a chunk goes
// only while the file is still in that state (a change to its bytes shows in its identity once they
// can be read), so a file that changes under the answer ends it: its headers describe other bytes.
// False then, when the file shrank (the promised length cannot be kept) or the client stopped
// taking bytes.
asio::awaitable<bool> stream_file(beast::tcp_stream& stream, int fd, std::uint64_t first,
                                  std::uint64_t length, const files::FileIdentity* sent) {
  std::vector<char> chunk(kFileChunk);
  std::uint64_t offset = first;
  std::uint64_t remaining = length;
  while (remaining > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
    ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) co_return false;
    if (sent != nullptr && !still_as(fd, *sent)) co_return false;
    stream.expires_after(kWriteTimeout);
    auto [ec, written] = co_await asio::async_write(
        stream, asio::buffer(chunk.data(), static_cast<std::size_t>(got)), use_tuple);
    if (ec) co_return false;
    offset += static_cast<std::uint64_t>(got);
    remaining -= static_cast<std::uint64_t>(got);
  }
  co_return true;
}

// Sends an open file of `size` bytes (or one byte range of it) without reading it whole into
// memory; with `sent`, only while the file stays in that state.
asio::awaitable<bool> send_open_file(beast::tcp_stream& stream, const Request& req, const UniqueFd& fd,
                                     std::uint64_t size, http::status status, std::string_view content_type,
                                     Headers headers, bool use_range, const files::FileIdentity* sent) {
  std::optional<FileExtent> extent = file_extent(req, size, status, use_range);
  if (!extent) {
    std::string content_range = "bytes */" + std::to_string(size);
    headers.emplace_back("Content-Range", content_range);
    co_return co_await send_plain(stream, req, http::status::range_not_satisfiable, {}, {}, headers);
  }

  http::response<http::empty_body> res{extent->status, req.version()};
  res.set(http::field::date, files::http_date(std::time(nullptr)));
  res.set(http::field::content_type, content_type);
  for (const auto& [field, value] : headers) res.set(field, value);
  if (status == http::status::ok) res.set(http::field::accept_ranges, "bytes");
  if (extent->content_range) res.set(http::field::content_range, *extent->content_range);
  res.content_length(extent->length);
  res.keep_alive(req.keep_alive());
  const bool keep = res.keep_alive();

  http::response_serializer<http::empty_body> serializer{res};
  stream.expires_after(kWriteTimeout);
  auto [ec, n] = co_await http::async_write_header(stream, serializer, use_tuple);
  if (ec) co_return false;
  if (req.method() == http::verb::head) co_return keep;
  const bool streamed = co_await stream_file(stream, fd.get(), extent->first, extent->length, sent);
  co_return streamed ? keep : false;
}

std::optional<std::string_view> header_of(const Request& req, http::field field) {
  auto found = req.find(field);
  if (found == req.end()) return std::nullopt;
  return found->value();
}

// A file a connection sends, above the line as the connection is (server/limits/descriptors.hpp);
// `no_room` when nothing is free there.
struct FileToSend {
  UniqueFd fd;
  bool no_room = false;
};
FileToSend open_to_send(const std::filesystem::path& path, int line) {
  UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened.ok()) return {};
  UniqueFd moved(duplicate_above(opened.get(), line));
  const bool no_room = !moved.ok();
  return {std::move(moved), no_room};
}

// The connections' descriptors are all taken: the file waits for the client's next try.
asio::awaitable<bool> send_busy(beast::tcp_stream& stream, const Request& req, Headers headers = {}) {
  headers.emplace_back("Retry-After", "1");
  co_return co_await send_plain(stream, req, http::status::service_unavailable, {}, {}, headers);
}

// A media file, with the headers that keep a browser from running or sniffing it.
asio::awaitable<bool> send_media_file(beast::tcp_stream& stream, const Request& req, const Router& router,
                                      const std::filesystem::path& path) {
  Headers headers{kCsp, kNoSniff};
  FileToSend file = open_to_send(path, router.descriptor_line);
  if (file.no_room) co_return co_await send_busy(stream, req, std::move(headers));
  UniqueFd& fd = file.fd;
  struct stat st = {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    co_return co_await send_plain(stream, req, http::status::not_found, {}, {}, headers);
  // Media files go without validators, so an If-Range never matches them.
  const bool use_range = files::range_applies(header_of(req, http::field::if_range), nullptr);
  co_return co_await send_open_file(stream, req, fd, static_cast<std::uint64_t>(st.st_size), http::status::ok,
                                    files::media_content_type(path), std::move(headers), use_range, nullptr);
}

// The checker's verdict on a copy, awaited without holding this worker: the check runs on the
// checker's threads and the verdict comes back to this connection's own.
asio::awaitable<bool> checked_elsewhere(files::CopyChecker& checker, files::CopyPair pair) {
  auto executor = co_await asio::this_coro::executor;
  // Started as it is awaited below, while `pair` lives in this frame.
  auto initiate = [&checker, &pair, executor](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    checker.check(std::move(pair), [executor, held](bool answers) {
      asio::post(executor, [held, answers] { std::move (*held)(answers); });
    });
  };
  const bool answers =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(initiate, asio::use_awaitable);
  co_return answers;
}

// What to send for a web file, its copies' kept verdicts taken at once and the others checked
// elsewhere.
asio::awaitable<files::Variant> choose_variant(WebCopies& copies, const std::filesystem::path& plain,
                                               std::optional<std::string_view> accept_encoding, bool ranged) {
  files::VariantChoice choice(plain, accept_encoding, ranged);
  while (const files::CopyPair* pair = choice.question()) {
    bool answers = false;
    if (std::optional<bool> kept = copies.verdicts.known(*pair)) {
      answers = *kept;
    } else {
      answers = co_await checked_elsewhere(copies.checker, *pair);
    }
    choice.answer(answers);
  }
  co_return choice.variant();
}

// A web file opened to be sent: what was chosen, its descriptor and identity, and its validators
// (none while it may still change unseen).
struct OpenWebFile {
  files::Variant variant;
  UniqueFd fd;
  files::FileIdentity identity;
  std::optional<files::Validators> tags;
  bool opened = false;
  bool no_room = false;
};

asio::awaitable<OpenWebFile> open_web_file(const Router& router, const std::filesystem::path& plain,
                                           std::optional<std::string_view> accept_encoding, bool ranged) {
  OpenWebFile file;
  file.variant = co_await choose_variant(*router.copies, plain, accept_encoding, ranged);
  const timespec looked_at = files::file_clock_now();
  auto open_file = [&](const std::filesystem::path& path) {
    FileToSend opened = open_to_send(path, router.descriptor_line);
    file.no_room = opened.no_room;
    file.fd = std::move(opened.fd);
    struct stat st = {};
    if (!file.fd.ok() || ::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    file.identity = files::identity_of(st);
    return true;
  };
  file.opened = open_file(file.variant.path);
  // A copy replaced since it was checked is not the one that was found to answer: the file goes.
  if (file.opened && file.variant.coding != files::Coding::Identity &&
      !(file.identity == file.variant.identity)) {
    file.variant.path = plain;
    file.variant.coding = files::Coding::Identity;
    file.opened = open_file(plain);
  }
  if (file.opened) file.tags = files::validators(file.identity, file.variant.coding, looked_at);
  co_return file;
}

// A web UI file: its compressed copy when the request accepts one, how long it may be kept, and
// 304 for a copy the browser has already. A 404 answer (the entry page for a path that names
// nothing) is neither kept nor revalidated. The bytes sent are those of the state the answer's
// headers describe, a copy's those that were checked: a file that changes under the answer ends it.
asio::awaitable<bool> send_web_file(beast::tcp_stream& stream, const Request& req, const Router& router,
                                    const std::filesystem::path& plain, std::string_view request_path,
                                    http::status status) {
  const auto accept_encoding = header_of(req, http::field::accept_encoding);
  const bool ranged = req.find(http::field::range) != req.end();
  OpenWebFile file = co_await open_web_file(router, plain, accept_encoding, ranged);
  // A range of a file that changed since the client's copy would mix two files: the whole one goes.
  const files::Validators* tags = file.tags ? &*file.tags : nullptr;
  const bool use_range =
      ranged && file.opened && files::range_applies(header_of(req, http::field::if_range), tags);
  if (ranged && file.opened && !use_range)
    file = co_await open_web_file(router, plain, accept_encoding, false);
  if (file.no_room) co_return co_await send_busy(stream, req);
  if (!file.opened) co_return co_await send_plain(stream, req, http::status::not_found, {}, {});
  const bool found = status == http::status::ok;
  files::Caching caching = found ? files::web_caching(request_path) : files::Caching::Revalidate;
  Headers headers{{"Cache-Control", files::cache_control(caching)}};
  if (file.variant.has_copies) headers.emplace_back("Vary", "Accept-Encoding");
  if (found && file.tags) {
    headers.emplace_back("ETag", file.tags->etag);
    headers.emplace_back("Last-Modified", file.tags->last_modified);
    if (files::not_modified(header_of(req, http::field::if_none_match),
                            header_of(req, http::field::if_modified_since), *file.tags,
                            file.identity.modified.tv_sec))
      co_return co_await send_plain(stream, req, http::status::not_modified, {}, {}, headers);
  }
  if (file.variant.coding != files::Coding::Identity)
    headers.emplace_back("Content-Encoding", files::coding_name(file.variant.coding));
  co_return co_await send_open_file(stream, req, file.fd, file.identity.size, status,
                                    files::web_content_type(plain), std::move(headers), use_range,
                                    &file.identity);
}

bool is_media_path(std::string_view path) {
  return path == kMediaRoute ||
         (path.starts_with(kMediaRoute) && path.substr(kMediaRoute.size()).starts_with('/'));
}

// The file a request names inside `root`, or none when it names nothing or is refused.
std::optional<files::Lookup> locate(const std::filesystem::path& root, std::string_view raw_path) {
  auto decoded = files::decode_path(raw_path);
  if (!decoded) return std::nullopt;
  auto relative = files::relative_path(*decoded);
  if (!relative) return std::nullopt;
  files::Lookup found = files::find_in_folder(root, *relative);
  if (found.found == files::Found::Missing) return std::nullopt;
  return found;
}

asio::awaitable<bool> serve_media(beast::tcp_stream& stream, const Request& req, const Router& router,
                                  const std::filesystem::path& root, std::string_view rest) {
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    co_return co_await method_not_allowed(stream, req);
  auto found = locate(root, rest);
  if (!found || found->found != files::Found::File) {
    Headers headers{kCsp, kNoSniff};
    co_return co_await send_plain(stream, req, http::status::not_found, {}, {}, headers);
  }
  co_return co_await send_media_file(stream, req, router, found->path);
}

asio::awaitable<bool> serve_web(beast::tcp_stream& stream, const Request& req, const Router& router,
                                const std::filesystem::path& root, std::string_view path) {
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    co_return co_await method_not_allowed(stream, req);
  auto found = locate(root, path);
  if (found && found->found == files::Found::Folder) {
    files::Lookup index = files::find_in_folder(found->path, kIndexFile);
    found = index.found == files::Found::File ? std::optional(index) : std::nullopt;
  }
  if (found && found->found == files::Found::File)
    co_return co_await send_web_file(stream, req, router, found->path, path, http::status::ok);
  // Anything else gets the top index.html with 404: browsers still show the page.
  files::Lookup index = files::find_in_folder(root, kIndexFile);
  if (index.found != files::Found::File)
    co_return co_await send_plain(stream, req, http::status::not_found, {}, {});
  co_return co_await send_web_file(stream, req, router, index.path, path, http::status::not_found);
}

// What a route did with the connection.
enum class Outcome : std::uint8_t { Keep, Close, HandedOff };

Outcome kept(bool keep) {
  return keep ? Outcome::Keep : Outcome::Close;
}

// "/ws": the WebSocket upgrade goes on as a task of its own on this thread (the WebSocket side has
// its own limits); the route's other answers carry the cross-origin headers.
asio::awaitable<Outcome> serve_ws(beast::tcp_stream& stream, Request& req, const Router& router,
                                  std::uint32_t peer) {
  if (req.method() == http::verb::get && beast::websocket::is_upgrade(req)) {
    ws::ws_upgrade(stream.release_socket(), std::move(req), router.shared, peer);
    co_return Outcome::HandedOff;
  }
  Headers cors = {{"Access-Control-Allow-Origin", "*"}, {"Vary", "origin"}};
  bool preflight = req.method() == http::verb::options && req.find(http::field::origin) != req.end() &&
                   req.find(http::field::access_control_request_method) != req.end();
  if (preflight) {
    cors.emplace_back("Access-Control-Allow-Methods", "GET,OPTIONS");
    cors.emplace_back("Access-Control-Allow-Headers", "*");
    co_return kept(co_await send_plain(stream, req, http::status::ok, {}, {}, cors));
  }
  if (req.method() != http::verb::get) {
    cors.emplace_back("Allow", "GET");
    co_return kept(co_await send_plain(stream, req, http::status::method_not_allowed, {}, {}, cors));
  }
  // A GET that is not a WebSocket upgrade.
  co_return kept(co_await send_plain(stream, req, http::status::bad_request, "text/plain; charset=utf-8",
                                     "Connection header did not include 'upgrade'", cors));
}

// The route table, in order: "/ws", "/media" (when there is a media folder), then the web UI or
// the 503 text.
asio::awaitable<Outcome> route(beast::tcp_stream& stream, Request& req, const Router& router,
                               std::uint32_t peer) {
  std::string_view path = files::target_path(req.target());
  if (path == kWsRoute) co_return co_await serve_ws(stream, req, router, peer);
  if (router.media_dir && is_media_path(path))
    co_return kept(
        co_await serve_media(stream, req, router, *router.media_dir, path.substr(kMediaRoute.size())));
  if (router.web_dir) co_return kept(co_await serve_web(stream, req, router, *router.web_dir, path));
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    co_return kept(co_await method_not_allowed(stream, req));
  PlainResponse not_built = frontend_not_built();
  co_return kept(co_await send_plain(stream, req, http::status::service_unavailable, not_built.content_type,
                                     not_built.body));
}

// The last element of a header's comma-separated values, over all its lines; empty when there is
// none.
std::string_view last_element(const Request& req, http::field field) {
  std::string_view last;
  auto [line, end] = req.equal_range(field);
  for (; line != end; ++line) {
    std::string_view value = line->value();
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      std::string_view element = value.substr(0, comma);
      while (!element.empty() && (element.front() == ' ' || element.front() == '\t'))
        element.remove_prefix(1);
      while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) element.remove_suffix(1);
      if (!element.empty()) last = element;
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return last;
}

// Whether a request breaks HTTP/1.1's framing, so that it gets 400 and its connection closes: an
// HTTP/1.1 request without a Host, any with two, and a transfer coding that leaves the body's end
// unknown (one that does not end in chunked, or any on HTTP/1.0), whose body would otherwise be
// read as the next request.
bool breaks_framing(const Request& req) {
  const std::size_t hosts = req.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && req.version() >= kHttp11)) return true;
  if (req.find(http::field::transfer_encoding) == req.end()) return false;
  return req.version() < kHttp11 ||
         !beast::iequals(last_element(req, http::field::transfer_encoding), "chunked");
}

// `place` may be taken by a newcomer while the connection waits for a request or reads one; its
// receiving side is then shut: what it sent already is still read, and a request read whole is
// answered before the connection closes.
asio::awaitable<void> http_session(std::shared_ptr<beast::tcp_stream> stream_ptr, std::uint32_t peer,
                                   std::shared_ptr<Router> router, FairPlaces::Place place) {
  try {
    beast::tcp_stream& stream = *stream_ptr;
    beast::flat_buffer buffer;
    bool first = true;
    for (;;) {
      if (!first && buffer.size() == 0) {
        // Idle keep-alive: wait for the next request's first bytes.
        stream.expires_after(kKeepAliveIdle);
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kIdleReadSize), use_tuple);
        if (ec) break;
        buffer.commit(n);
      }
      first = false;
      stream.expires_after(kHeaderTimeout);
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
      const bool still_held = place.set_evictable(false);
      if (ec) {
        // A request cut short by its place being taken gets no error: it was never whole.
        if (!still_held) break;
        if (ec == http::error::body_limit) {
          co_await send_error_and_close(stream, http::status::payload_too_large);
        } else if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
                   ec != asio::error::eof && ec != asio::error::connection_reset &&
                   ec != asio::error::operation_aborted) {
          co_await send_error_and_close(stream, http::status::bad_request);
        }
        break;
      }
      Request req = parser.release();
      if (breaks_framing(req)) {
        co_await send_error_and_close(stream, http::status::bad_request);
        break;
      }
      // Its last request: the place is another's now.
      if (!still_held && !beast::websocket::is_upgrade(req)) req.keep_alive(false);
      const Outcome outcome = co_await route(stream, req, *router, peer);
      // A WebSocket goes on without this session, which ends here and frees its buffer, its
      // frame and its place.
      if (outcome == Outcome::HandedOff) co_return;
      if (outcome == Outcome::Close || !place.set_evictable(true)) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  } catch (...) {
    // A fault ends only this connection.
  }
}

void record_failure(ServerState& state, const std::string& text) {
  state.runtime().mark_server_stopped(text);
  print_line("tolvex LAN server failed: " + text);
}

// The worker threads, one io_context each, so that a connection's handlers never pass to another
// thread on their way.
class Workers {
 public:
  explicit Workers(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
      // One thread runs each: the hint lets Asio skip the hand-offs between threads of one context.
      contexts_.push_back(std::make_unique<asio::io_context>(1));
      guards_.emplace_back(asio::make_work_guard(*contexts_.back()));
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { stop(); }

  void start() {
    for (auto& context : contexts_) {
      threads_.emplace_back([io = context.get()] {
        for (;;) {
          try {
            io->run();
            return;
          } catch (...) {
            // A handler that throws must not end the server.
          }
        }
      });
    }
  }

  // The context of the next connection, in turn.
  asio::io_context& next() { return *contexts_[next_.fetch_add(1) % contexts_.size()]; }
  asio::io_context& first() { return *contexts_.front(); }

  // Stops the threads, then ends the contexts with what is parked in them.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    guards_.clear();
    for (auto& context : contexts_) context->stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    contexts_.clear();
  }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
  bool stopped_ = false;
};

asio::awaitable<void> pause_briefly(asio::steady_timer& timer) {
  timer.expires_after(kAcceptRetry);
  co_await timer.async_wait(use_tuple);
}

// Accepts one connection at a time and moves it above the descriptor line. While nothing is free
// there, the connection just accepted waits here and the rest in the kernel's backlog; the
// listener looks again every kAcceptRetry, so it goes on once connections end.
asio::awaitable<void> accept_loop(Workers& workers, tcp::acceptor acceptor, std::shared_ptr<Router> router) {
  ServerState& state = *router->shared->state;
  beast::error_code ec;
  acceptor.native_non_blocking(true, ec);
  asio::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [waited] = co_await acceptor.async_wait(tcp::acceptor::wait_read, use_tuple);
    if (waited == asio::error::operation_aborted) {
      state.runtime().mark_server_stopped(std::nullopt);
      co_return;
    }
    if (waited) {
      record_failure(state, error_text(waited));
      co_return;
    }
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    UniqueFd accepted(::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&from), &from_length,
                                SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted.ok()) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) continue;
      // One connection's trouble, or no descriptor free at all: the listener itself is fine.
      if (is_transient_accept_error(err)) {
        co_await pause_briefly(pause);
        continue;
      }
      record_failure(state, FileError::from_errno(err).text);
      co_return;
    }
    UniqueFd moved(duplicate_above(accepted.get(), router->descriptor_line));
    while (!moved.ok()) {
      co_await pause_briefly(pause);
      moved = UniqueFd(duplicate_above(accepted.get(), router->descriptor_line));
    }
    accepted.reset();

    tcp::socket connection(workers.next());
    connection.assign(tcp::v4(), moved.get(), ec);
    if (ec) continue;
    moved.release();
    // Small messages leave at once instead of waiting for the acknowledgement of the last one.
    connection.set_option(tcp::no_delay(true), ec);
    auto executor = connection.get_executor();
    const std::uint32_t peer = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    auto stream = std::make_shared<beast::tcp_stream>(std::move(connection));
    // A connection whose place a newcomer takes reads no more, on its own thread; a request that
    // came before is still answered (http_session).
    std::optional<FairPlaces::Place> place =
        router->connections->enter(peer, [executor, weak = std::weak_ptr<beast::tcp_stream>(stream)] {
          asio::post(executor, [weak] {
            beast::error_code ignored;
            if (auto live = weak.lock()) live->socket().shutdown(tcp::socket::shutdown_receive, ignored);
          });
        });
    // Refused: every place is held by busy connections or by addresses holding no more than this one.
    if (!place) continue;
    asio::co_spawn(executor, http_session(std::move(stream), peer, router, std::move(*place)),
                   asio::detached);
  }
}

}  // namespace

PlainResponse frontend_not_built() {
  return {503, "text/plain; charset=utf-8", kNotBuiltText};
}

namespace {

unsigned worker_count(unsigned wanted) {
  if (wanted != 0) return std::min(wanted, LanServer::kMaxThreads);
  return std::clamp(std::thread::hardware_concurrency(), 1u, LanServer::kMaxThreads);
}

}  // namespace

struct LanServer::Impl {
  explicit Impl(unsigned threads) : workers(threads) {}
  // Declared before the workers, so they outlive whatever the workers' contexts still hold.
  std::shared_ptr<ServerState> state;
  std::shared_ptr<ws::WsShared> shared;
  std::shared_ptr<FairPlaces> connections;
  std::shared_ptr<WebCopies> copies;
  Workers workers;
  std::uint16_t port = 0;
  bool stopped = false;
};

LanServer::LanServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LanServer::~LanServer() {
  stop();
}

Result<std::unique_ptr<LanServer>> LanServer::start(std::shared_ptr<ServerState> state,
                                                    std::optional<std::filesystem::path> web_dir,
                                                    std::optional<std::filesystem::path> media_dir,
                                                    unsigned threads, ws::ThrottleTiming throttle_timing) {
  auto impl = std::make_unique<Impl>(worker_count(threads));
  impl->state = state;

  // The listener lives on the first worker; the connections go to every worker in turn.
  tcp::acceptor acceptor(impl->workers.first());
  tcp::endpoint endpoint(asio::ip::address_v4::any(), state->port());
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::string text = error_text(ec);
    record_failure(*state, text);
    return fail(text);
  }
  impl->port = acceptor.local_endpoint(ec).port();
  state->runtime().mark_server_running();

  impl->shared = std::make_shared<ws::WsShared>(std::move(state), throttle_timing);
  // Drawn once the server's own event loops and listener are open, so they lie below it too.
  const DescriptorLine line = descriptor_line(open_file_limit(), open_descriptors());
  impl->connections = std::make_shared<FairPlaces>(connection_limits(line.above_line));
  impl->copies = std::make_shared<WebCopies>();
  auto router = std::make_shared<Router>(Router{impl->shared, std::move(web_dir), std::move(media_dir),
                                                impl->connections, impl->copies, line.line});
  asio::co_spawn(impl->workers.first(), accept_loop(impl->workers, std::move(acceptor), std::move(router)),
                 asio::detached);
  impl->workers.start();
  return std::unique_ptr<LanServer>(new LanServer(std::move(impl)));
}

std::uint16_t LanServer::port() const {
  return impl_->port;
}

AuthCounts LanServer::auth_counts() const {
  ws::AuthThrottle::Counts throttle = impl_->shared->throttle.counts();
  return {impl_->shared->waiting.total(), throttle.waiting, throttle.peers};
}

void LanServer::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  // The checks end first: what waits for them is answered while the workers' contexts still live.
  impl_->copies->checker.stop();
  impl_->workers.stop();
  impl_->state->runtime().mark_server_stopped(std::nullopt);
}

namespace {

// Keeps the servers that run_server started until their io_context ends.
class ServerKeeper final : public asio::execution_context::service {
 public:
  using key_type = ServerKeeper;
  inline static asio::execution_context::id id;
  explicit ServerKeeper(asio::execution_context& context) : asio::execution_context::service(context) {}

  void keep(std::unique_ptr<LanServer> server) {
    std::lock_guard lock(mutex_);
    servers_.push_back(std::move(server));
  }

 private:
  void shutdown() override {
    std::vector<std::unique_ptr<LanServer>> servers;
    {
      std::lock_guard lock(mutex_);
      servers.swap(servers_);
    }
    servers.clear();
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<LanServer>> servers_;
};

}  // namespace

Result<std::uint16_t> run_server(asio::io_context& io, std::shared_ptr<ServerState> state,
                                 std::optional<std::filesystem::path> web_dir,
                                 std::optional<std::filesystem::path> media_dir,
                                 ws::ThrottleTiming throttle_timing) {
  auto server = LanServer::start(std::move(state), std::move(web_dir), std::move(media_dir),
                                 LanServer::kDefaultThreads, throttle_timing);
  if (!server) return fail(std::move(server).error());
  const std::uint16_t port = (*server)->port();
  asio::use_service<ServerKeeper>(io).keep(std::move(server).value());
  return port;
}

}  // namespace tolvex::server
