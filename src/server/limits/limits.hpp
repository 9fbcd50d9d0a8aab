// The LAN server's limits of connections, shared fairly among peer addresses: FairPlaces (places
// with a per-peer share, displacement of the largest holder's oldest, a grace for new places and
// holds for newcomers), the HTTP side's places (connection_limits.hpp) and the WebSocket
// connections waiting for authentication (auth_waiting.hpp).
#pragma once

#include "server/limits/auth_waiting.hpp"
#include "server/limits/connection_limits.hpp"
#include "server/limits/fair_places.hpp"
