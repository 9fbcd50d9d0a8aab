// The failure throttle of authentications.
#include "server/ws/auth_throttle.hpp"

#include <algorithm>

namespace tolvex::server::ws {

std::chrono::milliseconds AuthThrottle::record_failure(std::uint32_t peer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (failures_.size() >= kMaxPeers && !failures_.contains(peer)) {
    // Forget peers whose failures are all outside the window; if that frees nothing, start over.
    std::erase_if(failures_, [&](const auto& entry) { return entry.second.back() + kWindow <= now; });
    if (failures_.size() >= kMaxPeers) failures_.clear();
  }
  auto& times = failures_[peer];
  std::erase_if(times, [&](Clock::time_point t) { return t + kWindow <= now; });
  std::size_t earlier = times.size();
  times.push_back(now);
  if (earlier < kFreeFailures) return std::chrono::milliseconds(0);
  std::size_t doublings = std::min<std::size_t>(earlier - kFreeFailures, 3);
  return std::min(kMaxDelay, kFirstDelay * (1 << doublings));
}

void AuthThrottle::record_success(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  failures_.erase(peer);
}

}  // namespace tolvex::server::ws
