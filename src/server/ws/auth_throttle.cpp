// The throttle of authentications: per address, the latest failures, the delay's doublings and the
// line of attempts waiting for their check.
#include "server/ws/auth_throttle.hpp"

#include <algorithm>
#include <utility>

namespace tolvex::server::ws {

namespace {

// Enough doublings for any delay; keeps the shift defined.
constexpr unsigned kMaxDoublings = 20;

}  // namespace

// Keeps a line of waiting attempts per address under one mutex and spaces their checks by the
// address's recent failures. An attempt joins with enter, asks wait_before_check until the answer
// is zero, then hands its verdict to record; one dropped earlier leaves through its destructor.
// Both exits go through leave_locked, which yields the next attempt's callback, and that runs only
// after the mutex is released, since it may call back into the throttle.
AuthThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), peer_(other.peer_), id_(other.id_) {}

AuthThrottle::Attempt& AuthThrottle::Attempt::operator=(Attempt&& other) noexcept {
  if (this != &other) {
    // The place held so far is given up first, which may run the next waiter's callback right
    // here.
    if (throttle_) throttle_->leave(peer_, id_);
    throttle_ = std::exchange(other.throttle_, nullptr);
    peer_ = other.peer_;
    id_ = other.id_;
  }
  return *this;
}

AuthThrottle::Attempt::~Attempt() {
  if (throttle_) throttle_->leave(peer_, id_);
}

// The front is the oldest of the last five failures: with failures at 0, 10, 20, 30 and 40 s and a
// 60 s window, the address is throttled until 60 s.
bool AuthThrottle::throttled(const Peer& peer, Clock::time_point now) const {
  return peer.failures.size() >= kFreeFailures && peer.failures.front() + timing_.window > now;
}

bool AuthThrottle::forgettable(const Peer& peer, Clock::time_point now) const {
  return peer.line.empty() && (peer.failures.empty() || peer.failures.back() + timing_.window <= now);
}

// The caller holds the mutex.
void AuthThrottle::forget_idle(Clock::time_point now) {
  std::erase_if(peers_, [&](const auto& entry) { return forgettable(entry.second, now); });
}

std::optional<AuthThrottle::Attempt> AuthThrottle::enter(std::uint32_t peer, std::function<void()> turn,
                                                         Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Addresses whose failures have all expired are forgotten once a window, so the table shrinks
  // back when an attack stops.
  if (now - last_sweep_ >= timing_.window) {
    forget_idle(now);
    last_sweep_ = now;
  }
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    if (peers_.size() >= kMaxPeers) forget_idle(now);
    if (peers_.size() >= kMaxPeers) {
      // Still full of recent failures: those without waiting attempts start over, so the table
      // stays bounded (only connections still waiting keep an address in it).
      std::erase_if(peers_, [](const auto& entry) { return entry.second.line.empty(); });
    }
    it = peers_.try_emplace(peer).first;
  }
  Peer& entry = it->second;
  // A newly created entry has an empty line, so a refusal here never leaves an unused entry
  // behind.
  if (entry.line.size() >= kMaxWaiting) return std::nullopt;
  const std::uint64_t id = next_id_++;
  // Joining an empty line calls no turn, so the caller must ask wait_before_check itself after
  // entering.
  entry.line.push_back({id, std::move(turn)});
  return Attempt(this, peer, id);
}

std::optional<AuthThrottle::Clock::duration> AuthThrottle::wait_before_check(const Attempt& attempt,
                                                                             Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(attempt.peer_);
  if (it == peers_.end() || it->second.line.empty() || it->second.line.front().id != attempt.id_)
    return std::nullopt;
  const Peer& entry = it->second;
  if (!throttled(entry, now)) return Clock::duration::zero();
  const unsigned doublings = std::min(entry.answered_while_throttled, kMaxDoublings);
  // With the default times the delays run 1, 2, 4, then 8 s, where the cap holds.
  const auto delay =
      std::min<std::chrono::milliseconds>(timing_.max_delay, timing_.first_delay * (1LL << doublings));
  const Clock::time_point ready = entry.failures.back() + delay;
  return ready > now ? ready - now : Clock::duration::zero();
}

void AuthThrottle::record(Attempt attempt, bool accepted, Clock::time_point now) {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(attempt.peer_);
    if (it != peers_.end()) {
      Peer& entry = it->second;
      if (accepted) {
        entry.failures.clear();
        entry.answered_while_throttled = 0;
      } else {
        // Judged before this failure is added: the fifth failure leaves the count at 0 (1 s
        // delay), the sixth makes it 1 (2 s).
        entry.answered_while_throttled = throttled(entry, now) ? entry.answered_while_throttled + 1 : 0;
        entry.failures.push_back(now);
        if (entry.failures.size() > kFreeFailures) entry.failures.pop_front();
      }
    }
    // Leaves only after the failures are updated, so the next attempt's delay counts from this
    // verdict and a cleared address can be forgotten at once.
    next = leave_locked(attempt.peer_, attempt.id_, now);
    // The place is already gone, so the attempt's destructor must not leave again.
    attempt.throttle_ = nullptr;
  }
  if (next) next();
}

std::function<void()> AuthThrottle::leave_locked(std::uint32_t peer, std::uint64_t id,
                                                 Clock::time_point now) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return {};
  auto& line = it->second.line;
  auto waiter = std::find_if(line.begin(), line.end(), [&](const Waiter& w) { return w.id == id; });
  if (waiter == line.end()) return {};
  const bool was_first = waiter == line.begin();
  line.erase(waiter);
  if (was_first && !line.empty()) return line.front().turn;
  // Reached with others still in line when a later waiter left; forgettable then keeps the entry.
  if (forgettable(it->second, now)) peers_.erase(it);
  return {};
}

void AuthThrottle::leave(std::uint32_t peer, std::uint64_t id) {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    next = leave_locked(peer, id, Clock::now());
  }
  if (next) next();
}

AuthThrottle::Counts AuthThrottle::counts() {
  std::lock_guard lock(mutex_);
  Counts counts;
  counts.peers = peers_.size();
  for (const auto& [peer, entry] : peers_) counts.waiting += entry.line.size();
  return counts;
}

}  // namespace tolvex::server::ws
