// The HTTP side's places: every accepted connection holds one until it ends or is handed to the
// WebSocket side, in all at most a quarter of the connections' descriptors (descriptors.hpp; an
// HTTP connection may hold a file it sends too, so they take half at most, and the WebSocket
// connections have the rest), and from 6 (the connections a browser opens to one host) to a few
// dozen per address. When they are taken, the newcomer takes the place of the oldest connection
// that is still reading its request (or idle between requests), from its own address when that
// one holds its share, else from the address holding the most, by the rule of FairPlaces; so idle
// or trickling sockets from a few addresses cannot starve the others. The connection that loses
// its place reads no more, but answers a request that had come whole.
#pragma once

#include <cstdint>

#include "server/limits/fair_places.hpp"

namespace tolvex::server {

// The limits when `descriptors` are the connections' (above the line).
FairPlaces::Limits connection_limits(std::uint64_t descriptors);

// The soft open-file limit of this process now.
std::uint64_t open_file_limit();

}  // namespace tolvex::server
