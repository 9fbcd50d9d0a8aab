// A synchronous loopback WebSocket client and HTTP request helper for end-to-end tests and load
// tools. Every wait has a time-out; nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child.hpp"  // free_port()

namespace tolvex::testing {

using namespace std::chrono_literals;

struct WsEvent {
  enum class Kind { Text, Binary, Pong, Close, Error, Timeout };
  Kind kind = Kind::Timeout;
  std::string data;     // message or pong payload; for Close the reason, for Error the text
  int close_code = -1;  // Close: the status code, 0 when the frame carried none
  bool is_text() const { return kind == Kind::Text; }
};

const char* to_string(WsEvent::Kind kind);

class WsClient {
 public:
  // Connects to ws://127.0.0.1:{port}{target}; none when the connection or the upgrade fails.
  static std::unique_ptr<WsClient> connect(std::uint16_t port, std::string_view target = "/ws",
                                           std::chrono::milliseconds timeout = 5s);
  // The same from another loopback address (Linux routes all of 127.0.0.0/8 to lo), so a test can
  // be several peers.
  static std::unique_ptr<WsClient> connect_from(std::string_view source, std::uint16_t port,
                                                std::chrono::milliseconds timeout = 5s);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  bool send_text(std::string_view text, std::chrono::milliseconds timeout = 5s);
  bool send_binary(std::string_view bytes, std::chrono::milliseconds timeout = 5s);
  bool send_ping(std::string_view data, std::chrono::milliseconds timeout = 5s);
  bool send_pong(std::string_view data, std::chrono::milliseconds timeout = 5s);
  // Writes bytes straight to the socket, beside the WebSocket framing.
  bool send_raw(std::string_view bytes, std::chrono::milliseconds timeout = 5s);
  // One masked frame written by hand: `opcode` 0 continues a message, 1 is text, 2 binary, 9 a ping
  // and 10 a pong; without `fin` a message goes on in the next data frame, so a control frame may
  // come between its fragments.
  bool send_frame(std::uint8_t opcode, std::string_view payload, bool fin = true,
                  std::chrono::milliseconds timeout = 5s);
  // Sends a close frame (no status code when `code` is 0) and does not wait for the answer.
  bool send_close(std::uint16_t code = 0, std::chrono::milliseconds timeout = 5s);

  // The next message, pong or close; Timeout when nothing came in time (the read stays pending
  // and a later call goes on waiting for it). The server's pings are answered only while a call
  // reads (this one, drain, authenticate): a client that stops reading stops answering them.
  WsEvent next(std::chrono::milliseconds timeout = 5s);
  // The next text message's content, skipping nothing; none on anything else.
  std::optional<std::string> next_text(std::chrono::milliseconds timeout = 5s);
  // Reads until `timeout` passes with nothing more arriving; returns what came.
  std::vector<WsEvent> drain(std::chrono::milliseconds quiet = 300ms);

  // Authenticates with {"type":"auth","token":...} and reads the greeting: "grid/layout" and, when
  // `expect_brightness`, "brightness/state". False on anything else.
  bool authenticate(std::string_view token, bool expect_brightness = true);

  // Drops the TCP connection without a close frame.
  void drop();
  // Drops it with a reset, leaving no TIME_WAIT behind (for tests that open connections by the
  // thousand).
  void abort();

  // Reads the socket's bytes without looking at them (so a close frame is not answered) until the
  // server ends the TCP connection; false when it did not within `timeout`.
  bool wait_for_tcp_end(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  explicit WsClient(std::unique_ptr<Impl> impl);
  static std::unique_ptr<WsClient> open(std::string_view source, std::uint16_t port, std::string_view target,
                                        std::chrono::milliseconds timeout);
  std::unique_ptr<Impl> impl_;
};

struct HttpReply {
  int status = 0;                              // 0 when no answer came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& lower_name) const { return headers.contains(lower_name); }
};

// One request on a fresh connection to 127.0.0.1:{port}, from `source`. The target is sent as
// given (no encoding), so tests can send raw paths.
HttpReply http_request(std::uint16_t port, std::string_view method, std::string_view target,
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       std::chrono::milliseconds timeout = 5s, std::string_view source = "127.0.0.1");

// What came back to bytes written as they are to a fresh connection: every whole answer, in order
// (read by their Content-Length, so not for HEAD), and whether the server ended the connection
// within `timeout`.
struct RawExchange {
  std::vector<HttpReply> replies;
  bool ended = false;
};
RawExchange raw_http(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout = 5s);

// The status of a WebSocket upgrade request to "/ws" from `source` (101 when it was accepted).
int upgrade_status(std::uint16_t port, std::string_view source = "127.0.0.1");

}  // namespace tolvex::testing
