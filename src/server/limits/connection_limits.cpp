// The HTTP side's places, sized from the open-file limit.
#include "server/limits/connection_limits.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace tolvex::server {

namespace {

// Files kept for everything but HTTP connections: stores, the action log, the event loops, the
// connections waiting for authentication and the authenticated panels.
constexpr std::uint64_t kReservedFiles = 256;
constexpr std::uint64_t kMinConnections = 16;
constexpr std::uint64_t kMaxConnections = 4096;
constexpr std::uint64_t kMinPerAddress = 4;
constexpr std::uint64_t kMaxPerAddress = 64;

}  // namespace

FairPlaces::Limits connection_limits(std::uint64_t open_files) {
  // Half of what is left: a connection that sends a file holds that file's descriptor too.
  const std::uint64_t spare = open_files > kReservedFiles ? open_files - kReservedFiles : 0;
  const std::uint64_t total = std::clamp(spare / 2, kMinConnections, kMaxConnections);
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
