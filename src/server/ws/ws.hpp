// The WebSocket side of the LAN server, over the wire format (server/wire): the dispatch gives
// each client message its meaning without a socket (ws/dispatch.hpp); the throttle of
// authentications per address (ws/auth_throttle.hpp) stands alone, beside the limits of connections
// waiting for authentication (server/limits); the connection only frames, authenticates and
// forwards (ws/connection.hpp, private to the HTTP server: it brings in Beast), in phases it
// declares, and sends everything through one queue with one write in flight.
#pragma once

#include "server/ws/auth_throttle.hpp"
#include "server/ws/dispatch.hpp"
