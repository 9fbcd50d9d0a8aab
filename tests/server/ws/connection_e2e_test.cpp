// The WebSocket dialogue against a real server on 127.0.0.1: authentication, greeting, every
// dispatch row, brightness requests, limits, broadcasts and the client count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/lan_fixture.hpp"

namespace tolvex::testing {
namespace {

using Kind = WsEvent::Kind;

bool is_type(const std::optional<std::string>& text, std::string_view type) {
  return text && text->ends_with(",\"type\":\"" + std::string(type) + "\"}");
}

// The next event that is not a pong.
WsEvent next_non_pong(WsClient& client, std::chrono::milliseconds timeout = 5s) {
  for (;;) {
    WsEvent e = client.next(timeout);
    if (e.kind != Kind::Pong) return e;
  }
}

// The refusal: one error message, then a close frame without status code.
void expect_refusal(WsClient& client, std::string_view error_text, std::chrono::milliseconds timeout = 5s) {
  WsEvent e = next_non_pong(client, timeout);
  ASSERT_EQ(e.kind, Kind::Text) << to_string(e.kind) << " " << e.data;
  EXPECT_EQ(e.data, error_text);
  WsEvent closed = next_non_pong(client);
  EXPECT_EQ(closed.kind, Kind::Close) << to_string(closed.kind) << " " << closed.data;
  EXPECT_EQ(closed.close_code, 0);
}

constexpr const char* kMissingAuth =
    R"({"payload":{"code":"unauthorized","message":"Missing auth message"},"type":"error"})";
constexpr const char* kInvalidAuthPayload =
    R"({"payload":{"code":"bad_request","message":"Invalid auth payload"},"type":"error"})";
constexpr const char* kInvalidToken =
    R"({"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"})";

class WsE2e : public LanServerTest {};

TEST_F(WsE2e, SilentAndPingingClientsAreRefusedAfterTenSecondsOnce) {
  start();
  const auto connecting = std::chrono::steady_clock::now();
  auto silent = connect();
  auto pinging = connect();
  ASSERT_TRUE(silent && pinging);
  // Pings are no auth message: each is answered, and the refusal still comes no sooner than ten
  // seconds after the connection began (the deadline only bounds a refusal that never comes).
  int pongs = 0;
  WsEvent e;
  do {
    ASSERT_TRUE(pinging->send_ping("still here"));
    do {
      e = pinging->next(500ms);
      pongs += e.kind == Kind::Pong ? 1 : 0;
    } while (e.kind == Kind::Pong);
  } while (e.kind == Kind::Timeout && std::chrono::steady_clock::now() - connecting < 60s);
  ASSERT_EQ(e.kind, Kind::Text) << to_string(e.kind) << " " << e.data;
  EXPECT_EQ(e.data, kMissingAuth);
  EXPECT_GE(std::chrono::steady_clock::now() - connecting, 10s);
  EXPECT_GT(pongs, 1);
  WsEvent closed = next_non_pong(*pinging);
  EXPECT_EQ(closed.kind, Kind::Close) << to_string(closed.kind) << " " << closed.data;
  // Nothing came to the silent one before its refusal.
  expect_refusal(*silent, kMissingAuth, 60s);
  EXPECT_GE(std::chrono::steady_clock::now() - connecting, 10s);
  EXPECT_EQ(client_count(), 0u);
}

TEST_F(WsE2e, FirstMessagesThatAreRefused) {
  start();
  struct Case {
    const char* name;
    std::function<bool(WsClient&)> send;
    const char* expected;
  } cases[] = {
      {"binary", [](WsClient& c) { return c.send_binary(R"({"type":"auth","token":"ABC123"})"); },
       kMissingAuth},
      {"not json", [](WsClient& c) { return c.send_text("hello"); }, kInvalidAuthPayload},
      {"no token", [](WsClient& c) { return c.send_text(R"({"type":"auth"})"); }, kInvalidAuthPayload},
      {"token not text", [](WsClient& c) { return c.send_text(R"({"type":"auth","token":123456})"); },
       kInvalidAuthPayload},
      {"repeated key",
       [](WsClient& c) { return c.send_text(R"({"type":"auth","token":"XXXXXX","token":"ABC123"})"); },
       kInvalidAuthPayload},
      {"wrong type", [](WsClient& c) { return c.send_text(R"({"type":"hello","token":"ABC123"})"); },
       kInvalidToken},
      {"wrong token", [](WsClient& c) { return c.send_text(R"({"type":"auth","token":"ABC124"})"); },
       kInvalidToken},
      {"lower case", [](WsClient& c) { return c.send_text(R"({"type":"auth","token":"abc123"})"); },
       kInvalidToken},
      {"longer token", [](WsClient& c) { return c.send_text(R"({"type":"auth","token":"ABC1234"})"); },
       kInvalidToken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(c.send(*client));
    expect_refusal(*client, c.expected);
  }
  EXPECT_EQ(client_count(), 0u);
}

// Control frames are no first message: a ping before the auth message gets its pong, a pong is
// skipped, and a ping between the fragments of the auth message leaves the message whole.
TEST_F(WsE2e, ControlFramesBeforeOrInsideTheAuthMessageDoNotCount) {
  start();
  const std::string auth = R"({"type":"auth","token":"ABC123"})";
  struct Case {
    const char* name;
    std::function<bool(WsClient&)> send;
    int pongs;
  } cases[] = {
      {"ping first", [&](WsClient& c) { return c.send_ping("p") && c.send_text(auth); }, 1},
      {"pong first", [&](WsClient& c) { return c.send_pong("p") && c.send_text(auth); }, 0},
      {"ping between fragments",
       [&](WsClient& c) {
         return c.send_frame(1, auth.substr(0, 10), false) && c.send_frame(9, "p") &&
                c.send_frame(0, auth.substr(10));
       },
       1},
      {"pings and a pong around three fragments",
       [&](WsClient& c) {
         return c.send_ping("p") && c.send_frame(1, auth.substr(0, 5), false) && c.send_frame(10, "q") &&
                c.send_frame(0, auth.substr(5, 10), false) && c.send_frame(9, "p") &&
                c.send_frame(0, auth.substr(15));
       },
       2},
  };
  std::vector<std::unique_ptr<WsClient>> clients;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& client = clients.emplace_back(connect());
    ASSERT_TRUE(client);
    ASSERT_TRUE(c.send(*client));
    for (int i = 0; i < c.pongs; ++i) {
      WsEvent pong = client->next();
      EXPECT_EQ(pong.kind, Kind::Pong) << to_string(pong.kind) << " " << pong.data;
      EXPECT_EQ(pong.data, "p");
    }
    EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
    EXPECT_TRUE(is_type(client->next_text(), "brightness/state"));
  }
  EXPECT_TRUE(wait_for([&] { return client_count() == std::size(cases); }));
}

TEST_F(WsE2e, GreetingIsLayoutThenBrightness) {
  start();
  auto client = connect();
  ASSERT_TRUE(client);
  // The array form of the auth record is accepted too.
  ASSERT_TRUE(client->send_text(R"(["auth","ABC123"])"));
  auto layout = client->next_text();
  ASSERT_TRUE(is_type(layout, "grid/layout")) << layout.value_or("-");
  EXPECT_TRUE(layout->starts_with(R"({"payload":{)"));
  EXPECT_EQ(client->next_text(), R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})");
  // Nothing more: the answer to a request is the next message.
  ASSERT_TRUE(client->send_text(R"({"type":"grid/get"})"));
  EXPECT_EQ(client->next_text(), *layout);
}

// A client's final frame of `opcode` (up to 125 bytes): masked, with a zero key, so the payload
// goes as it is.
std::string masked_frame(int opcode, std::string_view payload) {
  std::string frame{static_cast<char>(0x80 | opcode)};
  frame.push_back(static_cast<char>(0x80 | payload.size()));
  frame.append(4, '\0');
  frame.append(payload);
  return frame;
}

// The bytes of a WebSocket dialogue on a plain socket, so a test sees the frames themselves.
class RawConnection {
 public:
  // A `receive_buffer` other than 0 is the socket's own, set before it connects: a small one makes
  // the kernel take the server's bytes only as fast as the test reads them.
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send(std::string_view bytes) {
    return connected_ &&
           ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // True when the server ends the TCP connection within 5 s without sending anything more.
  bool ends() {
    if (!buffer_.empty()) return false;
    pollfd p{fd_, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd_, &byte, 1, 0) == 0;
  }
  // From now on each read takes at most `bytes` and is followed by `pause` (none: at full speed).
  void pace(std::size_t bytes, std::chrono::milliseconds pause) {
    pace_bytes_ = bytes;
    pace_pause_ = pause;
  }
  // Reads until `bytes` are buffered, or 5 s pass with nothing.
  bool fill(std::size_t bytes) {
    while (buffer_.size() < bytes) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return false;
      char chunk[8192];
      const std::size_t want = pace_bytes_ > 0 ? std::min(pace_bytes_, sizeof chunk) : sizeof chunk;
      const ssize_t n = ::recv(fd_, chunk, want, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      if (pace_pause_ > 0ms) std::this_thread::sleep_for(pace_pause_);
    }
    return true;
  }
  std::string take(std::size_t bytes) {
    std::string out = buffer_.substr(0, bytes);
    buffer_.erase(0, bytes);
    return out;
  }
  // The HTTP answer to the upgrade, up to its blank line.
  std::string take_http_head() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) return take(end + 4);
      if (!fill(buffer_.size() + 1)) return {};
    }
  }

  struct Frame {
    bool fin = false;
    int opcode = -1;
    std::string payload;
  };
  // The next data frame; pings on the way are answered with their pong, pongs skipped.
  std::optional<Frame> next_data_frame() {
    for (;;) {
      std::optional<Frame> frame = next_frame();
      if (!frame || frame->opcode < 0x8 || frame->opcode == 0x8) return frame;
      if (frame->opcode == 0x9 && !send(masked_frame(0xA, frame->payload))) return std::nullopt;
    }
  }
  // One server frame (never masked).
  std::optional<Frame> next_frame() {
    if (!fill(2)) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(buffer_[0]);
    const auto b1 = static_cast<unsigned char>(buffer_[1]);
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7Fu;
    if (length >= 126) {
      const std::size_t extra = length == 126 ? 2 : 8;
      if (!fill(2 + extra)) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < extra; ++i)
        length = (length << 8) | static_cast<unsigned char>(buffer_[2 + i]);
      header += extra;
    }
    if (!fill(header + length)) return std::nullopt;
    take(header);
    return Frame{(b0 & 0x80u) != 0, b0 & 0x0F, take(length)};
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
  std::size_t pace_bytes_ = 0;
  std::chrono::milliseconds pace_pause_{0};
};

std::string masked_text_frame(std::string_view text) {
  return masked_frame(0x1, text);
}

constexpr const char* kUpgradeRequest =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

TEST_F(WsE2e, CloseFrameFirstEndsWithoutAuthentication) {
  start();
  RawConnection raw(port());
  ASSERT_TRUE(raw.send(kUpgradeRequest));
  ASSERT_TRUE(raw.take_http_head().starts_with("HTTP/1.1 101"));
  ASSERT_TRUE(raw.send(masked_frame(0x8, "")));
  // The close handshake only: the answering close frame, no message before it, then the end of
  // the TCP connection.
  auto closed = raw.next_frame();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->opcode, 0x8) << closed->payload;
  EXPECT_TRUE(raw.ends());
  EXPECT_EQ(client_count(), 0u);
}

TEST_F(WsE2e, EveryMessageLeavesAsOneFrame) {
  // The starter layout's message is larger than the WebSocket library's usual 4 KiB pieces.
  start(grid::GridLayoutStore::default_store());
  RawConnection raw(port());
  ASSERT_TRUE(raw.send(kUpgradeRequest));
  ASSERT_TRUE(raw.take_http_head().starts_with("HTTP/1.1 101"));
  ASSERT_TRUE(raw.send(masked_text_frame(R"({"type":"auth","token":"ABC123"})")));

  auto layout = raw.next_frame();
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->fin) << "the greeting came in pieces";
  EXPECT_EQ(layout->opcode, 1);
  EXPECT_GT(layout->payload.size(), 4096u);
  EXPECT_TRUE(layout->payload.ends_with(R"(,"type":"grid/layout"})"));
  auto level = raw.next_frame();
  ASSERT_TRUE(level);
  EXPECT_TRUE(level->fin);
  EXPECT_EQ(level->payload, R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})");

  // "grid/get" is answered the same way, with the same text.
  ASSERT_TRUE(raw.send(masked_text_frame(R"({"type":"grid/get"})")));
  auto again = raw.next_frame();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->fin);
  EXPECT_EQ(again->payload, layout->payload);
}

TEST_F(WsE2e, GreetingWithoutReadableBrightnessIsLayoutAlone) {
  start();
  brightness().fail_with(brightness::BrightnessDomainError::unsupported());
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->authenticate(kToken, false));
  // Nothing more: the answer to a request is the next message.
  ASSERT_TRUE(client->send_text(R"({"type":"grid/get"})"));
  EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
  // Served normally afterwards.
  ASSERT_TRUE(client->send_text(R"({"type":"brightness/get"})"));
  EXPECT_EQ(
      client->next_text(),
      R"({"payload":{"code":"unsupported","message":"Brightness control is unsupported on this device"},"type":"error"})");
}

TEST_F(WsE2e, GreetingUsesTheSystemBacklightTree) {
  TempDir sysfs;
  std::filesystem::create_directories(sysfs / "panel");
  write_file(sysfs / "panel/max_brightness", "200\n");
  write_file(sysfs / "panel/brightness", "50\n");
  fixture_ = std::make_unique<StateFixture>();
  fixture_->make(store_with({}), std::make_shared<brightness::SystemBrightnessController>(sysfs.path()));
  auto started = server::LanServer::start(fixture_->state, std::nullopt, std::nullopt);
  ASSERT_TRUE(started);
  server_ = std::move(started).value();
  auto client = connect();
  ASSERT_TRUE(client->send_text(R"({"type":"auth","token":"ABC123"})"));
  EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
  EXPECT_EQ(client->next_text(), R"({"payload":{"display":"primary","value":25},"type":"brightness/state"})");
}

TEST_F(WsE2e, RequestsAfterAuthentication) {
  start();
  auto client = authed();
  ASSERT_TRUE(client);
  struct Case {
    const char* sent;
    const char* expected;  // nullptr: no answer
  } cases[] = {
      {"not json",
       R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})"},
      {R"({"type":7})",
       R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})"},
      {R"({"type":"grid/get","type":"grid/get"})",
       R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})"},
      {R"({"type":"brightness/get"})",
       R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})"},
      {R"({"type":"grid/press"})",
       R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})"},
      {R"({"type":"grid/press","payload":{"index":-1}})",
       R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})"},
      {R"({"type":"grid/press","payload":{"index":0}})",
       R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},"type":"error"})"},
      {R"({"type":"brightness/set","payload":{"value":-5}})",
       R"({"payload":{"code":"bad_request","message":"Invalid brightness/set payload"},"type":"error"})"},
      {R"({"type":"brightness/set","payload":{"value":70000}})",
       R"({"payload":{"code":"bad_request","message":"Invalid brightness/set payload"},"type":"error"})"},
      {R"({"type":"brightness/set","payload":{"value":"50"}})",
       R"({"payload":{"code":"bad_request","message":"Invalid brightness/set payload"},"type":"error"})"},
      {R"({"type":"brightness/adjust","payload":{"delta":40000}})",
       R"({"payload":{"code":"bad_request","message":"Invalid brightness/adjust payload"},"type":"error"})"},
      {R"({"type":"brightness/adjust"})",
       R"({"payload":{"code":"bad_request","message":"Invalid brightness/adjust payload"},"type":"error"})"},
      {R"({"type":"browser/tab_active","payload":{"profile":{}}})", nullptr},
      {R"({"type":"browser/tab_active","payload":{"tab":{"url":"   "}}})", nullptr},
      {R"({"type":"auth","token":"ABC123"})", nullptr},
      {R"({"type":"GRID/GET"})", nullptr},
      {R"({"type":"something/else","payload":[1,2,3]})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_TRUE(client->send_text(c.sent));
    if (c.expected) {
      EXPECT_EQ(client->next_text(), c.expected);
    } else {
      EXPECT_EQ(client->next(200ms).kind, Kind::Timeout);
    }
  }
  EXPECT_EQ(state().current_browser_context(), std::nullopt);
  // The connection is still served.
  ASSERT_TRUE(client->send_text(R"({"type":"grid/get"})"));
  EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
}

TEST_F(WsE2e, BrowserTabReportSetsTheContext) {
  start();
  auto client = authed();
  ASSERT_TRUE(client->send_text(
      R"({"type":"browser/tab_active","payload":{"profile":{"id":" p1 "},"tab":{"url":"https://a.example/","incognito":true}}})"));
  ASSERT_TRUE(wait_for([&] { return state().current_browser_context().has_value(); }));
  EXPECT_EQ(state().current_browser_context(),
            (server::BrowserContextSnapshot{"p1", "Incognito", "Untitled", "https://a.example/"}));
  // A blank URL keeps the earlier context.
  ASSERT_TRUE(
      client->send_text(R"({"type":"browser/tab_active","payload":{"tab":{"url":" ","title":"x"}}})"));
  ASSERT_TRUE(client->send_text(R"({"type":"brightness/get"})"));
  ASSERT_TRUE(client->next_text());
  EXPECT_EQ(state().current_browser_context()->tab_url, "https://a.example/");
}

TEST_F(WsE2e, BrightnessChangesReachEveryClientAndErrorsOnlyTheSender) {
  start();
  auto a = authed();
  auto b = authed();
  ASSERT_TRUE(a && b);
  struct Case {
    const char* sent;
    int level;
  } cases[] = {
      {R"({"type":"brightness/set","payload":{"value":250}})", 100},
      {R"({"type":"brightness/set","payload":{"value":0}})", 0},
      {R"({"type":"brightness/set","payload":{"value":40000}})", 100},
      {R"({"type":"brightness/set","payload":[65535]})", 100},
      {R"({"type":"brightness/adjust","payload":{"delta":-30}})", 70},
      {R"({"type":"brightness/adjust","payload":{"delta":32767}})", 100},
      {R"({"type":"brightness/adjust","payload":{"delta":-32768}})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_TRUE(a->send_text(c.sent));
    std::string expected = R"({"payload":{"display":"primary","value":)" + std::to_string(c.level) +
                           R"(},"type":"brightness/changed"})";
    EXPECT_EQ(a->next_text(), expected);
    EXPECT_EQ(b->next_text(), expected);
  }
  EXPECT_EQ(brightness().sets(), (std::vector<std::uint8_t>{100, 0, 100, 100, 70, 100, 0}));

  brightness().fail_with(brightness::BrightnessDomainError::permission_denied());
  ASSERT_TRUE(a->send_text(R"({"type":"brightness/set","payload":{"value":10}})"));
  EXPECT_EQ(
      a->next_text(),
      R"({"payload":{"code":"permission_denied","message":"Brightness permission was denied"},"type":"error"})");
  brightness().fail_with(brightness::BrightnessDomainError::backend(" logind said no "));
  ASSERT_TRUE(a->send_text(R"({"type":"brightness/adjust","payload":{"delta":5}})"));
  EXPECT_EQ(a->next_text(),
            R"({"payload":{"code":"backend_error","message":" logind said no "},"type":"error"})");
  EXPECT_EQ(b->next(300ms).kind, Kind::Timeout);
}

TEST_F(WsE2e, PingIsAnsweredWithTheSameData) {
  start();
  auto client = authed();
  ASSERT_TRUE(client->send_ping("are you there"));
  WsEvent pong = client->next();
  EXPECT_EQ(pong.kind, Kind::Pong);
  EXPECT_EQ(pong.data, "are you there");
  // Pongs and binary messages are ignored.
  ASSERT_TRUE(client->send_pong("x"));
  ASSERT_TRUE(client->send_binary("\x01\x02"));
  // Nothing answers them: the answer to the next request is the next message.
  ASSERT_TRUE(client->send_text(R"({"type":"brightness/get"})"));
  EXPECT_EQ(client->next_text(), R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})");
}

TEST_F(WsE2e, HugeAndMalformedInputEndsOnlyThatConnection) {
  start();
  auto bystander = authed();
  ASSERT_TRUE(bystander);

  // Just under the limit: a deeply nested text is an invalid message, and the connection stays.
  auto nested = authed();
  ASSERT_TRUE(nested->send_text(std::string(1000000, '[')));
  EXPECT_EQ(nested->next_text(),
            R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})");
  ASSERT_TRUE(nested->send_text(R"({"type":"brightness/get"})"));
  EXPECT_TRUE(is_type(nested->next_text(), "brightness/state"));

  // Over 1 MiB after authentication: the connection ends.
  auto huge = authed();
  huge->send_text(std::string(1024 * 1024 + 1, ' '), 10s);
  auto events = huge->drain(2s);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().kind == Kind::Close || events.back().kind == Kind::Error);

  // Over 64 KiB before authentication: no greeting, the connection ends.
  auto early = connect();
  early->send_text(
      R"({"type":"auth","token":"ABC123","pad":")" + std::string(std::size_t{70} * 1024, 'x') + "\"}", 10s);
  events = early->drain(2s);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().kind == Kind::Close || events.back().kind == Kind::Error);
  for (const WsEvent& e : events) EXPECT_FALSE(is_type(e.data, "grid/layout")) << e.data;

  // Frame-level garbage after authentication.
  auto garbage = authed();
  // A reserved opcode, masked, empty.
  ASSERT_TRUE(garbage->send_raw(std::string("\x8f\x80\x01\x02\x03\x04", 6)));
  events = garbage->drain(2s);
  ASSERT_FALSE(events.empty());

  ASSERT_TRUE(wait_for([&] { return client_count() == 2; })) << client_count();
  ASSERT_TRUE(bystander->send_text(R"({"type":"grid/get"})"));
  EXPECT_TRUE(is_type(bystander->next_text(), "grid/layout"));
}

TEST_F(WsE2e, ClientCountFollowsAuthenticatedConnections) {
  start();
  EXPECT_EQ(client_count(), 0u);
  auto a = authed();
  EXPECT_EQ(client_count(), 1u);
  auto refused = connect();
  ASSERT_TRUE(refused->send_text(R"({"type":"auth","token":"WRONG1"})"));
  expect_refusal(*refused, kInvalidToken);
  auto pending = connect();  // still authenticating: not counted
  auto b = authed();
  EXPECT_EQ(client_count(), 2u);
  a->drop();
  ASSERT_TRUE(wait_for([&] { return client_count() == 1; }));
  // A close frame, answered; then the client closes its end as clients do.
  ASSERT_TRUE(b->send_close(1000));
  auto events = b->drain(1s);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::Close);
  b->drop();
  ASSERT_TRUE(wait_for([&] { return client_count() == 0; }));
  EXPECT_EQ(state().dashboard_status().websocket_client_count, 0u);
}

TEST_F(WsE2e, LayoutBroadcastsReachAuthenticatedClientsInOrder) {
  start();
  auto a = authed();
  auto b = authed();
  auto pending = connect();
  state().broadcast_grid_layout();
  state().broadcast_brightness(0);
  for (auto* client : {a.get(), b.get()}) {
    EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
    EXPECT_EQ(client->next_text(),
              R"({"payload":{"display":"primary","value":0},"type":"brightness/changed"})");
  }
  // A connection still authenticating gets nothing of it.
  ASSERT_TRUE(pending->send_text(R"({"type":"auth","token":"ABC123"})"));
  EXPECT_TRUE(is_type(pending->next_text(), "grid/layout"));
  EXPECT_TRUE(is_type(pending->next_text(), "brightness/state"));
  // Broadcasts reach each client in order: one sent now is the next it gets.
  state().events().send("after the greeting");
  EXPECT_EQ(pending->next_text(), "after the greeting");
}

TEST_F(WsE2e, OneAddressCannotTakeEveryPlaceAmongConnectionsWaitingForAuthentication) {
  start();
  // 64 upgrades from one address that never authenticate: eight of them may wait.
  std::vector<std::unique_ptr<WsClient>> waiting;
  for (int i = 0; i < 64; ++i) {
    if (auto client = WsClient::connect_from("127.0.0.2", port())) waiting.push_back(std::move(client));
  }
  EXPECT_EQ(waiting.size(), 8u);
  EXPECT_EQ(upgrade_status(port(), "127.0.0.2"), 503);
  // Another address is let in and authenticates at once.
  auto other = authed();
  ASSERT_TRUE(other);
  EXPECT_EQ(auth_counts().waiting, 8u);

  // 64 in all: seven more addresses take the other places, and each of them is refused a ninth.
  for (int host = 3; host <= 9; ++host) {
    for (int i = 0; i < 8; ++i) {
      waiting.push_back(WsClient::connect_from("127.0.0." + std::to_string(host), port()));
      ASSERT_TRUE(waiting.back()) << host << " " << i;
    }
  }
  EXPECT_EQ(auth_counts().waiting, 64u);
  EXPECT_EQ(upgrade_status(port(), "127.0.0.9"), 503);
  ASSERT_TRUE(waiting.back()->authenticate(kToken));
  EXPECT_TRUE(WsClient::connect_from("127.0.0.10", port()));
}

TEST_F(WsE2e, ARefusedConnectionFreesItsPlaceAsItsRefusalGoesOut) {
  start();
  std::vector<std::unique_ptr<WsClient>> waiting;
  for (int i = 0; i < 8; ++i) {
    waiting.push_back(WsClient::connect_from("127.0.0.2", port()));
    ASSERT_TRUE(waiting.back());
  }
  EXPECT_EQ(upgrade_status(port(), "127.0.0.2"), 503);
  // Refused: the client takes the error and leaves the close frame unanswered.
  WsClient& refused = *waiting.front();
  ASSERT_TRUE(refused.send_text("not json"));
  EXPECT_EQ(refused.next_text(), kInvalidAuthPayload);
  auto next = WsClient::connect_from("127.0.0.2", port());
  EXPECT_TRUE(next);
  // The unanswered close handshake is cut after 2 s.
  EXPECT_TRUE(refused.wait_for_tcp_end(6s));
}

constexpr const char* kWrongAuth = R"({"type":"auth","token":"WRONG1"})";

// A wrong guess from `source` on a connection of its own, refused as usual.
void refused_guess(std::uint16_t port, const std::string& source) {
  auto client = WsClient::connect_from(source, port);
  ASSERT_TRUE(client) << source;
  ASSERT_TRUE(client->send_text(kWrongAuth));
  expect_refusal(*client, kInvalidToken);
}

// Five free failures from `source`; returns a moment before the last one was sent, which is no
// later than the moment the address became throttled.
std::chrono::steady_clock::time_point throttle(std::uint16_t port, const std::string& source) {
  std::chrono::steady_clock::time_point before_last;
  for (int i = 0; i < 5; ++i) {
    before_last = std::chrono::steady_clock::now();
    refused_guess(port, source);
  }
  return before_last;
}

TEST_F(WsE2e, ParallelGuessesFromAThrottledAddressGetOneAnswerPerDelay) {
  // The throttle's delays shortened twenty-fold: a second of the server's clock lasts 50 ms here.
  constexpr auto kSecond = 50ms;
  throttle_timing_ = {60s, kSecond, 8 * kSecond};
  start();
  const auto throttled_from = throttle(port(), "127.0.0.2");

  // Twenty connections guess at once, each again as soon as it was answered (or refused for want
  // of a place: eight of one address may wait).
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> answers;
  std::atomic<bool> stop{false};
  std::vector<std::thread> guessers;
  for (int g = 0; g < 20; ++g) {
    guessers.emplace_back([&] {
      while (!stop.load()) {
        auto client = WsClient::connect_from("127.0.0.2", port());
        if (!client) {
          std::this_thread::sleep_for(10ms);
          continue;
        }
        if (!client->send_text(kWrongAuth)) continue;
        for (;;) {
          WsEvent e = client->next(100ms);
          if (e.kind == Kind::Text && e.data == kInvalidToken) {
            std::lock_guard lock(mutex);
            answers.push_back(std::chrono::steady_clock::now());
          }
          if (e.kind != Kind::Timeout || stop.load()) break;
        }
        client->abort();
      }
    });
  }
  const bool six = wait_for(
      [&] {
        std::lock_guard lock(mutex);
        return answers.size() >= 6;
      },
      20s);
  stop.store(true);
  for (auto& t : guessers) t.join();
  ASSERT_TRUE(six) << answers.size() << " answers";

  // The answers come no sooner than 1, 3, 7, 15, 23 and 31 server seconds after the five free
  // ones: at most five within 30 s.
  std::sort(answers.begin(), answers.end());
  const int earliest[] = {1, 3, 7, 15, 23, 31};
  for (std::size_t k = 0; k < std::size(earliest); ++k)
    EXPECT_GE(answers[k] - throttled_from, earliest[k] * kSecond) << "answer " << k;
  EXPECT_LE(std::count_if(answers.begin(), answers.end(),
                          [&](auto t) { return t - throttled_from < 30 * kSecond; }),
            5);
  EXPECT_TRUE(wait_for([&] {
    server::AuthCounts counts = auth_counts();
    return counts.waiting == 0 && counts.throttle_waiting == 0;
  }));
}

TEST_F(WsE2e, ARightTokenOnAThrottledAddressWaitsLikeAWrongOneAndResetsIt) {
  throttle_timing_ = {60s, 1s, 60s};  // the real first delay, then 2 s, 4 s, ... up to a minute
  start();
  const auto throttled_from = throttle(port(), "127.0.0.2");
  auto client = WsClient::connect_from("127.0.0.2", port());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_text(R"({"type":"auth","token":"ABC123"})"));
  EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
  EXPECT_GE(std::chrono::steady_clock::now() - throttled_from, 1s);
  EXPECT_TRUE(is_type(client->next_text(), "brightness/state"));

  // Reset: five wrong guesses are answered at once again. Without the reset they would have waited
  // 2 + 4 + 8 + 16 + 32 s.
  const auto reset_at = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) refused_guess(port(), "127.0.0.2");
  EXPECT_LT(std::chrono::steady_clock::now() - reset_at, 30s);
}

TEST_F(WsE2e, AThrottledAddressDoesNotSlowOtherAddresses) {
  throttle_timing_ = {60s, 60s, 60s};  // a throttled attempt waits a minute
  start();
  throttle(port(), "127.0.0.2");
  auto held = WsClient::connect_from("127.0.0.2", port());
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->send_text(kWrongAuth));

  // Meanwhile a client of another address authenticates, and a third address's wrong guesses are
  // answered at once.
  auto good = authed();
  EXPECT_TRUE(good);
  for (int i = 0; i < 5; ++i) refused_guess(port(), "127.0.0.3");
  EXPECT_TRUE(wait_for([&] { return auth_counts().throttle_waiting == 1; }));
  EXPECT_EQ(held->next(100ms).kind, Kind::Timeout);  // still waiting for its turn

  // Its client leaves: the place and the attempt are given back at once, not at its turn.
  held.reset();
  EXPECT_TRUE(wait_for([&] {
    server::AuthCounts counts = auth_counts();
    return counts.waiting == 0 && counts.throttle_waiting == 0;
  }));
}

TEST_F(WsE2e, StoppingTheServerWhileAttemptsWaitInLineEndsCleanly) {
  throttle_timing_ = {60s, 60s, 60s};
  start();
  throttle(port(), "127.0.0.2");
  std::vector<std::unique_ptr<WsClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(WsClient::connect_from("127.0.0.2", port()));
    ASSERT_TRUE(held.back());
    ASSERT_TRUE(held.back()->send_text(kWrongAuth));
  }
  ASSERT_TRUE(wait_for([&] { return auth_counts().throttle_waiting == 3; }));
  server_->stop();
  server_.reset();  // the waiting connections end with the server's io_context
  for (auto& client : held) EXPECT_TRUE(client->wait_for_tcp_end(5s));
}

TEST_F(WsE2e, AClientThatNeverReadsDoesNotHoldOthersBack) {
  start();
  auto stalled = authed();
  auto reader = authed();
  ASSERT_TRUE(stalled && reader);
  std::string big(std::size_t{200} * 1024, 'x');
  for (int i = 0; i < 300; ++i) state().events().send(R"({"payload":")" + big + R"(","type":"filler"})");
  state().broadcast_brightness(7);
  bool got_level = false;
  while (!got_level) {
    auto text = reader->next_text(10s);
    ASSERT_TRUE(text);
    got_level = text->find("brightness/changed") != std::string::npos;
  }
  auto late = authed();
  EXPECT_TRUE(late);
}

// Replies and a flood of broadcasts share one connection: every reply arrives, in the order of
// the requests, whole; the broadcasts that arrive are in the order they were sent.
TEST_F(WsE2e, RepliesAmidBroadcastsAreNeverDroppedAndNothingInterleaves) {
  start();
  auto client = authed();
  ASSERT_TRUE(client);
  constexpr int kRequests = 200;
  // Stopped and joined however the test ends, a failed assertion included.
  std::jthread flood([&](const std::stop_token& stop) {
    for (int i = 0; !stop.stop_requested(); ++i) state().events().send("b" + std::to_string(i));
  });
  std::vector<std::string> requests;
  for (int i = 0; i < kRequests; ++i) {
    // Two answers that tell apart which request they belong to.
    requests.push_back(i % 2 ? R"({"type":"brightness/get"})" : R"({"type":"grid/press"})");
    ASSERT_TRUE(client->send_text(requests.back()));
  }
  const std::string level = R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})";
  const std::string refusal =
      R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})";
  int replies = 0;
  long last_broadcast = -1;
  bool broadcasts_in_order = true;
  while (replies < kRequests) {
    std::optional<std::string> text = client->next_text(10s);
    ASSERT_TRUE(text) << "after " << replies << " replies";
    if (text->starts_with("b")) {
      const long n = std::stol(text->substr(1));
      broadcasts_in_order = broadcasts_in_order && n > last_broadcast;
      last_broadcast = n;
      continue;
    }
    ASSERT_EQ(*text, replies % 2 ? level : refusal) << "reply " << replies;
    ++replies;
  }
  flood.request_stop();
  flood.join();
  EXPECT_TRUE(broadcasts_in_order);
  EXPECT_GE(last_broadcast, 0) << "the broadcasts were held back by the replies";
}

// A client whose socket takes nothing more is dropped once a write has waited a minute, not before
// (the pings that would tell the same sooner are put off here).
TEST_F(WsE2e, AClientThatTakesNothingForAMinuteIsDropped) {
  throttle_timing_.idle_timeout = 10min;
  start();
  auto stalled = authed();
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(wait_for([&] { return client_count() == 1; }));
  const auto began = std::chrono::steady_clock::now();
  std::string big(std::size_t{200} * 1024, 'x');
  // More than any socket buffers hold: a write stays in flight.
  for (int i = 0; i < 100; ++i) state().events().send(R"({"payload":")" + big + R"(","type":"filler"})");
  ASSERT_TRUE(wait_for([&] { return client_count() == 0; }, 120s));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 60s);
}

// A logged-in client that answers nothing, pings included, is closed after the idle time (and
// stops counting); one that answers the pings stays however long it says nothing else. Each ping
// has half the idle time to be answered from the moment it left, far more than a busy machine
// keeps the answering client from reading.
TEST_F(WsE2e, ASilentClientIsClosedWhileOneThatAnswersPingsStays) {
  constexpr auto kIdle = 8s;
  throttle_timing_.idle_timeout = kIdle;
  start();
  auto silent = authed();
  auto answering = authed();
  ASSERT_TRUE(silent && answering);
  ASSERT_TRUE(wait_for([&] { return client_count() == 2; }));
  // Reading all along, the answering client answers every ping and gets nothing else, until the
  // silent one is gone and a whole idle time more has passed.
  using std::chrono::steady_clock;
  const auto began = steady_clock::now();
  std::optional<steady_clock::time_point> silent_gone;
  while (!silent_gone || steady_clock::now() < *silent_gone + kIdle) {
    WsEvent e = answering->next(200ms);
    ASSERT_EQ(e.kind, Kind::Timeout) << to_string(e.kind) << " " << e.data;
    if (!silent_gone && client_count() == 1) silent_gone = steady_clock::now();
    ASSERT_LT(steady_clock::now() - began, 10 * kIdle) << "the silent client was never closed";
  }
  EXPECT_TRUE(silent->wait_for_tcp_end(30s));
  ASSERT_TRUE(answering->send_text(R"({"type":"grid/get"})"));
  EXPECT_TRUE(is_type(answering->next_text(), "grid/layout"));
  EXPECT_EQ(client_count(), 1u);
}

// A store whose active layout's message is about 150 KB.
grid::GridLayoutStore large_layout_store() {
  std::vector<grid::GridButton> buttons;
  for (int i = 0; i < 100; ++i)
    buttons.push_back(button(std::string(1500, static_cast<char>('a' + i % 26)), grid::GridAction::None{}));
  return store_with(std::move(buttons));
}

// A phone on a slow link: its greeting, a layout of about 150 KB, comes at about 16 KB a second,
// over several idle times (shortened here), and so does a layout pushed later. A ping queued behind
// such a message cannot be answered while the phone still takes it; the phone is not dropped, it
// answers the pings once they come and stays.
TEST_F(WsE2e, APhoneTakingLargeMessagesSlowlyIsNotDropped) {
  throttle_timing_.idle_timeout = 4s;
  start(large_layout_store());
  RawConnection raw(port(), 4096);
  ASSERT_TRUE(raw.send(kUpgradeRequest));
  ASSERT_TRUE(raw.take_http_head().starts_with("HTTP/1.1 101"));
  ASSERT_TRUE(raw.send(masked_text_frame(R"({"type":"auth","token":"ABC123"})")));
  raw.pace(1024, 60ms);
  auto layout = raw.next_data_frame();
  ASSERT_TRUE(layout) << "closed while it read its greeting";
  ASSERT_GT(layout->payload.size(), 140'000u);
  EXPECT_TRUE(layout->payload.ends_with(R"(,"type":"grid/layout"})"));
  auto level = raw.next_data_frame();
  ASSERT_TRUE(level);
  EXPECT_EQ(level->payload, R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})");

  state().broadcast_grid_layout();
  auto pushed = raw.next_data_frame();
  ASSERT_TRUE(pushed) << "closed while it read the layout pushed";
  EXPECT_EQ(pushed->payload, layout->payload);

  // At full speed again, it is served as ever.
  raw.pace(0, 0ms);
  ASSERT_TRUE(raw.send(masked_text_frame(R"({"type":"grid/get"})")));
  auto again = raw.next_data_frame();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->payload, layout->payload);
  EXPECT_EQ(client_count(), 1u);
}

// A phone whose press is running when the token changes gets nothing more but its refusal: neither
// the layout pushed after the change nor its press's result; and the broadcast channel counts it no
// more from the moment its refusal arrives.
TEST_F(WsE2e, APhoneRevokedDuringItsPressReceivesNothingButItsRefusal) {
  start(store_with({button("Slow", multi({step(0, grid::GridAction::SetVariable{"started", "yes"}),
                                          step(3000, grid::GridAction::None{})}))}));
  auto phone = authed();
  ASSERT_TRUE(phone);
  ASSERT_TRUE(phone->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  ASSERT_TRUE(wait_for([&] { return state().user_stores().variables().get().contains("STARTED"); }));
  ASSERT_TRUE(state().token().replace("NEW123"));
  auto fresh = connect();
  ASSERT_TRUE(fresh && fresh->authenticate("NEW123"));
  state().broadcast_grid_layout();
  state().broadcast_brightness(55);
  EXPECT_TRUE(is_type(fresh->next_text(), "grid/layout"));
  EXPECT_TRUE(is_type(fresh->next_text(), "brightness/changed"));

  WsEvent first = next_non_pong(*phone, 10s);
  ASSERT_EQ(first.kind, Kind::Text) << to_string(first.kind);
  EXPECT_EQ(first.data, kInvalidToken);
  // Its close handshake is not answered yet: the connection is still there, unsubscribed.
  EXPECT_EQ(state().events().subscriber_count(), 1u) << "the revoked phone still holds its subscription";
  WsEvent closed = next_non_pong(*phone);
  EXPECT_EQ(closed.kind, Kind::Close) << to_string(closed.kind) << " " << closed.data;
  EXPECT_TRUE(wait_for([&] { return client_count() == 1; }));
}

// A press that outlasts the idle time keeps its connection, also while the client's next message
// waits to be taken (the server reads nothing then, so it cannot hear the answers to pings).
TEST_F(WsE2e, APressLongerThanTheIdleTimeKeepsItsConnection) {
  throttle_timing_.idle_timeout = 1s;
  start(store_with({button("Long", multi({step(3000, grid::GridAction::None{})}))}));
  auto client = authed();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  ASSERT_TRUE(client->send_text(R"({"type":"grid/get"})"));
  std::optional<std::string> result = client->next_text(30s);
  EXPECT_TRUE(is_type(result, "grid/action_result")) << result.value_or("(nothing)");
  EXPECT_NE(result.value_or("").find(R"("ok":true)"), std::string::npos);
  EXPECT_TRUE(is_type(client->next_text(), "grid/layout"));
  EXPECT_EQ(client_count(), 1u);
}

}  // namespace
}  // namespace tolvex::testing
