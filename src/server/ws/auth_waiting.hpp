// The connections waiting for authentication, shared fairly among peer IPv4 addresses: at most
// kMaxTotal at once and at most kMaxPerPeer of them from one address (a further upgrade from it is
// refused). When every place is taken, a newcomer from an address holding fewer places than the
// largest holder takes the place of that holder's oldest waiting connection, which is refused as
// though its time had run out; a newcomer is refused only when no address holds more places than
// its own. So only kMaxTotal addresses or more, each holding a place, can keep others waiting. A
// connection holds its place from the upgrade until its refusal or its greeting goes out.
// Thread-safe.
#pragma once

#include <cstddef>

#include "util/fair_places.hpp"

namespace tolvex::server::ws {

class AuthWaiting : public FairPlaces {
 public:
  static constexpr std::size_t kMaxTotal = 64;
  static constexpr std::size_t kMaxPerPeer = 8;

  AuthWaiting() : FairPlaces({kMaxTotal, kMaxPerPeer, false}) {}
};

}  // namespace tolvex::server::ws
