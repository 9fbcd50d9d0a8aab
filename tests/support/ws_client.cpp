// The loopback test client: asynchronous Beast operations driven by a private io_context with
// run_for, so every call returns within its time-out.
#include "support/ws_client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <random>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace tolvex::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Runs `io` until `done()` or the time-out; true when done.
template <class Done>
bool run_until(asio::io_context& io, Done done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // `done` is looked at before the clock, so work already finished counts even when no time is
  // left. Each pass runs at most one handler, then asks again.
  while (!done()) {
    // An io_context that runs out of work stops, and would run nothing more until restarted.
    if (io.stopped()) io.restart();
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    io.run_one_for(deadline - now);
  }
  return true;
}

}  // namespace

const char* to_string(WsEvent::Kind kind) {
  switch (kind) {
    case WsEvent::Kind::Text:
      return "text";
    case WsEvent::Kind::Binary:
      return "binary";
    case WsEvent::Kind::Pong:
      return "pong";
    case WsEvent::Kind::Close:
      return "close";
    case WsEvent::Kind::Error:
      return "error";
    case WsEvent::Kind::Timeout:
      return "timeout";
  }
  return "?";
}

// What the handlers work on. They keep a pointer to this object, so it stays at one heap address
// while the owning pointer moves. `io` comes before `ws`, which is built on it and must be
// destroyed first.
struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  // Filled by the read handler and, for pongs, by the control callback; next takes from the front,
  // so arrival order is kept.
  std::deque<WsEvent> events;
  // True while an async_read is pending. Beast allows one at a time, and a next that timed out
  // leaves its read running.
  bool reading = false;
  // Once set, no further read is started.
  bool ended = false;

  void start_read() {
    if (reading || ended) return;
    reading = true;
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      reading = false;
      if (ec) {
        ended = true;
        // `closed` means the peer's close frame was received, so its code and reason can be read.
        // Other failures, such as a lost connection, become an Error event with the error's text.
        if (ec == websocket::error::closed) {
          WsEvent e{WsEvent::Kind::Close, std::string(ws.reason().reason.data(), ws.reason().reason.size()),
                    static_cast<int>(ws.reason().code)};
          events.push_back(std::move(e));
        } else {
          events.push_back({WsEvent::Kind::Error, ec.message(), -1});
        }
        return;
      }
      events.push_back({ws.got_text() ? WsEvent::Kind::Text : WsEvent::Kind::Binary,
                        beast::buffers_to_string(buffer.data()), -1});
      // The text was copied above; without this the next message would be appended to the old one.
      buffer.consume(buffer.size());
    });
  }

  // Turns one asynchronous write into a blocking call: `start` receives the completion handler and
  // passes it to the operation. The handler ignores arguments after the error code, so it fits
  // writes, which also report a byte count, and pings, which do not. A pending read goes on being
  // served meanwhile, so events can queue up during a send.
  template <class Start>
  bool write_op(Start start, std::chrono::milliseconds timeout) {
    bool done = false;
    beast::error_code result;
    start([&](beast::error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    if (!run_until(
            io, [&] { return done; }, timeout)) {
      // The operation cannot be abandoned safely; end the connection instead.
      beast::error_code ignored;
      // Closing cancels the operation, and the wait below lets its handler run while `done` and
      // `result`, which it refers to, still exist.
      beast::get_lowest_layer(ws).close(ignored);
      run_until(
          io, [&] { return done; }, 1s);
      return false;
    }
    return !result;
  }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsClient::~WsClient() {
  if (!impl_) return;
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).close(ignored);
  // Closing the socket cancels a pending read, whose handler still uses Impl. The context may have
  // stopped earlier, and without the restart run_for would return at once.
  impl_->io.restart();
  try {
    impl_->io.run_for(200ms);
  } catch (...) {
    // The client's end lets its last handlers run; none of them may end the test.
  }
}

namespace {

// Opens `socket` bound to `source` (any port), ready for a connect.
bool bind_to(tcp::socket& socket, std::string_view source) {
  beast::error_code ec;
  auto address = asio::ip::make_address_v4(std::string(source), ec);
  if (!ec) socket.open(tcp::v4(), ec);
  // Port 0 lets the system choose a free one. Each step runs only if those before it succeeded, so
  // text that is not an IPv4 address ends in false with no socket opened.
  if (!ec) socket.bind(tcp::endpoint(address, 0), ec);
  return !ec;
}

// Closes with a reset: no TIME_WAIT is left behind on this side. Tests that open thousands of
// connections from one address would otherwise hold ports that a server binding 0.0.0.0 then
// cannot take.
void close_now(tcp::socket& socket) {
  beast::error_code ignored;
  // Must come before close: lingering for zero seconds is what turns the close into a reset, and
  // it discards data not yet sent.
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace

std::unique_ptr<WsClient> WsClient::connect(std::uint16_t port, std::string_view target,
                                            std::chrono::milliseconds timeout) {
  return open("127.0.0.1", port, target, timeout);
}

std::unique_ptr<WsClient> WsClient::connect_from(std::string_view source, std::uint16_t port,
                                                 std::chrono::milliseconds timeout) {
  return open(source, port, "/ws", timeout);
}

std::unique_ptr<WsClient> WsClient::open(std::string_view source, std::uint16_t port, std::string_view target,
                                         std::chrono::milliseconds timeout) {
  auto impl = std::make_unique<Impl>();
  bool done = false;
  beast::error_code result;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  if (!bind_to(beast::get_lowest_layer(impl->ws), source)) return nullptr;
  beast::get_lowest_layer(impl->ws).async_connect(endpoint, [&](beast::error_code ec) {
    result = ec;
    done = true;
  });
  // On a time-out `impl` is destroyed with its io_context, which drops the pending handler without
  // calling it, so the references to these locals are not used again.
  if (!run_until(
          impl->io, [&] { return done; }, timeout) ||
      result)
    return nullptr;
  // 64 MiB; a longer message fails the read and shows up as an Error event.
  impl->ws.read_message_max(std::size_t{64} * 1024 * 1024);
  // Beast calls this only while a read is in progress, so pongs are noticed only then. The payload
  // is copied because the view ends with the call. The bare pointer suffices, since Impl owns the
  // stream that holds the callback.
  impl->ws.control_callback([raw = impl.get()](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong)
      raw->events.push_back({WsEvent::Kind::Pong, std::string(payload), -1});
  });
  // Still true from the connect; without the reset the wait for the handshake would end at once.
  done = false;
  impl->ws.async_handshake("127.0.0.1:" + std::to_string(port), std::string(target),
                           [&](beast::error_code ec) {
                             result = ec;
                             done = true;
                           });
  if (!run_until(
          impl->io, [&] { return done; }, timeout) ||
      result) {
    // Refused (503) or no answer: nothing more to say to the server.
    close_now(beast::get_lowest_layer(impl->ws));
    // After a time-out the cancelled handshake still refers to `done` and `result`, so its handler
    // has to run first. After a refusal `done` is already true and this returns at once.
    run_until(
        impl->io, [&] { return done; }, 1s);
    return nullptr;
  }
  return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

bool WsClient::send_text(std::string_view text, std::chrono::milliseconds timeout) {
  // The stream keeps this setting from message to message, so each send sets its own kind. The
  // buffer only points at `text`, which is enough because write_op waits for the write.
  impl_->ws.text(true);
  return impl_->write_op([&](auto h) { impl_->ws.async_write(asio::buffer(text), std::move(h)); }, timeout);
}

bool WsClient::send_binary(std::string_view bytes, std::chrono::milliseconds timeout) {
  impl_->ws.binary(true);
  return impl_->write_op([&](auto h) { impl_->ws.async_write(asio::buffer(bytes), std::move(h)); }, timeout);
}

bool WsClient::send_ping(std::string_view data, std::chrono::milliseconds timeout) {
  // A control frame carries at most 125 bytes of payload; of 200 bytes the first 125 are sent.
  websocket::ping_data payload(data.data(), std::min<std::size_t>(data.size(), 125));
  return impl_->write_op([&](auto h) { impl_->ws.async_ping(payload, std::move(h)); }, timeout);
}

bool WsClient::send_pong(std::string_view data, std::chrono::milliseconds timeout) {
  websocket::ping_data payload(data.data(), std::min<std::size_t>(data.size(), 125));
  return impl_->write_op([&](auto h) { impl_->ws.async_pong(payload, std::move(h)); }, timeout);
}

bool WsClient::send_raw(std::string_view bytes, std::chrono::milliseconds timeout) {
  return impl_->write_op(
      [&](auto h) {
        // Written to the TCP socket below the stream, so Beast neither frames nor masks these
        // bytes and its own state does not change.
        asio::async_write(beast::get_lowest_layer(impl_->ws), asio::buffer(bytes), std::move(h));
      },
      timeout);
}

bool WsClient::send_frame(std::uint8_t opcode, std::string_view payload, bool fin,
                          std::chrono::milliseconds timeout) {
  // Masked, as a client must; the payload length in its short or 16-bit form.
  std::string frame;
  // The top bit marks the last fragment, the low four bits hold the opcode: a whole text frame
  // starts with 0x81, an unfinished one with 0x01.
  frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0f)));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    // 126 announces a 16-bit length, high byte first: 300 bytes give 0xFE 0x01 0x2C. The payload
    // must not exceed 65535 bytes, the most this form can express.
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>((payload.size() >> 8) & 0xff));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  }
  // The key travels in the frame and the receiver applies the same XOR to undo it, so a fixed one
  // works and keeps the frames repeatable.
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return send_raw(frame, timeout);
}

bool WsClient::send_close(std::uint16_t code, std::chrono::milliseconds timeout) {
  // Beast's close waits for the peer's answer; write the frame by hand instead.
  std::string payload;
  if (code != 0) {
    // High byte first: 1000 becomes 0x03 0xE8. With code 0 the payload stays empty, which is how a
    // close frame without a status looks.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xff));
  }
  return send_frame(0x8, payload, true, timeout);
}

WsEvent WsClient::next(std::chrono::milliseconds timeout) {
  if (impl_->events.empty()) {
    // Does nothing when an earlier call's read is still pending or the connection has ended. A
    // pong can satisfy this call while that read stays open.
    impl_->start_read();
    // The second condition keeps a call after the end from waiting out its time-out: once the
    // Close or Error event has been taken, later calls report "connection ended" at once.
    if (!run_until(
            impl_->io, [&] { return !impl_->events.empty() || (!impl_->reading && impl_->ended); }, timeout))
      return {WsEvent::Kind::Timeout, {}, -1};
    if (impl_->events.empty()) return {WsEvent::Kind::Error, "connection ended", -1};
  }
  WsEvent e = std::move(impl_->events.front());
  impl_->events.pop_front();
  return e;
}

std::optional<std::string> WsClient::next_text(std::chrono::milliseconds timeout) {
  WsEvent e = next(timeout);
  // The event has already left the queue, so one of another kind is lost to later calls.
  if (e.kind != WsEvent::Kind::Text) return std::nullopt;
  return std::move(e.data);
}

std::vector<WsEvent> WsClient::drain(std::chrono::milliseconds quiet) {
  std::vector<WsEvent> out;
  for (;;) {
    // The quiet time starts anew for each event: with 300 ms, messages 200 ms apart keep the loop
    // going.
    WsEvent e = next(quiet);
    if (e.kind == WsEvent::Kind::Timeout) break;
    bool last = e.kind == WsEvent::Kind::Close || e.kind == WsEvent::Kind::Error;
    out.push_back(std::move(e));
    // After the end next returns an Error each time and not a Timeout, so without this the loop
    // would never finish.
    if (last) break;
  }
  return out;
}

bool WsClient::authenticate(std::string_view token, bool expect_brightness) {
  // The token goes into the JSON unescaped, so it must not contain quotes or backslashes.
  if (!send_text(std::string(R"({"type":"auth","token":")") + std::string(token) + "\"}")) return false;
  auto layout = next_text();
  // Looks for the exact text without spaces around the colon, and in fixed order: the layout has
  // to be the first event, the brightness the second.
  if (!layout || layout->find(R"("type":"grid/layout")") == std::string::npos) return false;
  if (!expect_brightness) return true;
  auto level = next_text();
  return level && level->find(R"("type":"brightness/state")") != std::string::npos;
}

void WsClient::drop() {
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(impl_->ws).close(ignored);
}

void WsClient::abort() {
  close_now(beast::get_lowest_layer(impl_->ws));
  // Keeps next from starting a read on the closed socket. A read already pending is cancelled and
  // still reports its error.
  impl_->ended = true;
}

bool WsClient::wait_for_tcp_end(std::chrono::milliseconds timeout) {
  if (impl_->reading) return false;  // a WebSocket read owns the socket
  auto& socket = beast::get_lowest_layer(impl_->ws);
  std::array<char, 4096> scratch{};
  bool ended = false;
  bool reading = false;
  // A std::function, because the handler has to start the next read through the same name. It
  // refers to locals of this call, so the call may not return while a read is pending.
  std::function<void()> read_more = [&] {
    reading = true;
    socket.async_read_some(asio::buffer(scratch), [&](beast::error_code ec, std::size_t) {
      reading = false;
      // Any read error counts as the end, a reset as well as an orderly close.
      if (ec)
        ended = true;
      else
        read_more();
    });
  };
  read_more();
  const bool in_time = run_until(
      impl_->io, [&] { return ended; }, timeout);
  if (!in_time) {
    beast::error_code ignored;
    socket.close(ignored);
    run_until(
        impl_->io, [&] { return !reading; }, 1s);
  }
  // The bytes read here never reached Beast, so the stream could no longer find a frame boundary;
  // next must not read from it again.
  impl_->ended = true;
  return in_time;
}

namespace {

// Connects `socket` from `source` to 127.0.0.1:{port} and writes `bytes`, each step within
// `timeout`; false when either fails.
bool connect_and_send(asio::io_context& io, tcp::socket& socket, std::string_view source, std::uint16_t port,
                      std::string_view bytes, std::chrono::milliseconds timeout) {
  bool done = false;
  beast::error_code result;
  // After a time-out the operation is still pending and refers to these locals, so the caller must
  // not run `io` again. Both callers return at once, and destroying `io` drops the handler
  // uncalled.
  auto wait = [&] {
    return run_until(
               io, [&] { return done; }, timeout) &&
           !result;
  };
  if (!bind_to(socket, source)) return false;
  socket.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                       [&](beast::error_code ec) {
                         result = ec;
                         done = true;
                       });
  if (!wait()) return false;
  done = false;
  asio::async_write(socket, asio::buffer(bytes), [&](beast::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  return wait();
}

}  // namespace

HttpReply http_request(std::uint16_t port, std::string_view method, std::string_view target,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       std::chrono::milliseconds timeout, std::string_view source) {
  std::string request = std::string(method) + " " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  bool has_connection = false;
  // The name is compared exactly, capital C included. A caller's own Connection header replaces
  // the default, which asks the server to end the connection after its answer.
  for (const auto& header : headers) has_connection = has_connection || header.first == "Connection";
  if (!has_connection) request += "Connection: close\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n";
  asio::io_context io;
  tcp::socket socket(io);
  HttpReply reply;
  if (!connect_and_send(io, socket, source, port, request, timeout)) return reply;
  bool done = false;
  beast::error_code result;
  auto wait = [&] {
    return run_until(
               io, [&] { return done; }, timeout) &&
           !result;
  };

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(std::uint64_t{256} * 1024 * 1024);
  // An answer to HEAD may state a Content-Length but has no body; without this the parser would
  // wait for one until the time-out.
  if (method == "HEAD") parser.skip(true);
  done = false;
  http::async_read(socket, buffer, parser, [&](beast::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  // An answer cut short counts as none: `reply` is still untouched with status 0, even if the
  // headers had arrived.
  if (!wait()) {
    beast::error_code ignored;
    socket.close(ignored);
    run_until(
        io, [&] { return done; }, 1s);
    return reply;
  }
  auto res = parser.release();
  reply.status = static_cast<int>(res.result_int());
  for (const auto& field : res) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // A header that occurs more than once keeps its last value.
    reply.headers[name] = std::string(field.value());
  }
  reply.body = std::move(res.body());
  return reply;
}

namespace {

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The answers at the start of `bytes`, as many as are whole.
std::vector<HttpReply> parse_replies(std::string_view bytes) {
  std::vector<HttpReply> replies;
  for (;;) {
    const std::size_t head_end = bytes.find("\r\n\r\n");
    // Stops at a head that is not complete yet or at bytes that do not begin an answer; the
    // replies found so far are kept.
    if (head_end == std::string_view::npos || !bytes.starts_with("HTTP/1.")) break;
    std::string_view head = bytes.substr(0, head_end);
    HttpReply reply;
    const std::size_t status_at = head.find(' ');
    if (status_at == std::string_view::npos) break;
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 on give 200.
    reply.status = std::atoi(std::string(head.substr(status_at + 1, 3)).c_str());
    std::size_t line_start = head.find("\r\n");
    while (line_start != std::string_view::npos) {
      line_start += 2;
      const std::size_t line_end = head.find("\r\n", line_start);
      // `head` ends before the blank line, so its last header has no line end; the length computed
      // from npos is then cut to what remains.
      std::string_view line = head.substr(line_start, line_end - line_start);
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        reply.headers[lower_case(std::string(line.substr(0, colon)))] = std::string(value);
      }
      line_start = line_end;
    }
    std::size_t length = 0;
    // These answers have no body even when they state a length, as a 304 may. Waiting for it would
    // swallow the start of the next answer.
    const bool bodiless = reply.status == 304 || reply.status == 204 || reply.status / 100 == 1;
    if (!bodiless && reply.has_header("content-length")) length = std::stoul(reply.header("content-length"));
    // With the head ending at 38 and a length of 5, 47 bytes are needed: 38, the 4 of the blank
    // line, and the body. A shorter rest is dropped as not whole.
    if (bytes.size() < head_end + 4 + length) break;
    reply.body = std::string(bytes.substr(head_end + 4, length));
    bytes.remove_prefix(head_end + 4 + length);
    replies.push_back(std::move(reply));
  }
  return replies;
}

}  // namespace

RawExchange raw_http(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout) {
  asio::io_context io;
  tcp::socket socket(io);
  RawExchange exchange;
  // Taken before connecting, so the reads get only what the connect and the write left over.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!connect_and_send(io, socket, "127.0.0.1", port, bytes, timeout)) return exchange;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  bool done = false;
  beast::error_code result;
  std::string received;
  std::array<char, 65536> chunk{};
  for (;;) {
    done = false;
    std::size_t got = 0;
    socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
      result = ec;
      got = n;
      done = true;
    });
    // When time runs out the bytes received so far are still parsed below, and `ended` stays
    // false. The cancelled read has to finish first, as it refers to `got`.
    if (!run_until(
            io, [&] { return done; }, left())) {
      beast::error_code ignored;
      socket.close(ignored);
      run_until(
          io, [&] { return done; }, 1s);
      break;
    }
    received.append(chunk.data(), got);
    if (result) {
      // An orderly end and a reset both count as the server ending the connection; other errors do
      // not.
      exchange.ended = result == asio::error::eof || result == asio::error::connection_reset;
      break;
    }
  }
  exchange.replies = parse_replies(received);
  return exchange;
}

// The Connection header given here keeps http_request from adding "close". A 101 has no body, so
// the reply is complete after its headers; 0 means no answer came.
int upgrade_status(std::uint16_t port, std::string_view source) {
  return http_request(port, "GET", "/ws",
                      {{"Upgrade", "websocket"},
                       {"Connection", "Upgrade"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                       {"Sec-WebSocket-Version", "13"}},
                      5s, source)
      .status;
}

}  // namespace tolvex::testing
