// The window's input order: a click waits for the keys handed over before it, everything after a
// waiting event waits behind it, a probe vouches for the keys sent before it, a page that makes no
// progress gets what waits, and every kept copy is released once.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "framework/input_order.hpp"

namespace tolvex::testing {
namespace {

using framework::InputKind;
using Order = framework::InputOrder<int>;

// Events are numbers; a kept copy is the number plus 1000, so that what is delivered shows
// whether it went at once (n) or after waiting (1000 + n).
struct Recorder {
  std::vector<int> delivered;
  int probes = 0;
  std::map<int, int> copies;  // kept copies not yet released

  Order::Hooks hooks() {
    return {[this](int e) { delivered.push_back(e); },
            [this](int e) {
              ++copies[e + 1000];
              return e + 1000;
            },
            [this](int e) {
              if (--copies[e] == 0) copies.erase(e);
            },
            [this] { ++probes; }};
  }
};

constexpr auto Key = InputKind::Key;
constexpr auto Button = InputKind::Button;
constexpr auto Motion = InputKind::Motion;

TEST(InputOrder, AClickWaitsForTheKeysHandedOverBeforeIt) {
  Recorder r;
  Order order(r.hooks());
  // Nothing on its way: a click goes at once, and so do keys.
  order.on_event(Button, 1);
  order.on_event(Motion, 2);
  order.on_event(Key, 3);
  order.on_event(Key, 4);
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 2, 3, 4}));
  // Two keys not yet taken by the page: the click waits, and sends the probe.
  order.on_event(Button, 5);
  EXPECT_EQ(r.delivered.size(), 4U);
  EXPECT_TRUE(order.waiting());
  EXPECT_EQ(r.probes, 1);
  order.key_taken();
  EXPECT_EQ(r.delivered.size(), 4U);
  order.key_taken();
  // Every key is in, but the probe is still on its way behind them: its key events would reach the
  // page after the click, on the control the click focused.
  EXPECT_EQ(r.delivered.size(), 4U);
  order.probe_answered();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 2, 3, 4, 1005}));
  EXPECT_FALSE(order.waiting());
  // With every key taken and no probe on its way, the next click goes at once.
  order.on_event(Button, 6);
  EXPECT_EQ(r.delivered.back(), 6);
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
  EXPECT_EQ(r.delivered, (std::vector<int>{1}));
  order.key_taken();
  order.probe_answered();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 1002, 1005, 1006, 1007, 1008}));
  EXPECT_TRUE(order.waiting());
  order.key_taken();
  order.probe_answered();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 1002, 1005, 1006, 1007, 1008, 1009}));
  EXPECT_TRUE(r.copies.empty());
}

TEST(InputOrder, AProbeVouchesForTheKeysHandedOverBeforeIt) {
  Recorder r;
  Order order(r.hooks());
  // Keys 1 and 2 never show in the page (an input method kept them).
  order.on_event(Key, 1);
  order.on_event(Key, 2);
  order.on_event(Button, 3);
  ASSERT_EQ(r.probes, 1);
  order.on_event(Key, 4);     // handed over after the probe, once click 3 goes
  order.on_event(Button, 5);  // so click 5 waits for key 4
  order.probe_answered();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 2, 1003, 1004}));
  EXPECT_TRUE(order.waiting());
  // The first probe spoke for keys 1 and 2 only: click 5 sends a probe of its own.
  ASSERT_EQ(r.probes, 2);
  order.probe_answered();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 2, 1003, 1004, 1005}));
  // An answer with no probe on its way changes nothing.
  order.probe_answered();
  order.on_event(Key, 6);
  order.on_event(Button, 7);
  EXPECT_TRUE(order.waiting());
  EXPECT_EQ(r.copies.size(), 1U);
}

TEST(InputOrder, KeyReportsTheWindowNeverHandedOverCountForNothing) {
  Recorder r;
  Order order(r.hooks());
  // A test driver's synthetic keys reach the page without passing the window.
  order.key_taken();
  order.key_taken();
  order.on_event(Key, 1);
  order.on_event(Button, 2);
  EXPECT_EQ(r.delivered, (std::vector<int>{1}));
  order.key_taken();
  order.probe_answered();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 1002}));
}

TEST(InputOrder, APageThatReportsNothingGetsWhatWaitsAndItsLateReportsStillCount) {
  Recorder r;
  Order order(r.hooks());
  order.on_event(Key, 1);
  order.on_event(Key, 2);
  order.on_event(Button, 3);
  // A report between two checks is progress; the wait's start counts as progress too.
  order.check_progress();
  order.key_taken();
  order.check_progress();
  EXPECT_TRUE(order.waiting());
  order.check_progress();
  EXPECT_EQ(r.delivered, (std::vector<int>{1, 2, 1003}));
  EXPECT_FALSE(order.waiting());
  // Key 2 is still counted on its way: its late report is not taken for key 4's.
  order.on_event(Key, 4);
  order.on_event(Button, 5);
  order.key_taken();
  EXPECT_TRUE(order.waiting());
  order.key_taken();
  // The first click's probe, late too, is still on its way: its answer lets the click go.
  EXPECT_TRUE(order.waiting());
  order.probe_answered();
  EXPECT_EQ(r.delivered.back(), 1005);
  // With nothing waiting, a check delivers nothing.
  order.check_progress();
  order.check_progress();
  EXPECT_EQ(r.delivered.size(), 5U);
}

TEST(InputOrder, AGonePageGetsWhatWaitsAndCountsNothingOnItsWay) {
  Recorder r;
  {
    Order order(r.hooks());
    order.on_event(Key, 1);
    order.on_event(Button, 2);
    order.on_event(Key, 3);
    order.on_event(Button, 4);
    order.page_gone();
    EXPECT_EQ(r.delivered, (std::vector<int>{1, 1002, 1003, 1004}));
    EXPECT_FALSE(order.waiting());
    // The probe went with the page: the next click that waits sends one of its own.
    order.on_event(Button, 5);
    order.on_event(Key, 6);
    order.on_event(Button, 7);
    EXPECT_EQ(r.delivered, (std::vector<int>{1, 1002, 1003, 1004, 5, 6}));
    EXPECT_EQ(r.probes, 2);
    order.probe_answered();
    EXPECT_EQ(r.delivered.back(), 1007);
    // What waits when the window goes is released with it.
    order.on_event(Key, 8);
    order.on_event(Button, 9);
    order.on_event(Motion, 10);
  }
  EXPECT_TRUE(r.copies.empty());
}

}  // namespace
}  // namespace tolvex::testing
