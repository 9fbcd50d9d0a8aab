// The HTTP side's places: every accepted connection holds one until it ends or is handed to the
// WebSocket side, in all at most a number well below the open-file limit (leaving files for the
// stores, the log, media being sent and the connections waiting for authentication), and at
// most a few dozen per address. When they are taken, the newcomer takes the place of the oldest
// connection that is still reading its request (or idle between requests), from its own address
// when that one holds its share, else from the address holding the most, by the rule of
// FairPlaces; so idle or trickling sockets from a few addresses cannot starve the others.
#pragma once

#include <cstdint>

#include "server/limits/fair_places.hpp"

namespace tolvex::server {

// The limits for a process that may open `open_files` files.
FairPlaces::Limits connection_limits(std::uint64_t open_files);

// The soft open-file limit of this process now.
std::uint64_t open_file_limit();

}  // namespace tolvex::server
