// The WebSocket connection behind "/ws": upgrade, authentication, greeting and the serving loop.
// Private to the server: only the HTTP server and the connection include it (Beast types).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/ws/auth_throttle.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::server::ws {

// What the connections of one server share besides the server state.
struct WsShared {
  std::shared_ptr<ServerState> state;
  AuthThrottle throttle;
  std::atomic<int> awaiting_auth{0};
};

inline constexpr int kMaxAwaitingAuth = 64;

// Handles GET "/ws" whose request has been read: refuses when too many connections are still
// authenticating, otherwise upgrades and runs the connection (handle_socket) to its end.
boost::asio::awaitable<void> ws_upgrade(boost::beast::tcp_stream stream,
                                        boost::beast::http::request<boost::beast::http::string_body> request,
                                        std::shared_ptr<WsShared> shared, std::uint32_t peer_ipv4);

}  // namespace tolvex::server::ws
