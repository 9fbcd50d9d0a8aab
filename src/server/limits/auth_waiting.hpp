// The connections waiting for authentication, shared fairly among peer IPv4 addresses: at most
// kMaxTotal at once and at most kMaxPerPeer of them from one address (a further upgrade from it is
// refused). A connection holds its place from the upgrade until its first message arrives (or its
// refusal goes out): only silent connections wait here; the throttle's line bounds the rest. When
// every place is taken, a newcomer from an address holding fewer places than the largest holder
// takes the place of that holder's oldest silent connection past its grace, which is closed
// without an error (its token was never judged); while those places are still in their grace the
// newcomer holds on for one instead, in a line where the address holding the fewest places comes
// first, so upgrades renewed the moment they are refused cannot outrun it. So a phone that sends its
// token within the grace is never displaced, and only kMaxTotal addresses or more, each renewing a
// place, can keep others waiting, and twice as many, the line's too, keep them out. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>

#include "server/limits/fair_places.hpp"

namespace tolvex::server {

class AuthWaiting : public FairPlaces {
 public:
  static constexpr std::size_t kMaxTotal = 64;
  static constexpr std::size_t kMaxPerPeer = 8;
  // Long enough for any phone to send its token after the upgrade.
  static constexpr std::chrono::milliseconds kGrace{2'000};

  explicit AuthWaiting(std::chrono::milliseconds grace = kGrace)
      : FairPlaces({kMaxTotal, kMaxPerPeer, false, grace}) {}
};

}  // namespace tolvex::server
