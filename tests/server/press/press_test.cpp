// The press pipeline without a socket, reached as the dispatch hands it a "grid/press": refusals
// without log entries, results and their log entries, a brightness change broadcast only after a
// whole success, press keys and the exact active-layout lookup.
#include "server/press/press.hpp"

#include <gtest/gtest.h>

#include "json/parser.hpp"
#include "server/ws/dispatch.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::server::press {
namespace {

using grid::GridAction;
using testing::button;
using testing::multi;
using testing::step;

// Drives presses through the same message handler a connection uses, with a recording sink in
// place of the socket. A test has to call use() first, because the fixture pointer is null until
// then.
class PressPipeline : public ::testing::Test {
 protected:
  // Replaces the whole fixture, so a second call in one test starts from a new state with its own
  // log, variables and brightness.
  void use(grid::GridLayoutStore store) {
    fixture_ = std::make_unique<testing::StateFixture>(std::move(store));
  }

  // The replies to one "grid/press" with this payload text.
  std::vector<std::string> press(std::string_view payload) {
    // The sink lives on this stack frame, so the coroutine has to finish before the texts are
    // returned. They are in the order in which they were sent.
    testing::RecordingSink sink;
    // Text that is not JSON fails the test here and never reaches the handler. "null" is valid
    // JSON, so it does reach it and is refused there.
    auto node = json::parse_text(payload);
    EXPECT_TRUE(node) << payload;
    if (!node) return {};
    testing::run_coro(
        ws::handle_ws_client_message(fixture_->state, wire::WsClientMessage{"grid/press", *node}, sink));
    return sink.texts;
  }
  // Newest entry first, so front() belongs to the latest press.
  std::vector<action_logs::ActionLogEntry> log() { return fixture_->state->action_log().current(); }

  std::unique_ptr<testing::StateFixture> fixture_;
};

// Builds the expected reply byte for byte, with the keys in alphabetical order. The message is put
// in without escaping, so it must not contain quotes or backslashes.
std::string result(int index, bool ok, std::string_view message) {
  return R"({"payload":{"index":)" + std::to_string(index) + R"(,"message":")" + std::string(message) +
         R"(","ok":)" + (ok ? "true" : "false") + R"(},"type":"grid/action_result"})";
}

TEST_F(PressPipeline, RefusalsAreErrorsWithoutLogEntries) {
  use(testing::store_with({button("A", GridAction::None{})}));
  using V = std::vector<std::string>;
  // With one button only index 0 exists, so 1 is the first index out of range.
  EXPECT_EQ(
      press(R"({"index":1})"),
      V{R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},"type":"error"})"});
  EXPECT_EQ(press("null"),
            V{R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})"});
  // An unknown trigger makes the whole payload invalid. It does not fall back to a tap, as a
  // missing trigger does.
  EXPECT_EQ(press(R"({"index":0,"trigger":"swipe"})"),
            V{R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})"});
  // The active id has a leading space and so matches no layout: ids are compared as they stand,
  // without trimming. Index 0 is valid, which leaves the layout as the only cause.
  use(testing::store_with({button("A", GridAction::None{})}, " main"));
  EXPECT_EQ(press(R"({"index":0})"),
            V{R"({"payload":{"code":"bad_request","message":"Active layout is missing"},"type":"error"})"});
  EXPECT_TRUE(log().empty());
}

TEST_F(PressPipeline, ResultsAndTheirLogEntries) {
  use(testing::store_with({
      button("Nothing", GridAction::None{}),
      button("Empty", multi({})),
      button("Var", GridAction::SetVariable{" mode ", "on"}),
      button("Three",
             multi({step(0, GridAction::SetVariable{"A", "1"}), step(0, GridAction::SetVariable{"B", "2"}),
                    step(0, GridAction::BrightnessSet{10})})),
      button("Broken",
             multi({step(0, GridAction::SetVariable{"C", "3"}), step(0, GridAction::RunScript{"gone"})})),
  }));
  // The type and trigger are those expected in the log entry. The type is that of the action the
  // trigger resolves to, so a double tap on the "Var" button logs "none", while a tap on it logs
  // "set_variable". An empty multi action still logs "multi_action". The payload may be an object
  // or an array of index and trigger.
  struct Case {
    const char* payload;
    std::string reply;
    const char* type;
    const char* trigger;
  } cases[] = {
      {R"({"index":0})", result(0, true, "No action is assigned."), "none", "tap"},
      {R"({"index":0,"trigger":"hold"})", result(0, true, "No action is assigned."), "none", "hold"},
      {R"({"index":1})", result(1, true, "Action executed."), "multi_action", "tap"},
      {R"([2,"double_tap"])", result(2, true, "No action is assigned."), "none", "double_tap"},
      {R"({"index":2})", result(2, true, "Variable MODE set."), "set_variable", "tap"},
      {R"({"index":3})", result(3, true, "Executed 3 actions."), "multi_action", "tap"},
      {R"({"index":4})",
       result(4, false, "Step 2 failed: Selected script is missing. Re-link this button action."),
       "multi_action", "tap"},
  };
  // All cases share one state and the log grows by one entry per press, so the front entry has to
  // be the one this case wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(press(c.payload), std::vector<std::string>{c.reply});
    auto entries = log();
    ASSERT_FALSE(entries.empty());
    const auto& newest = entries.front();
    EXPECT_EQ(newest.layout_id, "main");
    EXPECT_EQ(newest.layout_name, "Main");
    EXPECT_EQ(newest.action_type, c.type);
    EXPECT_EQ(newest.trigger, c.trigger);
  }
  auto entries = log();
  // Seven cases leave seven entries. The failed plan is among them: a press that was accepted is
  // logged whatever its result, unlike a refusal.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries.front().button_label, "Broken");
  EXPECT_FALSE(entries.front().ok);
  EXPECT_EQ(entries.front().result_message,
            "Step 2 failed: Selected script is missing. Re-link this button action.");
  // The failed press's first step stays done.
  EXPECT_EQ(fixture_->variables->get().at("C"), "3");
}

TEST_F(PressPipeline, OnlyAWholeSuccessBroadcastsTheLastLevel) {
  use(testing::store_with({
      button("One", GridAction::BrightnessSet{70}),
      button("Two",
             multi({step(0, GridAction::BrightnessSet{20}), step(0, GridAction::BrightnessAdjust{5})})),
      button("Then fail",
             multi({step(0, GridAction::BrightnessSet{60}), step(0, GridAction::RunScript{"x"})})),
  }));
  // Subscribed before the first press so that no broadcast is missed. try_next() does not wait and
  // gives nullopt when nothing is queued.
  auto subscriber = fixture_->state->events().subscribe();
  EXPECT_EQ(press(R"({"index":0})"), std::vector<std::string>{result(0, true, "Brightness set to 70%.")});
  EXPECT_EQ(subscriber->try_next(),
            R"({"payload":{"display":"primary","value":70},"type":"brightness/changed"})");
  EXPECT_EQ(press(R"({"index":1})"), std::vector<std::string>{result(1, true, "Executed 2 actions.")});
  // The two steps set 20 and then 20 + 5 = 25. Only 25 is announced, and the empty queue after it
  // shows that the 20 in between was not.
  EXPECT_EQ(subscriber->try_next(),
            R"({"payload":{"display":"primary","value":25},"type":"brightness/changed"})");
  EXPECT_EQ(subscriber->try_next(), std::nullopt);
  // The first step does set 60, but the plan then fails, so subscribers hear nothing of that
  // level.
  press(R"({"index":2})");
  EXPECT_EQ(subscriber->try_next(), std::nullopt);
  // The controller saw every level, including the 20 and the 60 that were not broadcast. An
  // adjustment reaches it as the resulting level, here 25.
  EXPECT_EQ(fixture_->brightness->sets(), (std::vector<std::uint8_t>{70, 20, 25, 60}));
}

// The layout id goes into the key unchanged, leading space included. Tap and hold on one button
// give different keys, so anything stored by key is separate for each trigger.
TEST(PressKey, JoinsLayoutIndexAndTrigger) {
  EXPECT_EQ(press_key("main", 3, grid::GridTriggerKind::DoubleTap), "main:3:double_tap");
  EXPECT_EQ(press_key(" odd id", 0, grid::GridTriggerKind::Tap), " odd id:0:tap");
  EXPECT_NE(press_key("main", 1, grid::GridTriggerKind::Tap),
            press_key("main", 1, grid::GridTriggerKind::Hold));
}

TEST(ResolvePress, FindsTheFirstExactIdAndTheTriggersAction) {
  grid::GridLayoutStore store = testing::store_with({button("x", GridAction::None{})});
  // The copy keeps the id of the first layout, so two layouts match the active id. The changed
  // name and label show which of them was found.
  grid::SavedGridLayout twin = store.layouts[0];
  twin.name = "Twin";
  twin.layout.buttons[0].label = "y";
  store.layouts.push_back(twin);
  grid::GridButton held = button("z", GridAction::BrightnessSet{5});
  // Tap sets 5 and hold sets 9, so the level alone tells which of the button's actions was picked.
  held.interactions.on_hold = GridAction::BrightnessSet{9};
  // Added after the twin was copied, so only the first layout has a second button. Finding index 1
  // below therefore also shows that the first layout is in use.
  store.layouts[0].layout.buttons.push_back(held);

  auto first = resolve_press(store, {0, grid::GridTriggerKind::Tap});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->layout_name, "Main");
  EXPECT_EQ(first->button_label, "x");
  auto hold = resolve_press(store, {1, grid::GridTriggerKind::Hold});
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->action, GridAction(GridAction::BrightnessSet{9}));
  // The first layout has two buttons, so 2 is just past the end.
  EXPECT_EQ(resolve_press(store, {2, grid::GridTriggerKind::Tap}).error().message,
            "Grid button index is out of range");
  // Differs from the stored id only in case, which is enough for no match.
  store.active_layout_id = "MAIN";
  EXPECT_EQ(resolve_press(store, {0, grid::GridTriggerKind::Tap}).error().message,
            "Active layout is missing");
}

}  // namespace
}  // namespace tolvex::server::press
