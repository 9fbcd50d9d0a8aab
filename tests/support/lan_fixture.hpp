// The LAN server tests' fixtures: a running server on a free loopback port over a StateFixture, a
// recording sink for the message functions, and a way to run a coroutine to its end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "server/http/server.hpp"
#include "server/state/state.hpp"
#include "server/wire/messages.hpp"
#include "support/state_fixture.hpp"
#include "support/ws_client.hpp"

namespace tolvex::testing {

// A server on a free loopback port over a StateFixture.
class LanServerTest : public ::testing::Test {
 protected:
  void start(grid::GridLayoutStore store = store_with({}),
             std::optional<std::filesystem::path> web = std::nullopt,
             std::optional<std::filesystem::path> media = std::nullopt) {
    fixture_ = std::make_unique<StateFixture>(std::move(store));
    auto started = server::LanServer::start(fixture_->state, std::move(web), std::move(media), threads_,
                                            throttle_timing_);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(started).value();
  }
  void TearDown() override {
    if (server_) server_->stop();
  }

  server::ServerState& state() { return *fixture_->state; }
  FakeBrightness& brightness() { return *fixture_->brightness; }
  std::uint16_t port() const { return server_->port(); }

  std::unique_ptr<WsClient> connect() {
    auto client = WsClient::connect(port());
    EXPECT_TRUE(client) << "no WebSocket connection";
    return client;
  }
  // Connected, authenticated and greeted.
  std::unique_ptr<WsClient> authed(bool expect_brightness = true) {
    auto client = connect();
    if (client) {
      EXPECT_TRUE(client->authenticate(kToken, expect_brightness)) << "authentication failed";
    }
    return client;
  }
  std::size_t client_count() { return state().runtime().websocket_client_count.load(); }
  server::AuthCounts auth_counts() const { return server_->auth_counts(); }

  // The worker threads and the throttle's times for the next start().
  unsigned threads_ = server::LanServer::kDefaultThreads;
  server::ws::ThrottleTiming throttle_timing_;
  std::unique_ptr<StateFixture> fixture_;
  std::unique_ptr<server::LanServer> server_;
};

// Records every text; can be told to fail.
class RecordingSink : public server::wire::MessageSink {
 public:
  boost::asio::awaitable<bool> send_text(std::string text) override {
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
  io.run();
  return future.get();
}
inline void run_coro(boost::asio::awaitable<void> coro) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(coro), boost::asio::use_future);
  io.run();
  future.get();
}

}  // namespace tolvex::testing
