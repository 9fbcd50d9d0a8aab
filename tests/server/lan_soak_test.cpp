// A bounded soak of the LAN server on loopback: 200 clients arrive over time, several at once, with
// layout broadcasts going on; they press buttons (one runs two steps with delays), report browser
// tabs, send a few wrong tokens, and leave in every rude way (half a frame, right after a press,
// before authenticating). All the while, guessers of another address try wrong tokens in parallel,
// throttled. Afterwards the server must still serve a fresh client, every connection must be gone
// from the client count, the broadcast channel, the connections waiting for authentication and
// the throttle's lines, and the sanitizers must stay quiet.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "grid/model.hpp"
#include "server/http/server.hpp"
#include "server/state/state.hpp"
#include "support/lan_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::testing {
namespace {

constexpr int kClients = 200;
constexpr int kWorkers = 8;  // clients connected at once, each worker from an address of its own
// Few enough that the throttle of failed authentications never delays a refusal.
constexpr int kWrongTokenEvery = 50;  // 4 of the 200
constexpr int kGuessers = 6;          // parallel wrong-token connections, all from one address
constexpr const char* kGuesserAddress = "127.0.0.2";
constexpr std::size_t kNoneButton = 8;
constexpr std::size_t kStepsButton = 9;
constexpr std::size_t kBrightnessButton = 3;  // "Brightness 50"
constexpr auto kReplyTimeout = 10s;
// Arrivals are spread over about 25 s; each client makes a few rounds of requests before leaving.
constexpr auto kArrivalGap = 125ms;
constexpr int kRounds = 3;

// The starter layout with one button that runs two "none" steps, 50 ms apart.
grid::GridLayoutStore soak_store() {
  grid::GridLayoutStore store = grid::GridLayoutStore::default_store();
  store.layouts.front().layout.buttons.at(kStepsButton).action =
      multi({step(50, grid::GridAction::None{}), step(50, grid::GridAction::None{})});
  return store;
}

std::string press(std::size_t index) {
  return R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}";
}

std::string action_result(std::size_t index, std::string_view message) {
  return R"({"payload":{"index":)" + std::to_string(index) + R"(,"message":")" + std::string(message) +
         R"(","ok":true},"type":"grid/action_result"})";
}

bool is_broadcast(std::string_view text) {
  return text.ends_with(R"("type":"grid/layout"})") || text.ends_with(R"("type":"brightness/changed"})");
}

// A half-sent masked text frame: the header promises 100 bytes, 40 follow.
std::string half_frame() {
  std::string frame = {'\x81', static_cast<char>(0x80 | 100), '\x11', '\x22', '\x33', '\x44'};
  frame += std::string(40, 'x');
  return frame;
}

class LanSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = server::LanServer::start(fixture_.state, std::nullopt, std::nullopt);
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(*server);
    state_ = fixture_.state;
    port_ = server_->port();
  }

  void TearDown() override {
    if (server_) server_->stop();
  }

  // Reads until a text that is not a broadcast arrives; none on anything else.
  static std::optional<std::string> reply(WsClient& c) {
    for (;;) {
      auto text = c.next_text(kReplyTimeout);
      if (!text || !is_broadcast(*text)) return text;
    }
  }

  // Sends a request and checks its reply; the error text names what went wrong.
  std::string expect_reply(WsClient& c, const std::string& request, const std::string& expected) {
    bool is_press = request.find("grid/press") != std::string::npos;
    if (is_press) ++sent_presses_;
    if (!c.send_text(request)) return "send failed: " + request;
    auto got = reply(c);
    if (!got) return "no reply to " + request;
    if (*got != expected) return "reply to " + request + ": " + *got;
    if (is_press && expected.find("action_result") != std::string::npos) ++answered_presses_;
    return {};
  }

  std::unique_ptr<WsClient> authenticated(const std::string& source = "127.0.0.1") {
    auto c = WsClient::connect_from(source, port_);
    if (!c || !c->authenticate(kToken)) return nullptr;
    return c;
  }

  // One client's visit from `source`; the kind of visit follows from its number.
  std::string visit(int n, const std::string& source) {
    if (n % kWrongTokenEvery == kWrongTokenEvery - 1) {
      auto c = WsClient::connect_from(source, port_);
      if (!c) return "connect failed";
      if (!c->send_text(R"({"type":"auth","token":"WRONG1"})")) return "auth send failed";
      auto got = c->next_text(kReplyTimeout);
      if (got != R"({"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"})")
        return "wrong token answered " + got.value_or("nothing");
      if (c->next(kReplyTimeout).kind != WsEvent::Kind::Close) return "no close after a wrong token";
      return {};
    }
    switch (n % 8) {
      case 4: {
        // Leaving before authentication, three ways; each frees its place among the connections
        // awaiting authentication (75 of them in all, more than may wait at once).
        if (auto c = WsClient::connect_from(source, port_)) {
          c->send_raw(half_frame());
          c->drop();
        } else {
          return "connect failed";
        }
        if (auto c = WsClient::connect_from(source, port_)) {
          c->drop();
        } else {
          return "connect failed";
        }
        auto c = WsClient::connect_from(source, port_);
        if (!c) return "connect failed";
        c->send_binary("hello");
        auto got = c->next_text(kReplyTimeout);
        if (got != R"({"payload":{"code":"unauthorized","message":"Missing auth message"},"type":"error"})")
          return "binary first message answered " + got.value_or("nothing");
        return {};
      }
      default:
        break;
    }

    auto c = authenticated(source);
    if (!c) return "authentication failed";
    std::string err;
    auto check = [&](const std::string& request, const std::string& expected) {
      if (err.empty()) err = expect_reply(*c, request, expected);
    };
    const auto pause = std::chrono::milliseconds(100 + 50 * (n % 5));
    for (int round = 0; round < kRounds && err.empty(); ++round) {
      if (round > 0) std::this_thread::sleep_for(pause);
      switch (n % 8) {
        case 0:
          for (std::size_t i = kNoneButton; i < 16; ++i)
            if (i != kStepsButton) check(press(i), action_result(i, "No action is assigned."));
          check(press(16),
                R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},)"
                R"("type":"error"})");
          break;
        case 1:
          c->send_text(R"({"type":"browser/tab_active","payload":{"tab":{"url":"https://example.com/)" +
                       std::to_string(n) + R"(","title":"Soak"}}})");
          check(press(kStepsButton), action_result(kStepsButton, "Executed 2 actions."));
          break;
        case 5:
          check("not json",
                R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})");
          check(
              R"({"type":"grid/press","payload":{"index":-1}})",
              R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})");
          check(press(kBrightnessButton), action_result(kBrightnessButton, "Brightness set to 50%."));
          break;
        case 6:
          // A blank tab address changes nothing and gets no answer.
          c->send_text(R"({"type":"browser/tab_active","payload":{"tab":{"url":"   "}}})");
          check(press(kNoneButton), action_result(kNoneButton, "No action is assigned."));
          break;
        default:
          check(press(kStepsButton), action_result(kStepsButton, "Executed 2 actions."));
          break;
      }
    }

    // How the client leaves.
    switch (n % 8) {
      case 2:
        // While its press waits out the steps.
        ++sent_presses_;
        c->send_text(press(kStepsButton));
        c->drop();
        break;
      case 3:
        // In the middle of a frame.
        c->send_raw(half_frame());
        c->drop();
        break;
      case 6:
        c->send_close();
        break;
      case 7:
        c->drop();
        break;
      default:
        break;  // the client's own destructor
    }
    return err;
  }

  StateFixture fixture_{soak_store()};
  std::shared_ptr<server::ServerState> state_;
  std::unique_ptr<server::LanServer> server_;
  std::uint16_t port_ = 0;
  std::atomic<int> sent_presses_{0};
  std::atomic<int> answered_presses_{0};
};

TEST_F(LanSoak, ManyClientsComeAndGoAndTheServerStaysWhole) {
  std::atomic<int> next{0};
  std::atomic<bool> visiting{true};
  std::mutex errors_mutex;
  std::vector<std::string> errors;

  // Layout broadcasts all through the visits, so forwarding races with replies and departures.
  std::thread broadcaster([&] {
    while (visiting.load()) {
      state_->broadcast_grid_layout();
      std::this_thread::sleep_for(100ms);
    }
  });
  // Wrong tokens from one address in parallel: throttled, they wait their turn in line or find no
  // place; every answer is the refusal, and the other addresses go on unhindered.
  std::atomic<int> guesses_answered{0};
  std::vector<std::thread> guessers;
  for (int g = 0; g < kGuessers; ++g) {
    guessers.emplace_back([&] {
      while (visiting.load()) {
        auto c = WsClient::connect_from(kGuesserAddress, port_);
        if (!c) {
          std::this_thread::sleep_for(50ms);  // no place: eight of the address wait already
          continue;
        }
        if (!c->send_text(R"({"type":"auth","token":"WRONG1"})")) continue;
        for (;;) {
          WsEvent e = c->next(200ms);
          if (e.kind == WsEvent::Kind::Text) {
            if (e.data == R"({"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"})") {
              guesses_answered.fetch_add(1);
            } else {
              std::lock_guard lock(errors_mutex);
              errors.push_back("a guess was answered " + e.data);
            }
          }
          // Leaves while still waiting when the visits are over.
          if (e.kind != WsEvent::Kind::Timeout || !visiting.load()) break;
        }
        c->abort();
      }
    });
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, source = "127.0.1." + std::to_string(w + 1)] {
      for (int n = next.fetch_add(1); n < kClients; n = next.fetch_add(1)) {
        std::this_thread::sleep_until(start + n * kArrivalGap);
        std::string err = visit(n, source);
        if (!err.empty()) {
          std::lock_guard lock(errors_mutex);
          errors.push_back("client " + std::to_string(n) + ": " + err);
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  visiting.store(false);
  broadcaster.join();
  for (auto& t : guessers) t.join();

  EXPECT_TRUE(errors.empty()) << errors.size()
                              << " clients failed, the first: " << (errors.empty() ? "" : errors.front());

  // Every connection has ended, also those that left mid-press.
  EXPECT_TRUE(wait_for([&] { return state_->runtime().websocket_client_count.load() == 0; }, 10s))
      << state_->runtime().websocket_client_count.load() << " clients still counted";
  EXPECT_TRUE(wait_for([&] { return state_->events().subscriber_count() == 0; }, 10s))
      << state_->events().subscriber_count() << " subscribers left";
  // The guessers were answered now and then, at the throttle's pace, and left nothing waiting.
  EXPECT_GE(guesses_answered.load(), 5);
  EXPECT_TRUE(wait_for(
      [&] {
        server::AuthCounts counts = server_->auth_counts();
        return counts.waiting == 0 && counts.throttle_waiting == 0;
      },
      10s))
      << server_->auth_counts().waiting << " connections still waiting for authentication, "
      << server_->auth_counts().throttle_waiting << " in the throttle's lines";

  // Every answered press was logged; a press sent just before leaving may or may not have been read.
  auto logged = state_->action_log().stats().total_count;
  EXPECT_GE(logged, static_cast<std::uint64_t>(answered_presses_.load()));
  EXPECT_LE(logged, static_cast<std::uint64_t>(sent_presses_.load()));

  auto context = state_->current_browser_context();
  ASSERT_TRUE(context.has_value());
  EXPECT_TRUE(context->tab_url.starts_with("https://example.com/")) << context->tab_url;
  EXPECT_EQ(context->tab_title, "Soak");

  // And a newcomer is served as on the first day.
  auto fresh = authenticated();
  ASSERT_TRUE(fresh) << "a fresh client could not authenticate";
  EXPECT_EQ(expect_reply(*fresh, press(kStepsButton), action_result(kStepsButton, "Executed 2 actions.")),
            "");
  EXPECT_TRUE(wait_for([&] { return state_->runtime().websocket_client_count.load() == 1; }));
  fresh.reset();
  EXPECT_TRUE(wait_for([&] { return state_->runtime().websocket_client_count.load() == 0; }, 10s));
}

}  // namespace
}  // namespace tolvex::testing
