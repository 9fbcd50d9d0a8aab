// Shared pieces of the LAN server tests: a fake brightness controller, layout builders, a server
// state in a temporary folder, a running server on a free loopback port, and a recording sink for
// the message functions.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "server/server.hpp"
#include "server/state.hpp"
#include "server/ws/messages.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::testing {

// StateFixture hands this token to the server state and authed() sends it back, so both sides must
// use this one constant for a login to succeed.
inline constexpr const char* kToken = "ABC123";

// Levels in memory; an optional error for every call.
class FakeBrightness : public brightness::BrightnessController {
 public:
  explicit FakeBrightness(std::uint8_t level = 40) : level_(level) {}
  brightness::BrightnessResult<std::uint8_t> get_primary() override {
    // The same mutex guards the getter, the setter and the test's own calls, so a test can change
    // the error or read the record while a server is using the controller.
    std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    return level_;
  }
  brightness::BrightnessResult<std::uint8_t> set_primary(std::uint8_t level) override {
    std::lock_guard lock(mutex_);
    // The error is checked before anything is stored, so a refused call leaves no trace. From
    // level 40, set_primary(50) records 50 and makes it the level; after fail_with(e),
    // set_primary(70) returns e, and both the record and the level stay at 50.
    if (error_) return fail(*error_);
    sets_.push_back(level);
    level_ = level;
    return level_;
  }
  // The error stays in force for later calls until std::nullopt is passed.
  void fail_with(std::optional<brightness::BrightnessDomainError> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  // Returns a copy taken under the lock, so the caller can walk it while further levels are being
  // set.
  std::vector<std::uint8_t> sets() {
    std::lock_guard lock(mutex_);
    return sets_;
  }

 private:
  std::mutex mutex_;
  std::uint8_t level_;
  std::optional<brightness::BrightnessDomainError> error_;
  std::vector<std::uint8_t> sets_;
};

inline grid::GridButton button(std::string label, grid::GridAction action) {
  grid::GridButton b;
  b.label = std::move(label);
  b.action = std::move(action);
  return b;
}

inline grid::GridActionStep step(std::uint32_t delay_ms, grid::GridAction action) {
  grid::GridActionStep s;
  s.delay_ms = delay_ms;
  s.action = std::move(action);
  return s;
}

inline grid::GridAction multi(std::vector<grid::GridActionStep> steps) {
  return grid::GridAction::MultiAction{std::move(steps)};
}

// A one-layout store (id "main", name "Main") holding `buttons` in a 4 x 2 grid.
inline grid::GridLayoutStore store_with(std::vector<grid::GridButton> buttons, std::string active = "main") {
  grid::GridLayoutStore store;
  // Not checked against the layout below: any id other than "main" gives a store whose active
  // layout does not exist.
  store.active_layout_id = std::move(active);
  grid::SavedGridLayout saved;
  saved.id = "main";
  saved.name = "Main";
  saved.layout.columns = 4;
  saved.layout.rows = 2;
  // The list goes in as given, neither padded nor cut to the 8 cells of the grid.
  saved.layout.buttons = std::move(buttons);
  store.layouts.push_back(std::move(saved));
  return store;
}

struct StateFixture {
  // Declared first, so destroyed last: the folder outlives the fixture's own hold on the state,
  // whose files lie in it.
  TempDir dir;
  std::shared_ptr<FakeBrightness> brightness = std::make_shared<FakeBrightness>();
  std::shared_ptr<server::ServerState> state;

  explicit StateFixture(grid::GridLayoutStore store = store_with({})) {
    auto scripts = std::make_shared<scripts::UserScriptsCell>(scripts::UserScriptsStore{});
    auto variables = std::make_shared<variables::UserVariablesCell>(variables::UserVariables{});
    state = server::create_server_state(kToken, brightness, 0, std::move(store), scripts, variables,
                                        dir / "variables.json", dir / "action-logs.jsonl");
  }
};

// A server on a free loopback port over a StateFixture.
class LanServerTest : public ::testing::Test {
 protected:
  // Call this before state(), brightness(), port() or connect(), which dereference what it sets. A
  // failed ASSERT_TRUE leaves only this function, not the test, and server_ is then still null.
  void start(grid::GridLayoutStore store = store_with({}),
             std::optional<std::filesystem::path> web = std::nullopt,
             std::optional<std::filesystem::path> media = std::nullopt) {
    fixture_ = std::make_unique<StateFixture>(std::move(store));
    auto started = server::LanServer::start(fixture_->state, std::move(web), std::move(media));
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(started).value();
  }
  void TearDown() override {
    // Null when a test never started a server or the start failed.
    if (server_) server_->stop();
  }

  server::ServerState& state() { return *fixture_->state; }
  FakeBrightness& brightness() { return *fixture_->brightness; }
  std::uint16_t port() const { return server_->port(); }

  std::unique_ptr<WsClient> connect() {
    // The failed expectation does not end the test, so callers must be ready for a null client.
    auto client = WsClient::connect(port());
    EXPECT_TRUE(client) << "no WebSocket connection";
    return client;
  }
  // Connected, authenticated and greeted.
  std::unique_ptr<WsClient> authed(bool expect_brightness = true) {
    auto client = connect();
    if (client) {
      // A client that failed to authenticate is still returned; only the recorded failure tells it
      // apart.
      EXPECT_TRUE(client->authenticate(kToken, expect_brightness)) << "authentication failed";
    }
    return client;
  }
  std::size_t client_count() { return state().runtime->websocket_client_count.load(); }

  std::unique_ptr<StateFixture> fixture_;
  // Declared after fixture_, so the server is destroyed before the fixture's state and folder.
  std::unique_ptr<server::LanServer> server_;
};

// Records every text; can be told to fail.
class RecordingSink : public server::ws::MessageSink {
 public:
  boost::asio::awaitable<bool> send_text(std::string text) override {
    // Recorded before the result is given, so texts also holds those sent while ok is false. There
    // is no lock here, so read it once the coroutine has finished.
    texts.push_back(std::move(text));
    co_return ok;
  }
  std::vector<std::string> texts;
  bool ok = true;
};

// Runs a coroutine to completion on a private io_context.
template <class T>
T run_coro(boost::asio::awaitable<T> coro) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(coro), boost::asio::use_future);
  // Runs the coroutine on the calling thread and returns when no work is left. It must come before
  // get(), which would otherwise wait forever, as no other thread drives this context.
  io.run();
  return future.get();
}
inline void run_coro(boost::asio::awaitable<void> coro) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(coro), boost::asio::use_future);
  io.run();
  // There is no value to fetch, but get() rethrows an exception that escaped the coroutine, so the
  // test sees it.
  future.get();
}

}  // namespace tolvex::testing
