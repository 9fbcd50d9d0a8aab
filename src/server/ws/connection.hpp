// The WebSocket connection behind "/ws": upgrade, authentication, greeting and the serving loop.
// Private to the server: only the HTTP server and the connection include it (Beast types).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/limits/auth_waiting.hpp"
#include "server/ws/auth_throttle.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::server::ws {

// What the connections of one server share besides the server state.
struct WsShared {
  WsShared(std::shared_ptr<ServerState> server_state, ThrottleTiming throttle_timing)
      : state(std::move(server_state)),
        throttle(throttle_timing),
        waiting(throttle_timing.waiting_grace),
        idle_timeout(throttle_timing.idle_timeout) {}

  std::shared_ptr<ServerState> state;
  AuthThrottle throttle;
  AuthWaiting waiting;
  // A logged-in connection that answers nothing, its pings included, for this long is closed.
  std::chrono::milliseconds idle_timeout;
};

// Handles GET "/ws" whose request has been read: refuses it (503) when no place among the
// connections waiting for authentication is free or comes free within a few seconds, in all or for
// `peer_ipv4`; otherwise upgrades it and serves the connection to its end. Either runs as a task of its own
// on the socket's executor, so the HTTP session that read the request may end at once and free what it held.
void ws_upgrade(boost::asio::ip::tcp::socket socket,
                boost::beast::http::request<boost::beast::http::string_body> request,
                std::shared_ptr<WsShared> shared, std::uint32_t peer_ipv4);

}  // namespace tolvex::server::ws
