// Runs a planned press step by step. Delays are timer waits on the running coroutine's executor, so
// the connection waits while its worker thread serves others; the steps themselves are synchronous
// calls of the executor.
#include "server/press/plan_runner.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "text/text.hpp"

namespace tolvex::server::press {

namespace {

namespace asio = boost::asio;
using grid::GridAction;

// The longest wait the clock can represent; longer delays are cut to it rather than overflow.
constexpr std::uint64_t kMaxDelayMs = static_cast<std::uint64_t>(
    std::chrono::duration_cast<std::chrono::milliseconds>(asio::steady_timer::duration::max()).count() / 2);

// A press must end with a result whatever a step does.
Result<actions::GridActionOutcome> run_step(const GridAction& action,
                                            brightness::BrightnessController& brightness,
                                            actions::UserStoreSteps& user_stores) {
  try {
    return actions::execute_grid_action(action, brightness, &user_stores);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

bool is_blank(const std::string& s) {
  return text::is_valid_utf8(s) && text::trim(s).empty();
}

}  // namespace

asio::awaitable<Result<actions::GridActionOutcome>> execute_planned_actions(
    brightness::BrightnessController& brightness, actions::UserStoreSteps& user_stores,
    action_planner::Plan plan) {
  std::string last_message;
  std::optional<std::uint8_t> last_brightness;
  const auto executor = co_await asio::this_coro::executor;

  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string step_failed = "Step " + std::to_string(i + 1) + " failed: ";
    const action_planner::PlannedAction& planned = plan[i];
    if (planned.delay_ms != 0) {
      asio::steady_timer timer(executor);
      timer.expires_after(std::chrono::milliseconds(std::min(planned.delay_ms, kMaxDelayMs)));
      boost::system::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // Only a cancelled wait ends here; the rest of the plan does not run.
      if (ec) co_return fail(step_failed + ec.message());
    }
    auto outcome = run_step(planned.action, brightness, user_stores);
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

}  // namespace tolvex::server::press
