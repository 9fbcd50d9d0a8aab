// The WebSocket dialogue against a real server on 127.0.0.1: authentication, greeting, every
// dispatch row, brightness requests, limits, broadcasts and the client count.
#include <gtest/gtest.h>

#include <thread>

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
void expect_refusal(WsClient& client, std::string_view error_text) {
  WsEvent e = next_non_pong(client);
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

TEST_F(WsE2e, SilentClientIsRefusedAfterTenSecondsOnce) {
  start();
  auto client = connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->next(8s).kind, Kind::Timeout);  // nothing early
  expect_refusal(*client, kMissingAuth);
  EXPECT_EQ(client_count(), 0u);
}

TEST_F(WsE2e, FirstMessagesThatAreRefused) {
  start();
  struct Case {
    const char* name;
    std::function<bool(WsClient&)> send;
    const char* expected;
  } cases[] = {
      {"ping", [](WsClient& c) { return c.send_ping("hi"); }, kMissingAuth},
      {"pong", [](WsClient& c) { return c.send_pong("hi"); }, kMissingAuth},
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

TEST_F(WsE2e, CloseFrameFirstEndsWithoutAuthentication) {
  start();
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_close());
  auto events = client->drain(1s);
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().kind, Kind::Timeout);
  // The close handshake only: no message after a close.
  EXPECT_EQ(events.front().kind, Kind::Close) << to_string(events.front().kind) << " " << events.front().data;
  for (const WsEvent& e : events) EXPECT_NE(e.kind, Kind::Text) << e.data;
  EXPECT_EQ(client_count(), 0u);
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
  EXPECT_EQ(client->next(300ms).kind, Kind::Timeout);
}

TEST_F(WsE2e, GreetingWithoutReadableBrightnessIsLayoutAlone) {
  start();
  brightness().fail_with(brightness::BrightnessDomainError::unsupported());
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->authenticate(kToken, false));
  EXPECT_EQ(client->next(300ms).kind, Kind::Timeout);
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
  EXPECT_EQ(client->next(200ms).kind, Kind::Timeout);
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
  for (const WsEvent& e : early->drain(2s)) EXPECT_FALSE(is_type(e.data, "grid/layout"));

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
  EXPECT_EQ(pending->next(300ms).kind, Kind::Timeout);
}

TEST_F(WsE2e, ManyConnectionsWaitingForAuthenticationAreCapped) {
  start();
  std::vector<std::unique_ptr<WsClient>> waiting;
  for (int i = 0; i < 64; ++i) {
    waiting.push_back(connect());
    ASSERT_TRUE(waiting.back());
  }
  EXPECT_EQ(WsClient::connect(port()), nullptr);  // the 65th upgrade is refused
  EXPECT_EQ(http_request(port(), "GET", "/ws",
                         {{"Upgrade", "websocket"},
                          {"Connection", "Upgrade"},
                          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                          {"Sec-WebSocket-Version", "13"}})
                .status,
            503);
  // Authenticating frees a place.
  ASSERT_TRUE(waiting.front()->authenticate(kToken));
  auto next = WsClient::connect(port());
  EXPECT_TRUE(next);
}

TEST_F(WsE2e, RepeatedFailuresFromOneAddressAreSlowedDown) {
  start();
  auto refuse_once = [&] {
    auto client = connect();
    EXPECT_TRUE(client->send_text(R"({"type":"auth","token":"WRONG1"})"));
    return client;
  };
  for (int i = 0; i < 5; ++i) {
    auto client = refuse_once();
    expect_refusal(*client, kInvalidToken);
  }
  // The sixth refusal waits about a second.
  auto slowed = refuse_once();
  EXPECT_EQ(slowed->next(300ms).kind, Kind::Timeout);
  expect_refusal(*slowed, kInvalidToken);
  // A success resets the count.
  auto good = authed();
  ASSERT_TRUE(good);
  auto fresh = refuse_once();
  EXPECT_EQ(fresh->next_text(1s), kInvalidToken);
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

}  // namespace
}  // namespace tolvex::testing
