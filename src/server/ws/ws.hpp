// The WebSocket side of the LAN server, over the wire format (server/wire): the dispatch gives
// each client message its meaning without a socket (ws/dispatch.hpp); the throttle of
// authentications per address (ws/auth_throttle.hpp) and the limits of connections waiting for
// authentication (ws/auth_waiting.hpp) stand alone; the connection only frames, authenticates and
// forwards (ws/connection.hpp, private to the HTTP server: it brings in Beast).
#pragma once

#include "server/ws/auth_throttle.hpp"
#include "server/ws/auth_waiting.hpp"
#include "server/ws/dispatch.hpp"
