// Presses over a real connection: reply before the brightness broadcast it caused, a long press
// holding back only its own client, which afterwards gets only the newest 128 broadcasts (the
// older ones are skipped), and a presser that goes away.
#include <gtest/gtest.h>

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
  EXPECT_EQ(presser->next(300ms).kind, Kind::Timeout);
  EXPECT_EQ(other->next(100ms).kind, Kind::Timeout);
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
  ASSERT_TRUE(a->send_text(R"({"type":"grid/press","payload":{"index":1}})"));
  ASSERT_TRUE(b->send_text(R"({"type":"grid/press","payload":{"index":1,"trigger":"tap"}})"));
  // Both finish within one delay's time plus slack, not two.
  EXPECT_TRUE(a->next_text(5s));
  EXPECT_TRUE(b->next_text(1000ms));
  EXPECT_EQ(state().action_log().stats().total_count, 2u);
}

}  // namespace
}  // namespace tolvex::testing
