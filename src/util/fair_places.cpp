// Places shared fairly among peers.
#include "util/fair_places.hpp"

#include <utility>

namespace tolvex {

// Keeps the held places of each peer and their running total behind one mutex. enter adds an
// entry, first taking another out when a limit is reached, and returns a Place that carries the
// peer and id; release and set_evictable look the entry up again by these. A place that a newcomer
// took is no longer found, so its later release changes nothing. The functions ending in _locked
// expect the caller to hold the mutex.
FairPlaces::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), peer_(other.peer_), id_(other.id_) {}

void FairPlaces::Place::release() {
  FairPlaces* owner = std::exchange(owner_, nullptr);
  if (!owner) return;
  std::lock_guard lock(owner->mutex_);
  auto peer = owner->peers_.find(peer_);
  if (peer == owner->peers_.end()) return;
  auto entry = peer->second.find(id_);
  // Not found: a newcomer took it, and it stopped counting then.
  if (entry != peer->second.end()) owner->erase_locked(peer_, entry);
}

bool FairPlaces::Place::set_evictable(bool evictable) {
  if (!owner_) return false;
  std::lock_guard lock(owner_->mutex_);
  auto peer = owner_->peers_.find(peer_);
  if (peer == owner_->peers_.end()) return false;
  auto entry = peer->second.find(id_);
  if (entry == peer->second.end()) return false;
  entry->second.evictable = evictable;
  return true;
}

std::optional<FairPlaces::Place> FairPlaces::enter(std::uint32_t peer, Evict evict) {
  std::optional<Evict> taken;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    auto mine = peers_.find(peer);
    const std::size_t held = mine == peers_.end() ? 0 : mine->second.size();
    // The peer's own limit is tested first, so a peer at per_peer can renew only its own place,
    // even while others are free.
    if (held >= limits_.per_peer) {
      if (limits_.renew_own) taken = take_oldest_locked(peer);
      if (!taken) return std::nullopt;
    } else if (total_ >= limits_.total) {
      taken = take_from_largest_locked(held);
      if (!taken) return std::nullopt;
    }
    id = next_id_++;
    peers_[peer].emplace(id, Entry{true, std::move(evict)});
    ++total_;
  }
  // Called after the lock is dropped, so the callback may use this object again without a
  // deadlock. The second test skips an owner that gave no callback.
  if (taken && *taken) (*taken)();
  return Place(this, peer, id);
}

std::optional<FairPlaces::Evict> FairPlaces::take_oldest_locked(std::uint32_t peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return std::nullopt;
  for (auto entry = it->second.begin(); entry != it->second.end(); ++entry) {
    if (!entry->second.evictable) continue;
    Evict evict = std::move(entry->second.evict);
    erase_locked(peer, entry);
    return evict;
  }
  return std::nullopt;
}

std::optional<FairPlaces::Evict> FairPlaces::take_from_largest_locked(std::size_t held) {
  std::optional<std::uint32_t> victim;
  // Starting from the newcomer's count demands a strictly larger holder. With held = 2 and
  // evictable places at peers holding 2, 3 and 3, the first is passed over and the lower oldest id
  // decides between the others.
  std::size_t victim_held = held;
  std::uint64_t victim_oldest = 0;
  for (const auto& [peer, entries] : peers_) {
    if (entries.size() < victim_held || (entries.size() == victim_held && !victim)) continue;
    // The peer's oldest place that may be taken, if any.
    std::optional<std::uint64_t> oldest;
    for (const auto& [id, entry] : entries) {
      if (entry.evictable) {
        oldest = id;
        break;
      }
    }
    // A peer whose places are all busy is passed over, so a smaller holder may be chosen, if it
    // still exceeds `held`.
    if (!oldest) continue;
    if (victim && entries.size() == victim_held && *oldest > victim_oldest) continue;
    victim = peer;
    victim_held = entries.size();
    victim_oldest = *oldest;
  }
  if (!victim) return std::nullopt;
  return take_oldest_locked(*victim);
}

void FairPlaces::erase_locked(std::uint32_t peer, Entries::iterator entry) {
  auto it = peers_.find(peer);
  it->second.erase(entry);
  --total_;
  // A peer without places leaves the map, so the map does not grow with every peer ever seen.
  // Iterators into its entries are invalid afterwards.
  if (it->second.empty()) peers_.erase(it);
}

std::size_t FairPlaces::total() {
  std::lock_guard lock(mutex_);
  return total_;
}

std::size_t FairPlaces::held_by(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second.size();
}

}  // namespace tolvex
