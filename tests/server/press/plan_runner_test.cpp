// The plan runner on a real server state (temporary files) with a fake brightness controller:
// result messages, step numbering, the first failure, the last level, and asynchronous delays.
#include "server/press/plan_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "server/state/state.hpp"
#include "support/state_fixture.hpp"
#include "variables/variables.hpp"

namespace tolvex::server::press {
namespace {

namespace asio = boost::asio;
using action_planner::Plan;
using action_planner::PlannedAction;
using actions::GridActionOutcome;
using brightness::BrightnessDomainError;
using grid::GridAction;
using grid::GridActionStep;
using tolvex::testing::read_file;

// Completion handler for the coroutines spawned below. An exception that leaves a coroutine comes
// out of io.run() and fails the test, where it would otherwise be lost and show up only as a
// missing result.
void rethrow(const std::exception_ptr& e) {
  if (e) std::rethrow_exception(e);
}

// The delay is in milliseconds and comes before the action, so zero means the step starts right
// after the one before it.
PlannedAction planned(GridAction action, std::uint64_t delay = 0) {
  return PlannedAction{std::move(action), delay};
}

// GoogleTest builds a new object for each test, so levels, variables and files never carry over.
// The member order matters: fake is initialised from fixture.brightness, so fixture has to be
// declared first.
class PlanRunnerTest : public ::testing::Test {
 protected:
  PlanRunnerTest() {
    scripts::UserScript hello;
    hello.id = "s1";
    hello.name = "Say hello";
    hello.language = scripts::UserScriptLanguage::Bash;
    hello.code = "true";
    fixture.brightness->set_level(50);
    // "s1" is the one script stored here, so a step that names any other id fails as missing.
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(fixture.scripts->replace(scripts::UserScriptsStore{1, {hello}}));
    state = fixture.make(grid::GridLayoutStore::default_store());
  }

  // Runs the plan to its end on the calling thread. The coroutine captures plan and out by
  // reference, which holds because io.run() returns before this frame goes away.
  Result<GridActionOutcome> run(Plan plan) {
    asio::io_context io;
    std::optional<Result<GridActionOutcome>> out;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          out.emplace(co_await execute_planned_actions(*fake, stores(), plan));
        },
        rethrow);
    io.run();
    // io.run() also returns when it has no work left, so an empty out becomes an ordinary failure
    // instead of a dereference of nothing.
    if (!out) return fail("the plan did not finish");
    return std::move(*out);
  }

  UserStores& stores() { return state->user_stores(); }

  tolvex::testing::StateFixture fixture;
  std::shared_ptr<tolvex::testing::FakeBrightness> fake = fixture.brightness;
  std::shared_ptr<ServerState> state;
};

TEST_F(PlanRunnerTest, EmptyAndSingleStepPlansReportTheStepsOwnText) {
  // The second field of the outcome is the brightness level, empty when no step gave one. An empty
  // plan still succeeds, with a text of its own.
  EXPECT_EQ(*run({}), (GridActionOutcome{"Action executed.", {}}));
  EXPECT_EQ(*run({planned(GridAction::None{})}), (GridActionOutcome{"No action is assigned.", {}}));
  EXPECT_EQ(*run({planned(GridAction::RunScript{"s1"})}),
            (GridActionOutcome{"Started script: Say hello", {}}));

  // The name is trimmed and upper-cased before use, so " mode " is both reported and stored as
  // MODE. The file is read as well, to show that the value reached the disk.
  EXPECT_EQ(*run({planned(GridAction::SetVariable{" mode ", "on air"})}),
            (GridActionOutcome{"Variable MODE set.", {}}));
  EXPECT_EQ(stores().variables().get().at("MODE"), "on air");
  EXPECT_NE(read_file(fixture.variables_path).find("\"value\": \"on air\""), std::string::npos);

  // The fake now reports 49 whatever was asked for. Setting 50 must give 49 in both the text and
  // the level, because the outcome tells what the display reads back.
  fake->read_back(49);
  EXPECT_EQ(*run({planned(GridAction::BrightnessSet{50})}),
            (GridActionOutcome{"Brightness set to 49%.", 49}));
}

TEST_F(PlanRunnerTest, SeveralStepsReportTheirCountAndTheLastLevel) {
  // The level goes to 30, the variable step leaves it alone, and the adjustment gives 30 + 10 =
  // 40. With more than one step the text is the count, not any step's own message.
  auto r = run({planned(GridAction::BrightnessSet{30}), planned(GridAction::SetVariable{"A", "1"}),
                planned(GridAction::BrightnessAdjust{10})});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (GridActionOutcome{"Executed 3 actions.", 40}));

  // A later step without a level does not clear the last one.
  EXPECT_EQ(*run({planned(GridAction::BrightnessSet{70}), planned(GridAction::None{})}),
            (GridActionOutcome{"Executed 2 actions.", 70}));
}

TEST_F(PlanRunnerTest, StepNumbersCountExpandedSteps) {
  // The inner pair expands to steps 1 and 2, which makes the missing script step 3. Counting only
  // the outer action's entries would call it step 2.
  const GridAction pair = GridAction::MultiAction{
      {GridActionStep{0, GridAction(GridAction::None{})}, GridActionStep{0, GridAction(GridAction::None{})}}};
  const GridAction press = GridAction::MultiAction{
      {GridActionStep{0, pair}, GridActionStep{0, GridAction(GridAction::RunScript{"gone"})}}};
  auto plan = action_planner::plan_actions(press, state->switch_states(), "default:0:tap");
  ASSERT_TRUE(plan.ok());
  auto r = run(*plan);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Step 3 failed: Selected script is missing. Re-link this button action.");

  // A failure carries its step number even in a plan of one step, unlike a success, which keeps
  // the step's own text.
  auto launch = run({planned(GridAction::LaunchApp{"no-such-tolvex-app", {}})});
  ASSERT_FALSE(launch.ok());
  EXPECT_EQ(launch.error(),
            "Step 1 failed: Could not launch 'no-such-tolvex-app': No such file or directory (os error 2)");
}

TEST_F(PlanRunnerTest, FirstFailureStopsTheStepsAfterIt) {
  fake->fail_with(BrightnessDomainError::unsupported());
  // Each step after the failing one would set a variable had it run, with or without a delay.
  auto r = run({planned(GridAction::SetVariable{"A", "1"}), planned(GridAction::BrightnessSet{10}),
                planned(GridAction::SetVariable{"B", "2"}), planned(GridAction::SetVariable{"C", "3"}, 20)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Step 2 failed: brightness control is unsupported on this device");
  // A ran before the failure and is not rolled back, while B and the delayed C never ran. Memory
  // and file are both checked, so neither may hold more than the other.
  EXPECT_EQ(stores().variables().get(), (variables::UserVariables{{"A", "1"}}));
  EXPECT_EQ(*variables::load_or_create_user_variables(fixture.variables_path),
            (variables::UserVariables{{"A", "1"}}));
}

TEST_F(PlanRunnerTest, DelaysWaitWithoutHoldingTheThread) {
  // One thread runs both the plan and a ticking task; the ticks can only happen while the plan
  // waits if the wait is asynchronous.
  asio::io_context io;
  // Plain variables are enough for what the two coroutines share, since a single thread runs both
  // of them.
  bool done = false;
  int ticks = 0;
  std::optional<int> ticks_at_step;
  // Takes the tick count at the moment the level is set, which is when the delay ends. The
  // optional tells a level that was never set from one set after zero ticks.
  fake->on_set([&] { ticks_at_step = ticks; });
  std::optional<Result<GridActionOutcome>> out;
  std::chrono::steady_clock::duration waited{};
  Plan plan = {planned(GridAction::BrightnessSet{80}, 1500)};

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        const auto start = std::chrono::steady_clock::now();
        out.emplace(co_await execute_planned_actions(*fake, stores(), std::move(plan)));
        waited = std::chrono::steady_clock::now() - start;
        done = true;
      },
      rethrow);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        // The loop has to end once the plan is done, or the timer would give io.run() work for
        // ever.
        while (!done) {
          timer.expires_after(std::chrono::milliseconds(20));
          co_await timer.async_wait(asio::use_awaitable);
          ++ticks;
        }
      },
      rethrow);
  io.run();

  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->ok()) << out->error();
  EXPECT_EQ(**out, (GridActionOutcome{"Brightness set to 80%.", 80}));
  // The bound sits 10 ms under the delay of 1500 ms to leave room for timing.
  EXPECT_GE(waited, std::chrono::milliseconds(1490));
  ASSERT_TRUE(ticks_at_step.has_value());
  // About 75 ticks of 20 ms fit into the delay. Asking for five keeps the test steady on a loaded
  // machine, while a blocked thread would give almost none.
  EXPECT_GE(*ticks_at_step, 5);
}

}  // namespace
}  // namespace tolvex::server::press
