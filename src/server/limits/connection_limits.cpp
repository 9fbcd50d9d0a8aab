// The HTTP side's places, sized from the connections' descriptors.
#include "server/limits/connection_limits.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace tolvex::server {

namespace {

// A quarter: a socket and the file it sends each, and half of the descriptors stay for the
// WebSocket connections.
constexpr std::uint64_t kHttpShare = 4;
constexpr std::uint64_t kMinConnections = 16;
constexpr std::uint64_t kMaxConnections = 4096;
// At least the six connections a browser opens to one host, so a page never takes its own places.
constexpr std::uint64_t kMinPerAddress = 6;
constexpr std::uint64_t kMaxPerAddress = 64;

}  // namespace

FairPlaces::Limits connection_limits(std::uint64_t descriptors) {
  const std::uint64_t total = std::clamp(descriptors / kHttpShare, kMinConnections, kMaxConnections);
  const std::uint64_t per_address = std::clamp(total / 8, kMinPerAddress, kMaxPerAddress);
  return {static_cast<std::size_t>(total), static_cast<std::size_t>(per_address), true};
}

std::uint64_t open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  return limit.rlim_cur;
}

}  // namespace tolvex::server
