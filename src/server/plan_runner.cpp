// Runs a planned press step by step. Delays are timer waits on the running coroutine's executor, so
// the connection waits while its worker thread serves others; the steps themselves are synchronous.
#include "server/plan_runner.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/state.hpp"
#include "text/text.hpp"

namespace tolvex::server::action_planner {

namespace {

namespace asio = boost::asio;
using grid::GridAction;

// The longest wait the clock can represent; longer delays are cut to it rather than overflow.
constexpr std::uint64_t kMaxDelayMs = static_cast<std::uint64_t>(
    std::chrono::duration_cast<std::chrono::milliseconds>(asio::steady_timer::duration::max()).count() / 2);

struct StepOutcome {
  std::string message;
  std::optional<std::uint8_t> brightness;
};

Result<StepOutcome> run_step(ServerState& state, const GridAction& action) {
  try {
    if (const auto* set = action.as<GridAction::SetVariable>()) {
      auto r = state.set_user_variable_from_action(set->name, set->value);
      if (!r) return fail(std::move(r).error());
      return StepOutcome{std::move(*r), std::nullopt};
    }
    if (const auto* script = action.as<GridAction::RunScript>()) {
      auto r = state.run_saved_script(script->script_id);
      if (!r) return fail(std::move(r).error());
      return StepOutcome{std::move(*r), std::nullopt};
    }
    auto r = actions::execute_grid_action(action, *state.brightness);
    if (!r) return fail(std::move(r).error());
    return StepOutcome{std::move(r->message), r->brightness};
  } catch (const std::exception& e) {
    // A press must end with a result whatever a step does.
    return fail(std::string(e.what()));
  }
}

bool is_blank(const std::string& s) {
  return text::is_valid_utf8(s) && text::trim(s).empty();
}

}  // namespace

asio::awaitable<Result<actions::GridActionOutcome>> execute_planned_actions(
    std::shared_ptr<ServerState> state, Plan plan) {
  std::string last_message;
  std::optional<std::uint8_t> last_brightness;
  const auto executor = co_await asio::this_coro::executor;

  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string step_failed = "Step " + std::to_string(i + 1) + " failed: ";
    const PlannedAction& planned = plan[i];
    if (planned.delay_ms != 0) {
      asio::steady_timer timer(executor);
      timer.expires_after(std::chrono::milliseconds(std::min(planned.delay_ms, kMaxDelayMs)));
      boost::system::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // Only a cancelled wait ends here; the rest of the plan does not run.
      if (ec) co_return fail(step_failed + ec.message());
    }
    auto outcome = run_step(*state, planned.action);
    if (!outcome) co_return fail(step_failed + outcome.error());
    if (outcome->brightness) last_brightness = outcome->brightness;
    if (!is_blank(outcome->message)) last_message = std::move(outcome->message);
  }

  std::string message;
  if (plan.size() >= 2) {
    message = "Executed " + std::to_string(plan.size()) + " actions.";
  } else {
    message = last_message.empty() ? "Action executed." : last_message;
  }
  co_return actions::GridActionOutcome{std::move(message), last_brightness};
}

}  // namespace tolvex::server::action_planner
