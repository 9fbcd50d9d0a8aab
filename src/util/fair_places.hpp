// Places shared fairly among peers (IPv4 addresses): at most `total` at once and at most
// `per_peer` of them held by one peer. When every place is taken, a newcomer from a peer that holds
// fewer places than the largest holder takes the place of that holder's oldest place that may be
// taken; it is refused only when no peer holds more places than its own. So a few peers cannot
// hold every place: with n peers wanting more than their share, each keeps about total / n.
//
// A place may be marked as one that cannot be taken (its connection is busy with a request);
// the place that goes is always the oldest of those that can. Its owner learns it through the
// callback it gave, called once, on the newcomer's thread, with no lock held; from then on the
// place no longer counts. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tolvex {

class FairPlaces {
 public:
  struct Limits {
    std::size_t total = 0;
    std::size_t per_peer = 0;
    // A peer at `per_peer` that comes again: its own oldest place that may be taken goes to the
    // newcomer (true), or the newcomer is refused (false).
    bool renew_own = false;
  };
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

  explicit FairPlaces(Limits limits) : limits_(limits) {}
  FairPlaces(const FairPlaces&) = delete;
  FairPlaces& operator=(const FairPlaces&) = delete;

  // A place for `peer`, taking another's by the rule above when needed (`evict` is that place's
  // owner's callback for its own turn); none when the newcomer is refused.
  std::optional<Place> enter(std::uint32_t peer, Evict evict = {});

  std::size_t total();
  std::size_t held_by(std::uint32_t peer);
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    bool evictable = true;
    Evict evict;
  };
  // A peer's places by age: ids only grow.
  using Entries = std::map<std::uint64_t, Entry>;

  // Takes the oldest place of `peer` that may be taken; none when there is no such place.
  std::optional<Evict> take_oldest_locked(std::uint32_t peer);
  // Takes a place from the largest holder of more than `held` places; ties go to the holder of
  // the oldest place.
  std::optional<Evict> take_from_largest_locked(std::size_t held);
  void erase_locked(std::uint32_t peer, Entries::iterator entry);

  const Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entries> peers_;
  std::size_t total_ = 0;
  std::uint64_t next_id_ = 1;
};

}  // namespace tolvex
