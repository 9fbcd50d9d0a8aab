// Places shared among peers: the per-peer and total limits, which place a newcomer takes when all
// are held (the largest holder's oldest one that may be taken), when it is refused, and what the
// owner of a taken place sees.
#include "util/fair_places.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Places entered in order, each named "<peer>:<n>"; `taken` lists the names whose place went.
struct Holders {
  explicit Holders(FairPlaces::Limits limits) : places(limits) {}

  bool enter(std::uint32_t peer) {
    const std::string name = std::to_string(peer) + ":" + std::to_string(++count[peer]);
    std::optional<FairPlaces::Place> place = places.enter(peer, [this, name] { taken.push_back(name); });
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

}  // namespace
}  // namespace tolvex
