// What a client message means, apart from the socket: the authentication check of the first
// message, the throttle of repeated failures per peer, and the dispatch of later messages to their
// handlers, which send their replies through a MessageSink.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "server/ws/messages.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::server::ws {

enum class AuthOutcome : std::uint8_t { Accepted, InvalidPayload, InvalidToken };

// Reads the first text as a WsClientAuth; type "auth" and the token (compared in constant time)
// are needed.
AuthOutcome check_auth(std::string_view text, std::string_view token);

// Failed authentications per peer IPv4 address: after kFreeFailures within kWindow, every further
// refusal waits 1 s, doubling up to 8 s. A success forgets the address.
class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kFreeFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::chrono::milliseconds kFirstDelay{1000};
  static constexpr std::chrono::milliseconds kMaxDelay{8000};
  static constexpr std::size_t kMaxPeers = 4096;

  // Records a refused token and returns how long to wait before answering.
  std::chrono::milliseconds record_failure(std::uint32_t peer, Clock::time_point now = Clock::now());
  void record_success(std::uint32_t peer);

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::vector<Clock::time_point>> failures_;
};

// Handles one authenticated client message by its type; unknown types are ignored.
boost::asio::awaitable<void> handle_ws_client_message(std::shared_ptr<ServerState> state,
                                                      WsClientMessage message, MessageSink& ws);

// A text frame after authentication: "Invalid message payload" when it is not a WsClientMessage,
// otherwise handle_ws_client_message.
boost::asio::awaitable<void> handle_client_text(std::shared_ptr<ServerState> state, std::string_view text,
                                                MessageSink& ws);

// The greeting after authentication: "grid/layout", then "brightness/state" when the level can be
// read. False when a send failed.
boost::asio::awaitable<bool> send_greeting(ServerState& state, MessageSink& ws);

}  // namespace tolvex::server::ws
