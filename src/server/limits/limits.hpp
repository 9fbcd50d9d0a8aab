// The LAN server's limits of connections, shared fairly among peer addresses: FairPlaces (places
// with a per-peer share, displacement of the largest holder's oldest, a grace for new places and
// holds for newcomers), the HTTP side's places (connection_limits.hpp), the WebSocket
// connections waiting for authentication (auth_waiting.hpp), the line that keeps connections'
// descriptors apart from the program's own (descriptors.hpp), and the kernel's counts of a
// connection's bytes on their way (send_progress.hpp).
#pragma once

#include "server/limits/auth_waiting.hpp"
#include "server/limits/connection_limits.hpp"
#include "server/limits/descriptors.hpp"
#include "server/limits/fair_places.hpp"
#include "server/limits/send_progress.hpp"
