// Presses over a real connection: reply before the brightness broadcast it caused, a long press
// holding back only its own client, which afterwards gets only the newest 128 broadcasts (the
// older ones are skipped), a presser that goes away, and many clients pressing at once on one
// worker thread and on many.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/tree.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::testing {
namespace {

using Kind = WsEvent::Kind;
using grid::GridAction;

class PressE2e : public LanServerTest {
 protected:
  void SetUp() override {
    start(store_with({
        button("Bright", GridAction::BrightnessSet{70}),
        button("Slow",
               multi({step(1500, GridAction::SetVariable{"slow", "done"}), step(0, GridAction::None{})})),
        button("Fail",
               multi({step(0, GridAction::BrightnessSet{20}), step(0, GridAction::RunScript{"missing"})})),
        button("Marked",
               multi({step(0, GridAction::SetVariable{"started", "yes"}), step(1500, GridAction::None{})})),
    }));
  }
  // Presses "Marked" and waits until its first step has run: the press is then in its delay.
  void press_marked(WsClient& client) {
    ASSERT_TRUE(client.send_text(R"({"type":"grid/press","payload":{"index":3}})"));
    ASSERT_TRUE(wait_for([&] { return fixture_->variables->get().contains("STARTED"); }));
  }
};

constexpr const char* kMarkedResult =
    R"({"payload":{"index":3,"message":"Executed 2 actions.","ok":true},"type":"grid/action_result"})";

TEST_F(PressE2e, PresserGetsTheResultBeforeTheBroadcastItCaused) {
  auto presser = authed();
  auto other = authed();
  ASSERT_TRUE(presser->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  EXPECT_EQ(
      presser->next_text(),
      R"({"payload":{"index":0,"message":"Brightness set to 70%.","ok":true},"type":"grid/action_result"})");
  EXPECT_EQ(presser->next_text(),
            R"({"payload":{"display":"primary","value":70},"type":"brightness/changed"})");
  EXPECT_EQ(other->next_text(),
            R"({"payload":{"display":"primary","value":70},"type":"brightness/changed"})");
}

TEST_F(PressE2e, AFailedPlanBroadcastsNothing) {
  auto presser = authed();
  auto other = authed();
  ASSERT_TRUE(presser->send_text(R"({"type":"grid/press","payload":[2,"tap"]})"));
  EXPECT_EQ(
      presser->next_text(),
      R"({"payload":{"index":2,"message":"Step 2 failed: Selected script is missing. Re-link this button action.","ok":false},"type":"grid/action_result"})");
  // A press broadcasts before it replies: a message sent to every client now is the next each gets.
  state().events().send("after the press");
  EXPECT_EQ(presser->next_text(), "after the press");
  EXPECT_EQ(other->next_text(), "after the press");
  EXPECT_EQ(brightness().sets(), std::vector<std::uint8_t>{20});  // the first step's effect stays
}

TEST_F(PressE2e, ALongPressHoldsBackOnlyItsOwnClient) {
  auto presser = authed();
  auto other = authed();
  press_marked(*presser);
  ASSERT_TRUE(presser->send_text(R"({"type":"grid/get"})"));
  // The other client is served while the press waits out its delay.
  ASSERT_TRUE(other->send_text(R"({"type":"brightness/get"})"));
  EXPECT_EQ(other->next_text(), R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})");
  EXPECT_EQ(presser->next(200ms).kind, Kind::Timeout);
  EXPECT_EQ(presser->next_text(5s), kMarkedResult);
  // Its next message was handled only after the press.
  auto layout = presser->next_text();
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->ends_with(R"("type":"grid/layout"})"));
}

TEST_F(PressE2e, AClientHeldInAPressGetsTheNewest128Broadcasts) {
  auto presser = authed();
  auto other = authed();
  press_marked(*presser);
  for (int i = 0; i < 300; ++i) state().events().send("m" + std::to_string(i));
  EXPECT_EQ(presser->next_text(5s), kMarkedResult);
  std::vector<std::string> got;
  for (const WsEvent& e : presser->drain(500ms)) got.push_back(e.data);
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got.front(), "m172");
  EXPECT_EQ(got.back(), "m299");
  // The idle client keeps up and ends with the newest.
  auto seen = other->drain(500ms);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().data, "m299");
}

TEST_F(PressE2e, APresserThatGoesAwayStillHasItsPressRunAndLogged) {
  auto presser = authed();
  auto other = authed();
  ASSERT_TRUE(presser->send_text(R"({"type":"grid/press","payload":{"index":1,"trigger":"tap"}})"));
  ASSERT_TRUE(wait_for([&] { return client_count() == 2; }));
  presser->drop();
  ASSERT_TRUE(wait_for([&] { return state().action_log().stats().total_count == 1; }, 5s));
  auto entries = state().action_log().current();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].button_label, "Slow");
  EXPECT_TRUE(entries[0].ok);
  ASSERT_TRUE(wait_for([&] { return client_count() == 1; }));
  ASSERT_TRUE(other->send_text(R"({"type":"grid/get"})"));
  EXPECT_TRUE(other->next_text());
}

TEST_F(PressE2e, PressesOnTwoConnectionsRunAtTheSameTime) {
  auto a = authed();
  auto b = authed();
  press_marked(*a);
  // While a's press waits out its delay, b's press runs, is answered and is logged first.
  ASSERT_TRUE(b->send_text(R"({"type":"grid/press","payload":{"index":0,"trigger":"tap"}})"));
  EXPECT_EQ(
      b->next_text(30s),
      R"({"payload":{"index":0,"message":"Brightness set to 70%.","ok":true},"type":"grid/action_result"})");
  EXPECT_EQ(a->next_text(30s), kMarkedResult);
  auto entries = state().action_log().current();  // newest first
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].button_label, "Marked");
  EXPECT_EQ(entries[1].button_label, "Bright");
}

// Many clients press "none" buttons at once, back to back, so that entries meet in the action
// log's queue; on one worker thread and on several.
class ConcurrentPresses : public LanServerTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  static constexpr int kClients = 32;
  static constexpr int kPressesEach = 10;
  static constexpr std::size_t kButtons = 8;

  void SetUp() override {
    threads_ = GetParam();
    std::vector<grid::GridButton> buttons;
    for (std::size_t i = 0; i < kButtons; ++i)
      buttons.push_back(button("None " + std::to_string(i), GridAction::None{}));
    start(store_with(std::move(buttons)));
  }
};

TEST_P(ConcurrentPresses, EveryPressIsAnsweredAndLeavesOneEntryInIdAndFileOrder) {
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(authed());
    ASSERT_TRUE(clients.back());
  }
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pressers;
  for (int c = 0; c < kClients; ++c) {
    pressers.emplace_back([&, c] {
      WsClient& client = *clients[static_cast<std::size_t>(c)];
      const std::size_t index = static_cast<std::size_t>(c) % kButtons;
      const std::string press = R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}";
      const std::string reply =
          R"({"payload":{"index":)" + std::to_string(index) +
          R"(,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})";
      ready.fetch_add(1);
      while (ready.load() < kClients) std::this_thread::yield();
      for (int i = 0; i < kPressesEach; ++i) {
        if (!client.send_text(press) || client.next_text(10s) != reply) wrong.fetch_add(1);
      }
    });
  }
  for (auto& t : pressers) t.join();
  EXPECT_EQ(wrong.load(), 0) << "presses without their reply";

  // Every reply came after its entry was written: the log is complete now.
  constexpr std::size_t kTotal = std::size_t{kClients} * kPressesEach;
  EXPECT_EQ(state().action_log().stats().total_count, kTotal);
  const std::string text = read_file(fixture_->log_path);
  std::vector<std::uint64_t> ids;
  std::vector<std::size_t> per_button(kButtons, 0);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    auto entry =
        json::read_text(std::string_view(text).substr(start, end - start), server::action_logs::read_entry);
    ASSERT_TRUE(entry) << entry.error();
    ids.push_back(entry->id);
    ++per_button.at(entry->button_index);
    start = end + 1;
  }
  ASSERT_EQ(ids.size(), kTotal);
  // Ids are unique and rise with the offset of their line.
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i + 1);
  for (std::size_t b = 0; b < kButtons; ++b) EXPECT_EQ(per_button[b], kTotal / kButtons) << "button " << b;
  EXPECT_EQ(state().action_log().stats().storage_bytes, text.size());
}

INSTANTIATE_TEST_SUITE_P(Threads, ConcurrentPresses, ::testing::Values(1u, 8u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return info.param == 1 ? std::string("OneThread") : std::string("ManyThreads");
                         });

}  // namespace
}  // namespace tolvex::testing
