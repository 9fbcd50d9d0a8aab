// The throttle of authentications per peer IPv4 address. After kFreeFailures failures within the
// window the address is throttled: its attempts are checked one at a time, in arrival order, and each
// one, right or wrong, only once the address's delay has passed since its last answer (the first
// delay, doubling up to the longest). So neither parallel connections nor the timing of an answer
// tell a guess sooner. At most kMaxWaiting attempts of an address wait; more are refused unchecked.
// A success resets the address.
//
// Thread-safe, and tied to no executor or thread: a waiting attempt is told that its turn came
// through the callback it gave, which the attempt itself brings back to its own executor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "server/limits/auth_waiting.hpp"

namespace tolvex::server::ws {

// The guard's times: the throttle's, the grace of a new waiting place (server/limits/auth_waiting.hpp)
// and the silence after which a connection that answers no ping is closed; tests shorten them.
struct ThrottleTiming {
  std::chrono::milliseconds window{60'000};
  std::chrono::milliseconds first_delay{1'000};
  std::chrono::milliseconds max_delay{8'000};
  std::chrono::milliseconds waiting_grace{AuthWaiting::kGrace};
  std::chrono::milliseconds idle_timeout{60'000};
};

class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Timing = ThrottleTiming;

  static constexpr std::size_t kFreeFailures = 5;
  static constexpr std::size_t kMaxWaiting = 8;
  // Addresses remembered at once; beyond it, idle ones are forgotten first.
  static constexpr std::size_t kMaxPeers = 4096;

  // An attempt's place in the line of its address. Dropping it without a verdict leaves the line
  // (a connection that went away), and the next attempt keeps the same turn. The throttle must
  // outlive it.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&& other) noexcept;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    ~Attempt();

   private:
    friend class AuthThrottle;
    Attempt(AuthThrottle* throttle, std::uint32_t peer, std::uint64_t id)
        : throttle_(throttle), peer_(peer), id_(id) {}
    AuthThrottle* throttle_;
    std::uint32_t peer_;
    std::uint64_t id_;
  };

  // What the counts say now (for the server's owner and the tests).
  struct Counts {
    std::size_t peers = 0;    // addresses remembered
    std::size_t waiting = 0;  // attempts in lines
  };

  explicit AuthThrottle(Timing timing = {}) : timing_(timing) {}
  AuthThrottle(const AuthThrottle&) = delete;
  AuthThrottle& operator=(const AuthThrottle&) = delete;

  // Joins the line of `peer`; none when kMaxWaiting attempts wait already (refuse it unchecked).
  // `turn` is called, on any thread and with no lock held, when the attempt becomes the first of
  // its line; it may be called more than once.
  std::optional<Attempt> enter(std::uint32_t peer, std::function<void()> turn,
                               Clock::time_point now = Clock::now());

  // How long the attempt must still wait before its check: none while others are ahead of it in
  // line, zero once its turn has come.
  std::optional<Clock::duration> wait_before_check(const Attempt& attempt,
                                                   Clock::time_point now = Clock::now());

  // The verdict of the attempt's check (made once its wait was zero); it leaves the line.
  void record(Attempt attempt, bool accepted, Clock::time_point now = Clock::now());

  Counts counts();

 private:
  struct Waiter {
    std::uint64_t id;
    std::function<void()> turn;
  };
  struct Peer {
    std::deque<Clock::time_point> failures;  // the latest ones, at most kFreeFailures
    unsigned answered_while_throttled = 0;   // the doublings of the delay
    std::deque<Waiter> line;
  };

  bool throttled(const Peer& peer, Clock::time_point now) const;
  bool forgettable(const Peer& peer, Clock::time_point now) const;
  void forget_idle(Clock::time_point now);
  // Removes the waiter; returns the callback of the new first one when the first one left.
  std::function<void()> leave_locked(std::uint32_t peer, std::uint64_t id, Clock::time_point now);
  void leave(std::uint32_t peer, std::uint64_t id);

  const Timing timing_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Peer> peers_;
  std::uint64_t next_id_ = 1;
  Clock::time_point last_sweep_{};
};

}  // namespace tolvex::server::ws
