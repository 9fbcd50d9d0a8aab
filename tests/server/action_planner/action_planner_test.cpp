// The action planner: primitive actions, delay folding through nested sequences, dropped delays,
// and switch buttons alternating under their press key.
#include "server/action_planner/action_planner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvex::server::action_planner {
namespace {

using grid::GridAction;
using grid::GridActionStep;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

GridActionStep step(std::uint32_t delay, GridAction action) {
  return GridActionStep{delay, std::move(action)};
}
GridAction multi(std::vector<GridActionStep> steps) {
  return GridAction::MultiAction{std::move(steps)};
}
// The default initial_on of false makes the first press under a fresh key run the `on` side,
// because a press flips the state before it picks a side.
GridAction toggle(std::vector<GridActionStep> on, std::vector<GridActionStep> off, bool initial_on = false) {
  return GridAction::MultiActionSwitch{std::move(on), std::move(off), initial_on};
}
GridAction url(std::string u) {
  return GridAction::OpenUrl{std::move(u)};
}
// The delay here is 64 bits wide while a step's is 32, since a planned delay can be the sum of
// several nested step delays.
PlannedAction planned(GridAction action, std::uint64_t delay = 0) {
  return PlannedAction{std::move(action), delay};
}

class PlannerTest : public ::testing::Test {
 protected:
  // Each call acts as one press: it reads and updates the fixture's `switches`, so repeated calls
  // with the same key in a test see the state the previous call left. A failed plan is recorded
  // without stopping the test and comes back as an empty Plan, so the caller's matcher still has
  // something to compare.
  Plan plan(const GridAction& action, std::string_view key = "main:3:tap") {
    auto r = plan_actions(action, switches, key);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : Plan{};
  }

  // GoogleTest builds a new fixture for each test, so each one starts with no stored switch state.
  SwitchStates switches;
};

TEST_F(PlannerTest, PrimitiveActionsPlanThemselvesWithoutDelay) {
  for (const GridAction& action :
       {GridAction(GridAction::None{}), GridAction(GridAction::BrightnessAdjust{-5}),
        GridAction(GridAction::BrightnessSet{70}), url(" https://tolvex.app "),
        GridAction(GridAction::LaunchApp{"app", {"a b"}}), GridAction(GridAction::SetVariable{"mode", "x"}),
        GridAction(GridAction::RunScript{"s1"})}) {
    SCOPED_TRACE(action.kind());
    // The spaces around the URL and inside the launch argument must come through unchanged, as the
    // planned action is compared with the input itself.
    EXPECT_THAT(plan(action), ElementsAre(planned(action)));
  }
  // Planning actions that hold no switch must not create an entry for the press key.
  EXPECT_TRUE(switches.snapshot().empty());
}

TEST_F(PlannerTest, StepDelaysFoldOntoTheFirstActionOfEachStep) {
  // X after 500, then a nested sequence: Y after 200, Z after 300.
  EXPECT_THAT(plan(multi({step(500, url("X")), step(0, multi({step(200, url("Y")), step(300, url("Z"))}))})),
              ElementsAre(planned(url("X"), 500), planned(url("Y"), 200), planned(url("Z"), 300)));
  // An outer delay adds to the inner one in front of the same action.
  EXPECT_THAT(plan(multi({step(100, multi({step(50, url("X")), step(7, url("Y"))}))})),
              ElementsAre(planned(url("X"), 150), planned(url("Y"), 7)));
  // Two maximal delays add up to 8589934590; a 32-bit sum would wrap to 4294967294. The 2ull keeps
  // the expected product in 64 bits too.
  const std::uint32_t max32 = 4294967295u;
  EXPECT_THAT(plan(multi({step(max32, multi({step(max32, url("X"))}))})),
              ElementsAre(planned(url("X"), 2ull * max32)));
}

TEST_F(PlannerTest, StepsThatPlanNothingDropTheirDelay) {
  // The 1000 goes with its empty step instead of carrying over, so X is planned at 0.
  EXPECT_THAT(plan(multi({step(1000, multi({})), step(0, url("X"))})), ElementsAre(planned(url("X"), 0)));
  // Both the outer 1000 and the inner 5 vanish, leaving X only its own 20.
  EXPECT_THAT(plan(multi({step(1000, multi({step(5, multi({}))})), step(20, url("X"))})),
              ElementsAre(planned(url("X"), 20)));
  EXPECT_THAT(plan(multi({})), ElementsAre());
}

TEST_F(PlannerTest, SwitchAlternatesStartingFromItsInitialState) {
  const GridAction sw = toggle({step(0, url("on"))}, {step(0, url("off"))});
  EXPECT_THAT(plan(sw), ElementsAre(planned(url("on"))));
  // The entry holds the state after the flip: true means the `on` side ran last.
  EXPECT_THAT(switches.snapshot(), UnorderedElementsAre(Pair("main:3:tap", true)));
  EXPECT_THAT(plan(sw), ElementsAre(planned(url("off"))));
  EXPECT_THAT(switches.snapshot(), UnorderedElementsAre(Pair("main:3:tap", false)));
  EXPECT_THAT(plan(sw), ElementsAre(planned(url("on"))));

  const GridAction starts_on = toggle({step(0, url("on"))}, {step(0, url("off"))}, true);
  // A key of its own is needed: "main:3:tap" already holds true by now, so it would give "off"
  // whatever initial_on says.
  EXPECT_THAT(plan(starts_on, "main:4:tap"), ElementsAre(planned(url("off"))));
  EXPECT_THAT(plan(starts_on, "main:4:tap"), ElementsAre(planned(url("on"))));
}

TEST_F(PlannerTest, EmptySidePlansOneNoneAndStillFlips) {
  const GridAction sw = toggle({}, {step(0, url("off"))});
  EXPECT_THAT(plan(sw), ElementsAre(planned(GridAction::None{})));
  EXPECT_TRUE(switches.snapshot().at("main:3:tap"));
  EXPECT_THAT(plan(sw), ElementsAre(planned(url("off"))));

  // A side whose steps plan to nothing counts as empty too, and the step delay lands on the none.
  EXPECT_THAT(plan(multi({step(250, toggle({step(9, multi({}))}, {}))}), "other:0:tap"),
              ElementsAre(planned(GridAction::None{}, 250)));
}

TEST_F(PlannerTest, SideStepsKeepTheirDelays) {
  EXPECT_THAT(plan(toggle({step(300, url("A")), step(0, url("B"))}, {})),
              ElementsAre(planned(url("A"), 300), planned(url("B"), 0)));
}

TEST_F(PlannerTest, EachPressKeyKeepsItsOwnState) {
  const GridAction sw = toggle({step(0, url("on"))}, {step(0, url("off"))});
  EXPECT_THAT(plan(sw, "main:0:tap"), ElementsAre(planned(url("on"))));
  EXPECT_THAT(plan(sw, "main:0:hold"), ElementsAre(planned(url("on"))));
  EXPECT_THAT(plan(sw, "other:0:tap"), ElementsAre(planned(url("on"))));
  EXPECT_THAT(plan(sw, "main:0:tap"), ElementsAre(planned(url("off"))));
  // "main:0:tap" was pressed twice and is back at false; the other two keys were pressed once each
  // and stay true.
  EXPECT_THAT(switches.snapshot(), UnorderedElementsAre(Pair("main:0:tap", false), Pair("main:0:hold", true),
                                                        Pair("other:0:tap", true)));
}

TEST_F(PlannerTest, SwitchesInOnePressShareTheEntry) {
  // Two switches in one sequence: the first sees the stored state, the second the flipped one.
  const GridAction both = multi({step(0, toggle({step(0, url("1-on"))}, {step(0, url("1-off"))})),
                                 step(0, toggle({step(0, url("2-on"))}, {step(0, url("2-off"))}))});
  // With no entry the state starts at false: the first switch flips it to true and gives "1-on",
  // the second flips it back to false and gives "2-off". Two flips per press make the next press
  // plan the same.
  EXPECT_THAT(plan(both), ElementsAre(planned(url("1-on")), planned(url("2-off"))));
  EXPECT_FALSE(switches.snapshot().at("main:3:tap"));
  EXPECT_THAT(plan(both), ElementsAre(planned(url("1-on")), planned(url("2-off"))));

  // A switch whose chosen side is one further switch leaves the entry as it found it.
  const GridAction nested = toggle({step(0, toggle({step(0, url("inner-on"))}, {step(0, url("inner-off"))}))},
                                   {step(0, url("outer-off"))});
  // The outer switch flips false to true before its side is planned, so the inner one finds true,
  // flips it to false and picks "inner-off".
  EXPECT_THAT(plan(nested, "main:5:tap"), ElementsAre(planned(url("inner-off"))));
  EXPECT_FALSE(switches.snapshot().at("main:5:tap"));
}

TEST_F(PlannerTest, PlanStepsPlansAListDirectly) {
  auto r = plan_steps({step(10, url("A")), step(0, multi({})), step(20, toggle({step(5, url("B"))}, {}))},
                      switches, "main:1:release");
  ASSERT_TRUE(r.ok());
  // The empty middle step adds nothing, and B gets 20 from its outer step plus 5 from the switch's
  // side.
  EXPECT_THAT(*r, ElementsAre(planned(url("A"), 10), planned(url("B"), 25)));
  EXPECT_TRUE(switches.snapshot().at("main:1:release"));
}

}  // namespace
}  // namespace tolvex::server::action_planner
