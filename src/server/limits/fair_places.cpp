// Places shared fairly among peers.
#include "server/limits/fair_places.hpp"

#include <utility>

namespace tolvex::server {

// Grants places to peers up to a total and a per-peer limit, and keeps a line of holds for
// newcomers that must wait. A waiter asks retry_at when to try, is told through its wake that the
// line moved, and calls enter with its hold to make the attempt. Place and Hold point back to
// their FairPlaces by id, so it must outlive them, and one that was taken or displaced is simply
// no longer found. The _locked functions expect mutex_ held; callbacks are gathered under it and
// run after it is released, so they may call back in.
FairPlaces::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), peer_(other.peer_), id_(other.id_) {}

void FairPlaces::Place::release() {
  // Clearing owner_ first makes a second release do nothing.
  FairPlaces* owner = std::exchange(owner_, nullptr);
  if (!owner) return;
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(owner->mutex_);
    auto peer = owner->peers_.find(peer_);
    if (peer == owner->peers_.end()) return;
    auto entry = peer->second.find(id_);
    // Not found: a newcomer took it, and it stopped counting then.
    if (entry == peer->second.end()) return;
    owner->erase_locked(peer_, entry);
    wakes = owner->wakes_locked();
  }
  for (const auto& wake : wakes) wake();
}

// False tells the caller that its place is already gone, so it must not carry on as if it still
// held one. The entry's start time stays as it was: turning eviction back on gives no new grace.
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

FairPlaces::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

// After a successful enter the id has already left the line, so this then changes nothing and
// wakes nobody.
FairPlaces::Hold::~Hold() {
  if (owner_) owner_->leave_hold(id_);
}

std::optional<FairPlaces::Place> FairPlaces::enter(std::uint32_t peer, Evict evict, Clock::time_point now) {
  return enter_as(peer, kNewcomer, std::move(evict), now);
}

// The lock is dropped between this lookup and enter_as, so the hold may be displaced in between;
// need_locked looks for it again and refuses in that case.
std::optional<FairPlaces::Place> FairPlaces::enter(Hold& hold, Evict evict, Clock::time_point now) {
  std::uint32_t peer = 0;
  {
    std::lock_guard lock(mutex_);
    auto holder = holds_.find(hold.id_);
    if (holder == holds_.end()) return std::nullopt;
    peer = holder->second.peer;
  }
  return enter_as(peer, hold.id_, std::move(evict), now);
}

std::optional<FairPlaces::Place> FairPlaces::enter_as(std::uint32_t peer, std::uint64_t turn, Evict evict,
                                                      Clock::time_point now) {
  std::optional<Evict> taken;
  std::vector<std::function<void()>> wakes;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    std::optional<std::size_t> need = need_locked(peer, turn);
    if (!need) return std::nullopt;
    // Whatever place there is to be had goes to the line first.
    if (hold_ahead_locked(*need, turn)) return std::nullopt;
    const std::size_t held = held_locked(peer);
    // A peer at its own limit never takes from another peer: it replaces its own oldest place or
    // is refused, even while the total has room.
    if (held >= limits_.per_peer) {
      if (limits_.renew_own) taken = take_oldest_locked(peer, now);
      if (!taken) return std::nullopt;
    } else if (total_ >= limits_.total) {
      std::optional<std::uint32_t> victim = largest_locked(held, now);
      if (victim) taken = take_oldest_locked(*victim, now);
      if (!taken) return std::nullopt;
    }
    id = next_id_++;
    // Added after the eviction, which lowered total_ by one, so a full house stays at exactly
    // limits_.total. New places start out evictable.
    peers_[peer].emplace(id, Entry{true, now, std::move(evict)});
    ++total_;
    // The line moved: the next hold may now be first.
    if (turn != kNewcomer) {
      leave_line_locked(turn);
      wakes = wakes_locked();
    }
  }
  // The outer check asks whether a place was taken, the inner one whether its holder gave a
  // callback. The place already counts for the newcomer when the old holder hears of it.
  if (taken && *taken) (*taken)();
  for (const auto& wake : wakes) wake();
  return Place(this, peer, id);
}

std::optional<FairPlaces::Hold> FairPlaces::hold(std::uint32_t peer, std::function<void()> wake,
                                                 Clock::time_point now) {
  std::optional<std::function<void()>> displaced;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    const std::size_t held = held_locked(peer);
    // What the new hold would need: the peer's places and the holds it has in the line already.
    const std::size_t need = *need_locked(peer, kNewcomer);
    // Places and holds together stay within per_peer: with a limit of 8, a peer with 5 places and
    // 3 holds needs 8 and gets no further hold. Without a next chance there is nothing to wait
    // for.
    if (need >= limits_.per_peer || !next_chance_locked(peer, held, now)) return std::nullopt;
    if (holds_.size() >= limits_.total) {
      // The last hold in the line's order: of those that need the most, the newest.
      std::optional<std::pair<std::uint64_t, std::size_t>> last;
      // The needs come in order of turn, so >= leaves the newest among equals. If the largest need
      // is 3, a newcomer needing 3 is refused and one needing 2 displaces that hold.
      for (const auto& [turn, its_need] : needs_locked())
        if (!last || its_need >= last->second) last = std::pair(turn, its_need);
      if (!last || last->second <= need) return std::nullopt;
      displaced = leave_line_locked(last->first);
    }
    id = next_id_++;
    holds_.emplace(id, Holder{peer, std::move(wake)});
    ++holds_by_peer_[peer];
  }
  // The displaced hold's wake lets its owner find out that it is out. The others need no wake,
  // since the last in line stood ahead of nobody.
  if (displaced && *displaced) (*displaced)();
  return Hold(this, id);
}

// Nothing means there is no time to wait for: another hold is ahead, or no place could be taken,
// and the caller depends on its wake.
std::optional<FairPlaces::Clock::time_point> FairPlaces::retry_at(const Hold& hold, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto holder = holds_.find(hold.id_);
  // Out of the line: the next try tells it so at once.
  if (holder == holds_.end()) return now;
  if (hold_ahead_locked(*need_locked(holder->second.peer, hold.id_), hold.id_)) return std::nullopt;
  return next_chance_locked(holder->second.peer, held_locked(holder->second.peer), now);
}

bool FairPlaces::in_line(const Hold& hold) {
  std::lock_guard lock(mutex_);
  return holds_.contains(hold.id_);
}

std::size_t FairPlaces::held_locked(std::uint32_t peer) const {
  auto mine = peers_.find(peer);
  return mine == peers_.end() ? 0 : mine->second.size();
}

// A peer with 2 places and holds 5 and 9 yields needs 2 and 3, so its second hold queues behind
// the first hold of a peer with fewer places.
std::vector<std::pair<std::uint64_t, std::size_t>> FairPlaces::needs_locked() const {
  std::vector<std::pair<std::uint64_t, std::size_t>> needs;
  needs.reserve(holds_.size());
  std::unordered_map<std::uint32_t, std::size_t> ahead;  // holds of the peer met so far
  for (const auto& [turn, holder] : holds_)
    needs.emplace_back(turn, held_locked(holder.peer) + ahead[holder.peer]++);
  return needs;
}

// Counts the peer's places plus its holds with an earlier turn. For a newcomer that means all its
// holds, so a fresh attempt cannot overtake the peer's own waiting ones.
std::optional<std::size_t> FairPlaces::need_locked(std::uint32_t peer, std::uint64_t turn) const {
  if (turn != kNewcomer && !holds_.contains(turn)) return std::nullopt;
  std::size_t need = held_locked(peer);
  for (auto it = holds_.begin(); it != holds_.end() && it->first < turn; ++it)
    need += it->second.peer == peer ? 1 : 0;
  return need;
}

// Smaller need goes first, then the earlier turn: need 1 at turn 9 beats need 2 at turn 4, but not
// need 1 at turn 4.
bool FairPlaces::hold_ahead_locked(std::size_t need, std::uint64_t turn) const {
  for (const auto& [other, its_need] : needs_locked())
    if (other != turn && (its_need < need || (its_need == need && other < turn))) return true;
  return false;
}

std::optional<FairPlaces::Clock::time_point> FairPlaces::next_chance_locked(std::uint32_t peer,
                                                                            std::size_t held,
                                                                            Clock::time_point now) {
  if (total_ < limits_.total) return now;
  if (held >= limits_.per_peer) return std::nullopt;
  // The earliest end of a grace among the places this newcomer could take.
  std::optional<Clock::time_point> earliest;
  for (auto& [holder, entries] : peers_) {
    if (holder == peer || entries.size() <= held) continue;
    // Without a time the grace is ignored, which finds the place whose grace ends first. With a
    // grace of 2 s, a place entered at 10 s can be taken from 12 s.
    std::optional<Entries::iterator> oldest = oldest_locked(entries, std::nullopt);
    if (!oldest) continue;
    const Clock::time_point free_at = (*oldest)->second.since + limits_.grace;
    if (!earliest || free_at < *earliest) earliest = free_at;
  }
  if (earliest && *earliest < now) return now;
  return earliest;
}

std::optional<FairPlaces::Entries::iterator> FairPlaces::oldest_locked(Entries& entries,
                                                                       std::optional<Clock::time_point> now) {
  for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
    if (!entry->second.evictable) continue;
    // Ids grow with time, so once one is in its grace every later one is too.
    if (now && entry->second.since + limits_.grace > *now) return std::nullopt;
    return entry;
  }
  return std::nullopt;
}

std::optional<FairPlaces::Evict> FairPlaces::take_oldest_locked(std::uint32_t peer, Clock::time_point now) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return std::nullopt;
  std::optional<Entries::iterator> entry = oldest_locked(it->second, now);
  if (!entry) return std::nullopt;
  // Moved out before the erase destroys the entry. The old Place keeps its id, and its later
  // release finds nothing to give back.
  Evict evict = std::move((*entry)->second.evict);
  erase_locked(peer, *entry);
  return evict;
}

// Only a peer with more than `held` places qualifies, which also rules out the newcomer itself.
// Peers whose evictable places are all in their grace are passed over, so a smaller holder may be
// chosen. On a tie the older place loses: with 3 places each and oldest ids 10 and 7, the peer
// with 7 is picked.
std::optional<std::uint32_t> FairPlaces::largest_locked(std::size_t held, Clock::time_point now) {
  std::optional<std::uint32_t> victim;
  std::size_t victim_held = held;
  std::uint64_t victim_oldest = 0;
  for (auto& [peer, entries] : peers_) {
    if (entries.size() < victim_held || (entries.size() == victim_held && !victim)) continue;
    std::optional<Entries::iterator> oldest = oldest_locked(entries, now);
    if (!oldest) continue;
    const std::uint64_t oldest_id = (*oldest)->first;
    if (victim && entries.size() == victim_held && oldest_id > victim_oldest) continue;
    victim = peer;
    victim_held = entries.size();
    victim_oldest = oldest_id;
  }
  return victim;
}

void FairPlaces::erase_locked(std::uint32_t peer, Entries::iterator entry) {
  auto it = peers_.find(peer);
  it->second.erase(entry);
  --total_;
  // Dropping empty peers keeps the map as small as the set of addresses holding places. The
  // caller's iterator is invalid from here on.
  if (it->second.empty()) peers_.erase(it);
}

// Keeps holds_ and holds_by_peer_ in step. An empty result means the turn had already left, which
// leave_hold uses to skip the wakes.
std::optional<std::function<void()>> FairPlaces::leave_line_locked(std::uint64_t turn) {
  auto holder = holds_.find(turn);
  if (holder == holds_.end()) return std::nullopt;
  auto holding = holds_by_peer_.find(holder->second.peer);
  if (holding != holds_by_peer_.end() && --holding->second == 0) holds_by_peer_.erase(holding);
  std::function<void()> wake = std::move(holder->second.wake);
  holds_.erase(holder);
  return wake;
}

// Copies every wake, not just the first in line's; each waiter works out its turn through
// retry_at. A hold may leave before its copy runs, so a wake can come late.
std::vector<std::function<void()>> FairPlaces::wakes_locked() const {
  std::vector<std::function<void()>> wakes;
  wakes.reserve(holds_.size());
  for (const auto& [id, holder] : holds_) wakes.push_back(holder.wake);
  return wakes;
}

void FairPlaces::leave_hold(std::uint64_t turn) {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    // Still in the line: those behind it may be first now.
    if (leave_line_locked(turn)) wakes = wakes_locked();
  }
  for (const auto& wake : wakes) wake();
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

std::size_t FairPlaces::holding() {
  std::lock_guard lock(mutex_);
  return holds_.size();
}

}  // namespace tolvex::server
