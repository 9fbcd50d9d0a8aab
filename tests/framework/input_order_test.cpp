// The window's input order: a click waits for the keys handed over before it until a probe is
// back, keys wait for the clicks handed over before them, an input method's copies go at once and
// a click waits for the keys it still holds, everything after a waiting event waits behind it, a
// page that stays idle and silent gets what waits in order, a page that goes drops the pointer
// events waiting for it, and every kept copy is released once.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "framework/input_order.hpp"

namespace tolvex::testing {
namespace {

using framework::InputKind;
using Order = framework::InputOrder<int>;

// Events are numbers; a kept copy is the number plus 1000, so that what is delivered shows
// whether it went at once (n) or after waiting (1000 + n). An input method's copy of key n is
// 100 + n.
struct Recorder {
  std::vector<int> delivered;
  std::vector<unsigned> probes;  // the numbers of the probes sent
  bool method_takes_keys = false;
  framework::ProbePath probe_path = framework::ProbePath::Direct;
  int pings = 0;
  std::map<int, int> copies;  // kept copies not yet released

  Order::Hooks hooks() {
    return {[this](int e) {
              delivered.push_back(e);
              return method_takes_keys;
            },
            [](int original, int copy) { return original % 1000 + 100 == copy; },
            [this](int e) {
              ++copies[e + 1000];
              return e + 1000;
            },
            [this](int e) {
              if (--copies[e] == 0) copies.erase(e);
            },
            [this](unsigned id) {
              probes.push_back(id);
              return probe_path;
            },
            [this] { ++pings; }};
  }
  unsigned last_probe() const { return probes.back(); }
};

constexpr auto Key = InputKind::Key;
constexpr auto Copy = InputKind::KeyCopy;
constexpr auto Button = InputKind::Button;
constexpr auto Motion = InputKind::Motion;

using Events = std::vector<int>;

TEST(InputOrder, AClickWaitsUntilAProbeSentBehindTheKeysIsBack) {
  Recorder r;
  Order order(r.hooks());
  // Nothing handed over yet: a click goes at once, and so does the motion after it.
  order.on_event(Button, 1);
  order.on_event(Motion, 2);
  order.on_event(Button, 3);
  order.button_taken();
  order.button_taken();
  EXPECT_TRUE(r.probes.empty());
  // Keys typed, then a click: it waits, and sends the probe.
  order.on_event(Key, 4);
  order.on_event(Key, 5);
  order.on_event(Button, 6);
  ASSERT_EQ(r.probes.size(), 1U);
  EXPECT_TRUE(order.waiting());
  // The page taking the keys is not enough: the probe's own events would come after the click.
  order.key_taken();
  order.key_taken();
  EXPECT_EQ(r.delivered, (Events{1, 2, 3, 4, 5}));
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered, (Events{1, 2, 3, 4, 5, 1006}));
  EXPECT_FALSE(order.waiting());
  // No key since: the next click goes at once, without a probe.
  order.on_event(Button, 7);
  EXPECT_EQ(r.delivered.back(), 7);
  EXPECT_EQ(r.probes.size(), 1U);
  EXPECT_TRUE(r.copies.empty());
}

TEST(InputOrder, EverythingAfterAWaitingClickWaitsBehindIt) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Button, 2);                  // press: waits for key 1
  order.on_event(InputKind::RepeatClick, 3);  // GDK's double press: dropped while events wait
  order.on_event(Motion, 4);
  order.on_event(Motion, 5);  // replaces 4
  order.on_event(Button, 6);  // release
  order.on_event(Key, 7);     // typed after the click: stays after it
  order.on_event(InputKind::Pointer, 8);
  order.on_event(Button, 9);  // a second click: waits for key 7 in turn
  EXPECT_EQ(r.delivered, (Events{1}));
  order.probe_answered(r.last_probe());
  // The click goes; key 7 waits until the page took its press and release.
  EXPECT_EQ(r.delivered, (Events{1, 1002, 1005, 1006}));
  order.button_taken();
  EXPECT_EQ(r.delivered.size(), 4U);
  order.button_taken();
  EXPECT_EQ(r.delivered, (Events{1, 1002, 1005, 1006, 1007, 1008}));
  ASSERT_EQ(r.probes.size(), 2U);
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered.back(), 1009);
  EXPECT_FALSE(order.waiting());
  EXPECT_TRUE(r.copies.empty());
}

TEST(InputOrder, KeysWaitForTheClicksHandedOverBeforeThem) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Button, 1);
  order.on_event(Button, 2);
  order.on_event(Key, 3);  // the click's release is not in yet
  order.on_event(Key, 4);
  EXPECT_EQ(r.delivered, (Events{1, 2}));
  // A test driver's clicks reach the page without passing the window; their reports count for
  // no more than the window handed over.
  order.button_taken();
  order.button_taken();
  EXPECT_EQ(r.delivered, (Events{1, 2, 1003, 1004}));
  order.button_taken();
  order.on_event(Button, 5);
  order.probe_answered(r.last_probe());
  order.on_event(Key, 6);
  EXPECT_EQ(r.delivered, (Events{1, 2, 1003, 1004, 1005}));
  EXPECT_TRUE(order.waiting());
}

// With an input method that gives keys back, each key comes twice: the original, which the
// method takes, and its copy, which carries the key on to the page.
TEST(InputOrder, AnInputMethodsCopiesGoAtOnceAndOneProbeAnswersForThem) {
  Recorder r;
  r.method_takes_keys = true;
  r.probe_path = framework::ProbePath::MethodHolds;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Key, 2);
  order.on_event(Copy, 101);
  order.on_event(Button, 4);
  order.on_event(Key, 5);  // typed after the click
  ASSERT_EQ(r.probes.size(), 1U);
  // Key 2's copy comes after the click was held: it goes at once, not behind the click.
  order.on_event(Copy, 102);
  // The probe went through the method too; its copy comes behind key 2's.
  order.on_probe_copy(r.last_probe(), 7);
  EXPECT_EQ(r.delivered, (Events{1, 2, 101, 102, 7}));
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered, (Events{1, 2, 101, 102, 7, 1004}));
  EXPECT_EQ(r.probes.size(), 1U);
  order.button_taken();
  EXPECT_EQ(r.delivered.back(), 1005);
  EXPECT_FALSE(order.waiting());
}

// A Tab's press moves the page's focus off the field while the method still holds its release:
// the probe then passes no input method and cannot answer for the release.
TEST(InputOrder, AClickWaitsForTheKeysAnInputMethodStillHolds) {
  Recorder r;
  r.method_takes_keys = true;
  Order order(r.hooks());
  order.on_event(Key, 2);
  order.on_event(Key, 3);
  order.on_event(Copy, 102);
  order.on_event(Button, 4);
  ASSERT_EQ(r.probes.size(), 1U);
  order.probe_answered(r.last_probe());
  // No probe meanwhile: one would pass no input method either.
  EXPECT_TRUE(order.waiting());
  EXPECT_EQ(r.probes.size(), 1U);
  order.on_event(Copy, 103);
  ASSERT_EQ(r.probes.size(), 2U);
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered, (Events{2, 3, 102, 103, 1004}));
  order.button_taken();

  // A copy that never comes holds the click for as long as a probe the method never gives back.
  order.on_event(Key, 5);
  order.on_event(Button, 6);
  order.probe_answered(r.last_probe());
  for (unsigned i = 0; i < framework::kInputMethodPatience; ++i) order.check_progress();
  EXPECT_EQ(r.pings, 0);
  order.check_progress();
  ASSERT_EQ(r.pings, 1);
  order.ping_answered();
  order.check_progress();
  order.ping_answered();
  EXPECT_EQ(r.delivered.back(), 1006);
  EXPECT_FALSE(order.waiting());
  EXPECT_TRUE(r.copies.empty());
}

TEST(InputOrder, KeysAnInputMethodKeepsAreAnsweredForByTheCopiesAndProbesAfterThem) {
  Recorder r;
  r.method_takes_keys = true;
  Order order(r.hooks());
  // The method makes text of its own of key 2 and gives key 3 back: it answers in order.
  order.on_event(Key, 2);
  order.on_event(Key, 3);
  order.on_event(Copy, 103);
  order.on_event(Button, 4);
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered.back(), 1004);
  order.button_taken();
  // Keys it keeps, then the probe through it: the probe's copy answers for them.
  r.probe_path = framework::ProbePath::MethodHolds;
  order.on_event(Key, 5);
  order.on_event(Key, 6);
  order.on_event(Button, 7);
  order.on_probe_copy(r.last_probe(), 8);
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered.back(), 1007);
  EXPECT_TRUE(r.copies.empty());

  // A method that answers at once gives nothing back: the probe it answered answers for the keys
  // it made text of.
  Recorder at_once;
  at_once.method_takes_keys = true;
  at_once.probe_path = framework::ProbePath::MethodAnswered;
  Order sync(at_once.hooks());
  sync.on_event(Key, 1);
  sync.on_event(Button, 2);
  sync.probe_answered(at_once.last_probe());
  EXPECT_EQ(at_once.delivered, (Events{1, 1002}));
  EXPECT_TRUE(at_once.copies.empty());
}

TEST(InputOrder, ACopyThatCameAfterTheProbesNeedsAProbeOfItsOwn) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Button, 2);
  ASSERT_EQ(r.probes.size(), 1U);
  // The probe passed no input method (its answer comes with no copy), and key 1's copy comes
  // after it was sent.
  order.on_event(Copy, 3);
  order.probe_answered(r.probes[0]);
  EXPECT_TRUE(order.waiting());
  ASSERT_EQ(r.probes.size(), 2U);
  EXPECT_NE(r.probes[1], r.probes[0]);
  order.probe_answered(r.probes[1]);
  EXPECT_EQ(r.delivered, (Events{1, 3, 1002}));
}

TEST(InputOrder, AnswersAndCopiesOfProbesGivenUpOnCountForNothing) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Button, 2);
  unsigned lost = r.last_probe();
  order.page_gone();
  // The next click waits for a probe of its own: the first one's answer, from the new document,
  // does not let it go, and its copy goes no further.
  order.on_event(Key, 3);
  order.on_event(Button, 4);
  ASSERT_EQ(r.probes.size(), 2U);
  EXPECT_NE(r.last_probe(), lost);
  order.on_probe_copy(lost, 5);
  order.probe_answered(lost);
  EXPECT_EQ(r.delivered, (Events{1, 3}));
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered, (Events{1, 3, 1004}));
  // An answer for no probe at all changes nothing.
  order.probe_answered(r.last_probe());
  order.on_event(Key, 6);
  order.on_event(Button, 7);
  EXPECT_TRUE(order.waiting());
}

TEST(InputOrder, ProbesAreNumberedInTurn) {
  Recorder r;
  Order order(r.hooks());
  for (int i = 0; i < static_cast<int>(framework::kProbeIds) + 2; ++i) {
    order.on_event(Key, 2 * i);
    order.on_event(Button, 2 * i + 1);
    order.probe_answered(r.last_probe());
    order.button_taken();
  }
  ASSERT_EQ(r.probes.size(), framework::kProbeIds + 2);
  for (std::size_t i = 0; i < r.probes.size(); ++i) EXPECT_EQ(r.probes[i], i % framework::kProbeIds);
  EXPECT_FALSE(order.waiting());
}

TEST(InputOrder, AnIdleSilentPageGetsWhatWaitsInOrder) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Button, 2);
  order.on_event(Key, 3);
  // The wait's start counts as moving; a check after a report does too.
  order.check_progress();
  order.key_taken();
  order.check_progress();
  EXPECT_EQ(r.pings, 0);
  // A whole interval with nothing: the page is asked whether it is idle, once.
  order.check_progress();
  order.check_progress();
  EXPECT_EQ(r.pings, 1);
  // One idle answer is not enough: WebKit may still have had a key, which it sends once the one
  // before is done, and which then shows.
  order.ping_answered();
  order.key_taken();
  order.check_progress();
  order.check_progress();
  EXPECT_EQ(r.pings, 2);
  order.ping_answered();
  EXPECT_EQ(r.delivered, (Events{1}));
  // Asked again after another silent interval, it is idle still.
  order.check_progress();
  EXPECT_EQ(r.pings, 3);
  order.ping_answered();
  // The click goes; the key after it still waits for the click to be in.
  EXPECT_EQ(r.delivered, (Events{1, 1002}));
  order.button_taken();
  EXPECT_EQ(r.delivered, (Events{1, 1002, 1003}));
  // The old probe is not waited for any more: the next click sends one of its own for key 3,
  // and the key after it follows it in.
  order.on_event(Button, 4);
  ASSERT_EQ(r.probes.size(), 2U);
  order.probe_answered(r.last_probe());
  order.on_event(Key, 5);
  order.button_taken();
  EXPECT_EQ(r.delivered, (Events{1, 1002, 1003, 1004, 1005}));
  EXPECT_FALSE(order.waiting());
  EXPECT_TRUE(r.copies.empty());
}

TEST(InputOrder, ABusyPageKeepsWhatWaitsUntilItMovesAgain) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Button, 2);
  for (int i = 0; i < 10; ++i) order.check_progress();
  // A busy page does not answer; one question is enough.
  EXPECT_EQ(r.pings, 1);
  EXPECT_EQ(r.delivered, (Events{1}));
  // It takes the key before it answers: that is no idle page, and the click keeps waiting.
  order.key_taken();
  order.ping_answered();
  EXPECT_EQ(r.delivered, (Events{1}));
  order.check_progress();
  order.check_progress();
  EXPECT_EQ(r.pings, 2);
  order.probe_answered(r.last_probe());
  EXPECT_EQ(r.delivered, (Events{1, 1002}));
  // An answer that comes once nothing waits changes nothing.
  order.ping_answered();
  order.on_event(Key, 3);
  order.on_event(Button, 4);
  EXPECT_TRUE(order.waiting());
}

TEST(InputOrder, AnInputMethodHoldingTheProbeIsGivenFarLongerThanThePage) {
  constexpr unsigned kPatience = framework::kInputMethodPatience;
  Recorder r;
  r.probe_path = framework::ProbePath::MethodHolds;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Button, 2);
  for (unsigned i = 0; i < kPatience; ++i) order.check_progress();
  EXPECT_EQ(r.pings, 0);
  // A copy from the method is progress: the count starts again.
  order.on_event(Copy, 3);
  for (unsigned i = 0; i < kPatience; ++i) order.check_progress();
  EXPECT_EQ(r.pings, 0);
  // Back from the method, the probe is the page's to answer, and one silent check asks it.
  order.on_probe_copy(r.last_probe(), 4);
  order.check_progress();
  order.check_progress();
  EXPECT_EQ(r.pings, 1);

  // A method that keeps the probe for good is given up on as well.
  Recorder kept;
  kept.probe_path = framework::ProbePath::MethodHolds;
  Order held(kept.hooks());
  held.on_event(Key, 1);
  held.on_event(Button, 2);
  for (unsigned i = 0; i <= kPatience; ++i) held.check_progress();
  EXPECT_EQ(kept.pings, 1);
  held.ping_answered();
  held.check_progress();
  held.ping_answered();
  EXPECT_EQ(kept.delivered, (Events{1, 1002}));
}

TEST(InputOrder, AGonePageDropsThePointerEventsWaitingForItAndTheKeysGoOn) {
  Recorder r;
  {
    Order order(r.hooks());
    order.on_event(Key, 1);
    order.on_event(Button, 2);
    order.on_event(Motion, 3);
    order.on_event(Key, 4);
    order.on_event(Button, 5);
    order.on_event(Key, 6);
    order.page_gone();
    EXPECT_EQ(r.delivered, (Events{1, 1004, 1006}));
    EXPECT_FALSE(order.waiting());
    // Nothing sent to the old page is waited for, the first probe neither; the keys that went to
    // the new one are, by a probe of their own.
    order.on_event(Button, 7);
    ASSERT_EQ(r.probes.size(), 2U);
    order.probe_answered(r.last_probe());
    order.on_event(Button, 8);
    order.button_taken();
    order.button_taken();
    order.on_event(Key, 9);
    EXPECT_EQ(r.delivered, (Events{1, 1004, 1006, 1007, 8, 9}));
    // What waits when the window goes is released with it.
    order.on_event(Button, 10);
    order.on_event(Motion, 11);
  }
  EXPECT_TRUE(r.copies.empty());
}

}  // namespace
}  // namespace tolvex::testing
