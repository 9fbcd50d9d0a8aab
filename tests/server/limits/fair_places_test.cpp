// Places shared among peers: the per-peer and total limits, which place a newcomer takes when all
// are held (the largest holder's oldest one that may be taken, never one in its grace), when it is
// refused, what the owner of a taken place sees, and the holds of newcomers waiting for a place.
#include "server/limits/fair_places.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using server::FairPlaces;

// Places entered in order, each named "<peer>:<n>"; `taken` lists the names whose place went.
struct Holders {
  explicit Holders(FairPlaces::Limits limits) : places(limits) {}

  bool enter(std::uint32_t peer, FairPlaces::Clock::time_point now = FairPlaces::Clock::now()) {
    const std::string name = std::to_string(peer) + ":" + std::to_string(++count[peer]);
    std::optional<FairPlaces::Place> place = places.enter(
        peer, [this, name] { taken.push_back(name); }, now);
    if (!place) return false;
    held.push_back(std::make_unique<FairPlaces::Place>(std::move(*place)));
    return true;
  }
  FairPlaces::Place& place(std::size_t i) { return *held.at(i); }

  FairPlaces places;
  std::map<std::uint32_t, int> count;
  std::vector<std::unique_ptr<FairPlaces::Place>> held;
  std::vector<std::string> taken;
};

TEST(FairPlaces, APeerAtItsLimitIsRefusedWhileOthersStillGetIn) {
  Holders h({10, 3, false});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.enter(1));
  EXPECT_FALSE(h.enter(1));
  EXPECT_TRUE(h.enter(2));
  EXPECT_EQ(h.places.held_by(1), 3u);
  EXPECT_EQ(h.places.total(), 4u);
  EXPECT_TRUE(h.taken.empty());
  // A place given back is free for the same peer again.
  h.place(0).release();
  EXPECT_TRUE(h.enter(1));
}

TEST(FairPlaces, WhenAllAreHeldANewcomerTakesTheLargestHoldersOldestPlace) {
  Holders h({6, 4, false});
  for (std::uint32_t peer : {1, 1, 2, 1, 2, 3}) ASSERT_TRUE(h.enter(peer));
  // Peer 4 holds nothing, peer 1 the most: its oldest place goes.
  ASSERT_TRUE(h.enter(4));
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(h.places.total(), 6u);
  EXPECT_EQ(h.places.held_by(1), 2u);
  // Its owner finds it gone: giving it back changes nothing, and it cannot be marked any more.
  EXPECT_FALSE(h.place(0).set_evictable(false));
  h.place(0).release();
  EXPECT_EQ(h.places.total(), 6u);

  // Peers 1 and 2 now hold two each: the tie goes to the holder of the oldest place (1:2).
  ASSERT_TRUE(h.enter(3));
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1", "1:2"}));
  // Peer 3 holds two now, and nobody more.
  EXPECT_FALSE(h.enter(3));
  // Peer 1 holds one: of the holders of two (peers 2 and 3), peer 2 has the oldest place.
  ASSERT_TRUE(h.enter(1));
  EXPECT_EQ(h.taken.back(), "2:1");
  EXPECT_EQ(h.places.total(), 6u);
}

TEST(FairPlaces, ANewcomerIsRefusedOnlyWhenNoPeerHoldsMoreThanItsOwn) {
  Holders h({4, 4, false});
  for (std::uint32_t peer : {1, 2, 3, 4}) ASSERT_TRUE(h.enter(peer));
  EXPECT_FALSE(h.enter(2));  // everyone holds one, peer 2 too
  ASSERT_TRUE(h.enter(5));   // holding none, it takes the oldest of the equal holders
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1"}));
}

TEST(FairPlaces, PlacesMarkedBusyAreNeverTaken) {
  Holders h({5, 5, false});
  for (std::uint32_t peer : {1, 2, 1, 2, 1}) ASSERT_TRUE(h.enter(peer));  // 1:1 2:1 1:2 2:2 1:3
  ASSERT_TRUE(h.place(0).set_evictable(false));
  // Peer 1's oldest is busy: its next one goes.
  ASSERT_TRUE(h.enter(3));
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:2"}));
  // Peers 1 and 2 hold two each; the busy 1:1 does not count as peer 1's oldest, so 2:1 is.
  ASSERT_TRUE(h.enter(3));
  EXPECT_EQ(h.taken.back(), "2:1");
  // Every place of the holders of two (peers 1 and 3) busy: the next largest holder's goes.
  ASSERT_TRUE(h.place(4).set_evictable(false));  // 1:3
  ASSERT_TRUE(h.place(5).set_evictable(false));  // 3:1
  ASSERT_TRUE(h.place(6).set_evictable(false));  // 3:2
  ASSERT_TRUE(h.enter(4));
  EXPECT_EQ(h.taken.back(), "2:2");
  // Now peer 4 holds one, and every holder of more is busy.
  EXPECT_FALSE(h.enter(4));
  // Free again, the oldest of them goes.
  ASSERT_TRUE(h.place(0).set_evictable(true));
  ASSERT_TRUE(h.enter(4));
  EXPECT_EQ(h.taken.back(), "1:1");
}

TEST(FairPlaces, RenewingAPeerAtItsLimitGivesUpItsOwnOldestPlace) {
  Holders h({10, 2, true});
  ASSERT_TRUE(h.enter(1));
  ASSERT_TRUE(h.enter(1));
  ASSERT_TRUE(h.enter(1));
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(h.places.held_by(1), 2u);
  // Both of its places busy: nothing of its own can go, so it is refused.
  ASSERT_TRUE(h.place(1).set_evictable(false));
  ASSERT_TRUE(h.place(2).set_evictable(false));
  EXPECT_FALSE(h.enter(1));
  EXPECT_TRUE(h.enter(2));
}

TEST(FairPlaces, AMovedPlaceIsGivenBackOnce) {
  FairPlaces places({2, 2, false});
  {
    std::optional<FairPlaces::Place> first = places.enter(7);
    ASSERT_TRUE(first);
    FairPlaces::Place moved(std::move(*first));
    EXPECT_EQ(places.total(), 1u);
  }
  EXPECT_EQ(places.total(), 0u);
  EXPECT_EQ(places.held_by(7), 0u);
}

using namespace std::chrono_literals;

TEST(FairPlaces, APlaceInItsGraceIsNeverTaken) {
  const auto t0 = FairPlaces::Clock::now();
  Holders h({3, 3, false, 2s});
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(2, t0 + 1s));
  ASSERT_TRUE(h.enter(3, t0 + 1500ms));
  // Every holder holds one and peer 4 none, but all three are within their first two seconds.
  EXPECT_FALSE(h.enter(4, t0 + 1900ms));
  // Past its grace, the oldest goes; the next one is still in its own.
  ASSERT_TRUE(h.enter(4, t0 + 2s));
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1"}));
  EXPECT_FALSE(h.enter(5, t0 + 2500ms));
  ASSERT_TRUE(h.enter(5, t0 + 3s));
  EXPECT_EQ(h.taken.back(), "2:1");
}

TEST(FairPlaces, AHoldSaysWhenAGraceEndsAndIsWokenByAPlaceGivenBack) {
  const auto t0 = FairPlaces::Clock::now();
  Holders h({2, 2, false, 2s});
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(2, t0 + 1s));
  ASSERT_FALSE(h.enter(3, t0 + 1500ms));
  int woken = 0;
  std::optional<FairPlaces::Hold> hold = h.places.hold(
      3, [&] { ++woken; }, t0 + 1500ms);
  ASSERT_TRUE(hold);
  EXPECT_EQ(h.places.retry_at(*hold, t0 + 1500ms), t0 + 2s);  // the oldest place's grace
  EXPECT_EQ(h.places.holding(), 1u);
  h.place(1).release();
  EXPECT_EQ(woken, 1);
  // A place is free: trying again is worth it at once, and the place is the hold's, not a
  // newcomer's that holds nothing either.
  EXPECT_EQ(h.places.retry_at(*hold, t0 + 1500ms), t0 + 1500ms);
  EXPECT_FALSE(h.enter(4, t0 + 1600ms));
  ASSERT_TRUE(h.places.enter(*hold, {}, t0 + 1600ms));
  EXPECT_FALSE(h.places.in_line(*hold));
  EXPECT_EQ(h.places.holding(), 0u);
  hold.reset();
  // After the hold is gone, a place given back wakes nobody.
  h.place(0).release();
  EXPECT_EQ(woken, 1);
}

// Newcomers by the thousand cannot outrun a peer that holds nothing: a place coming out of its
// grace goes to the hold of the peer holding the fewest, though it joined the line last, while the
// others, and newcomers that hold as many as they, wait their turn.
TEST(FairPlaces, TheLineGoesByNeedNotBySpeed) {
  const auto t0 = FairPlaces::Clock::now();
  Holders h({4, 4, false, 2s});
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(2, t0));
  ASSERT_TRUE(h.enter(3, t0 + 500ms));
  // Peer 3 holds one and waits for peer 1's places; peer 9, holding none, comes after it.
  ASSERT_FALSE(h.enter(3, t0 + 1s));
  int behind_woken = 0;
  std::optional<FairPlaces::Hold> behind = h.places.hold(
      3, [&] { ++behind_woken; }, t0 + 1s);
  ASSERT_TRUE(behind);
  ASSERT_FALSE(h.enter(9, t0 + 1500ms));
  std::optional<FairPlaces::Hold> first = h.places.hold(
      9, [] {}, t0 + 1500ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(h.places.retry_at(*first, t0 + 1500ms), t0 + 2s);
  EXPECT_EQ(h.places.retry_at(*behind, t0 + 1500ms), std::nullopt) << "only a wake helps the one behind";
  // The grace ends: neither a newcomer holding one nor the hold behind is served before peer 9.
  EXPECT_FALSE(h.enter(2, t0 + 2s));
  EXPECT_FALSE(h.places.enter(*behind, {}, t0 + 2s));
  std::optional<FairPlaces::Place> got = h.places.enter(*first, {}, t0 + 2s);
  ASSERT_TRUE(got);
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1"}));
  // The line moved.
  EXPECT_EQ(behind_woken, 1);
  EXPECT_TRUE(h.places.in_line(*behind));
}

// A peer's second hold needs one place more than its first: another peer's first comes between.
TEST(FairPlaces, APeersSecondHoldComesAfterAnotherPeersFirst) {
  const auto t0 = FairPlaces::Clock::now();
  Holders h({2, 4, false, 2s});
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(1, t0));
  auto first = h.places.hold(
      5, [] {}, t0);
  auto second = h.places.hold(
      5, [] {}, t0);
  auto other = h.places.hold(
      9, [] {}, t0);
  ASSERT_TRUE(first && second && other);
  const auto later = t0 + 2s;
  EXPECT_FALSE(h.places.enter(*second, {}, later));
  EXPECT_FALSE(h.places.enter(*other, {}, later)) << "peer 5's first hold came earlier";
  std::optional<FairPlaces::Place> fifth = h.places.enter(*first, {}, later);
  ASSERT_TRUE(fifth);
  EXPECT_FALSE(h.places.enter(*second, {}, later));
  std::optional<FairPlaces::Place> ninth = h.places.enter(*other, {}, later);
  ASSERT_TRUE(ninth);
  EXPECT_EQ(h.taken, (std::vector<std::string>{"1:1", "1:2"}));
}

TEST(FairPlaces, HoldsAreRefusedWhereWaitingCannotHelpAndBoundedLikePlaces) {
  const auto t0 = FairPlaces::Clock::now();
  Holders h({3, 2, false, 2s});
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(1, t0));
  ASSERT_TRUE(h.enter(2, t0));
  // Peer 1 holds its share: waiting would not give it a third.
  EXPECT_FALSE(h.places.hold(
      1, [] {}, t0));
  // Peer 2 holds one, and only peer 1 holds more: it may wait for peer 1's oldest.
  int second_woken = 0;
  std::optional<FairPlaces::Hold> second = h.places.hold(
      2, [&] { ++second_woken; }, t0);
  ASSERT_TRUE(second);
  // Its place and its hold make its share: no second hold.
  EXPECT_FALSE(h.places.hold(
      2, [] {}, t0));
  // Holds in all at most `total`.
  std::vector<FairPlaces::Hold> holds;
  for (std::uint32_t peer : {5, 6}) {
    auto hold = h.places.hold(
        peer, [] {}, t0);
    ASSERT_TRUE(hold) << peer;
    holds.push_back(std::move(*hold));
  }
  // In the full line, peer 7, holding nothing, takes the turn of the last hold in its order (peer
  // 2's, whose peer holds a place), which is told and put out of the line.
  std::optional<FairPlaces::Hold> seventh = h.places.hold(
      7, [] {}, t0);
  ASSERT_TRUE(seventh);
  EXPECT_FALSE(h.places.in_line(*second));
  EXPECT_EQ(second_woken, 1);
  EXPECT_FALSE(h.places.enter(*second, {}, t0 + 3s));
  EXPECT_EQ(h.places.holding(), 3u);
  // Every hold left is of a peer holding nothing, as peer 8 is: it comes after all of them.
  EXPECT_FALSE(h.places.hold(
      8, [] {}, t0));
  // Places marked busy are no chance either: with all of them busy, nobody may wait.
  second.reset();
  seventh.reset();
  holds.clear();
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(h.place(i).set_evictable(false));
  EXPECT_FALSE(h.places.hold(
      8, [] {}, t0));
}

}  // namespace
}  // namespace tolvex
