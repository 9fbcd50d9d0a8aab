// The counts of connections waiting for authentication.
#include "server/ws/auth_waiting.hpp"

#include <utility>

namespace tolvex::server::ws {

// Counts the held places in total and per address under one mutex; enter raises both counts, and
// releasing the Place lowers them again.
AuthWaiting::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), peer_(other.peer_) {}

// Clears the owner before leaving, so a repeated release does not lower the counts twice.
void AuthWaiting::Place::release() {
  if (owner_) std::exchange(owner_, nullptr)->leave(peer_);
}

std::optional<AuthWaiting::Place> AuthWaiting::enter(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  if (total_ >= kMaxTotal) return std::nullopt;
  std::size_t& mine = per_peer_[peer];
  if (mine >= kMaxPerPeer) return std::nullopt;
  ++mine;
  ++total_;
  return Place(this, peer);
}

void AuthWaiting::leave(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  --total_;
  auto it = per_peer_.find(peer);
  if (--it->second == 0) per_peer_.erase(it);
}

std::size_t AuthWaiting::total() {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace tolvex::server::ws
