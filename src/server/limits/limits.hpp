// The LAN server's limits of connections, shared fairly among peer addresses: FairPlaces (places
// with a per-peer share, displacement of the largest holder's oldest, a grace for new places and
// holds for newcomers), the HTTP side's places (connection_limits.hpp), the WebSocket
// connections waiting for authentication (auth_waiting.hpp), and the line that keeps connections'
// descriptors apart from the program's own (descriptors.hpp).
#pragma once

#include "server/limits/auth_waiting.hpp"
#include "server/limits/connection_limits.hpp"
#include "server/limits/descriptors.hpp"
#include "server/limits/fair_places.hpp"
