// Places shared fairly among peers (IPv4 addresses): at most `total` at once and at most
// `per_peer` of them held by one peer. When every place is taken, a newcomer from a peer that holds
// fewer places than the largest holder takes the place of that holder's oldest place that may be
// taken; it is refused only when no peer holds more places than its own. So a few peers cannot
// hold every place: with n peers wanting more than their share, each keeps about total / n.
//
// A place may be marked as one that cannot be taken (its connection is busy with a request), and a
// new place cannot be taken during its first `grace` either; the place that goes is always the
// oldest of those that can. Its owner learns it through the callback it gave, called once, on the
// newcomer's thread, with no lock held; from then on the place no longer counts.
//
// A newcomer refused only because the places it could take are still in their grace, or because
// none is free now, may hold on for one in a line of holds. The line goes by need, not by speed: a
// hold needs its peer's places and the peer's holds ahead of it, and a place that comes free or out
// of its grace goes to the hold that needs the least (the longest waiting among equals); a newcomer
// that would come after a hold in that order leaves the place to it and joins the line instead. So
// newcomers that arrive by the thousand cannot keep a peer that holds nothing from the places it
// may take. Holds are bounded like places (at most `total`, and a peer's holds and places together
// at most `per_peer`); when the line is full, a newcomer that needs less than the last hold in that
// order takes its turn, and that hold is told and put out of the line. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvex::server {

class FairPlaces {
 public:
  struct Limits {
    std::size_t total = 0;
    std::size_t per_peer = 0;
    // A peer at `per_peer` that comes again: its own oldest place that may be taken goes to the
    // newcomer (true), or the newcomer is refused (false).
    bool renew_own = false;
    // How long a new place cannot be taken.
    std::chrono::steady_clock::duration grace{};
  };
  using Clock = std::chrono::steady_clock;
  using Evict = std::function<void()>;

  // One place; given back by release() or on destruction. The FairPlaces must outlive it.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { release(); }
    void release();
    // Whether a newcomer may take this place (at first it may). False when it was taken already.
    bool set_evictable(bool evictable);

   private:
    friend class FairPlaces;
    Place(FairPlaces* owner, std::uint32_t peer, std::uint64_t id) : owner_(owner), peer_(peer), id_(id) {}
    FairPlaces* owner_;
    std::uint32_t peer_;
    std::uint64_t id_;
  };

  // A newcomer waiting in the line for a place; leaves on destruction. The FairPlaces must outlive
  // it.
  class Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class FairPlaces;
    Hold(FairPlaces* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    FairPlaces* owner_;
    std::uint64_t id_;  // its turn: ids only grow
  };

  explicit FairPlaces(Limits limits) : limits_(limits) {}
  FairPlaces(const FairPlaces&) = delete;
  FairPlaces& operator=(const FairPlaces&) = delete;

  // A place for `peer`, taking another's by the rule above when needed (`evict` is that place's
  // owner's callback for its own turn); none when the newcomer is refused, or must wait behind a
  // hold.
  std::optional<Place> enter(std::uint32_t peer, Evict evict = {}, Clock::time_point now = Clock::now());
  // The same for a hold in its turn; on success the hold has left the line. None while a hold ahead
  // of it waits, or once it is out of the line.
  std::optional<Place> enter(Hold& hold, Evict evict = {}, Clock::time_point now = Clock::now());

  // For a newcomer that enter() refused: a place in the line, whose `wake` is called (on any
  // thread, with no lock held, maybe more than once) when a place is given back, when the line
  // moves, and when the hold is put out of it; none when waiting cannot help (the peer holds its
  // share, or no place it could take is held by anyone larger) or the line is full of holds that
  // come before it.
  std::optional<Hold> hold(std::uint32_t peer, std::function<void()> wake,
                           Clock::time_point now = Clock::now());
  // When the hold should try again at the latest: now when a place is to be had, else the end of
  // the first grace that would let it take one; none when only a wake can bring one (a hold ahead
  // of it waits, or no place it could take is held by anyone larger).
  std::optional<Clock::time_point> retry_at(const Hold& hold, Clock::time_point now = Clock::now());
  // False once a newcomer that comes before it took its turn in a full line.
  bool in_line(const Hold& hold);

  std::size_t total();
  std::size_t held_by(std::uint32_t peer);
  std::size_t holding();
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    bool evictable = true;
    Clock::time_point since;
    Evict evict;
  };
  struct Holder {
    std::uint32_t peer;
    std::function<void()> wake;
  };
  // A peer's places by age: ids only grow.
  using Entries = std::map<std::uint64_t, Entry>;

  // The line's order: a peer holding `held` places whose hold came in as `turn` (kNewcomer for one
  // without a hold).
  static constexpr std::uint64_t kNewcomer = UINT64_MAX;
  std::optional<Place> enter_as(std::uint32_t peer, std::uint64_t turn, Evict evict, Clock::time_point now);
  std::size_t held_locked(std::uint32_t peer) const;
  // What a candidate needs, which orders the line: its peer's places and the holds of its peer ahead
  // of it (all of them for a newcomer); none for a hold out of the line.
  std::optional<std::size_t> need_locked(std::uint32_t peer, std::uint64_t turn) const;
  // Every hold's turn and need, in turn order.
  std::vector<std::pair<std::uint64_t, std::size_t>> needs_locked() const;
  // Whether a hold other than `turn` comes before a candidate of that need: it needs less, or as
  // much and came earlier.
  bool hold_ahead_locked(std::size_t need, std::uint64_t turn) const;
  // Takes the oldest place of `peer` that may be taken; none when there is no such place.
  std::optional<Evict> take_oldest_locked(std::uint32_t peer, Clock::time_point now);
  // The largest holder of more than `held` places with a place that may be taken; ties go to the
  // holder of the oldest place.
  std::optional<std::uint32_t> largest_locked(std::size_t held, Clock::time_point now);
  // The oldest place of `peer` that may be taken now, or, when `now` is none, once its grace ended.
  std::optional<Entries::iterator> oldest_locked(Entries& entries, std::optional<Clock::time_point> now);
  void erase_locked(std::uint32_t peer, Entries::iterator entry);
  // When a newcomer of `peer` holding `held` places could next take one; none when never by waiting.
  std::optional<Clock::time_point> next_chance_locked(std::uint32_t peer, std::size_t held,
                                                      Clock::time_point now);
  // Takes the hold `turn` out of the line; its wake, when it was there.
  std::optional<std::function<void()>> leave_line_locked(std::uint64_t turn);
  // The wake callbacks of every hold, to be called after the lock is released.
  std::vector<std::function<void()>> wakes_locked() const;
  void leave_hold(std::uint64_t turn);

  const Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entries> peers_;
  std::map<std::uint64_t, Holder> holds_;
  std::unordered_map<std::uint32_t, std::size_t> holds_by_peer_;
  std::size_t total_ = 0;
  std::uint64_t next_id_ = 1;
};

}  // namespace tolvex::server
