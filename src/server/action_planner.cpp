// Flattens a button action into primitive steps with their delays, flipping switch buttons on the
// way. The switch-state mutex is held only to look up and flip one entry.
#include "server/action_planner.hpp"

#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include "server/state.hpp"

namespace tolvex::server::action_planner {

namespace {

using grid::GridAction;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The state before the flip (true: on), or nothing when the lock could not be taken.
std::optional<bool> flip_switch(ServerState& state, std::string_view press_key, bool initial_state_on) {
  try {
    std::lock_guard lock(state.switch_states->mutex);
    auto [entry, inserted] =
        state.switch_states->states.try_emplace(std::string(press_key), initial_state_on);
    const bool was_on = entry->second;
    entry->second = !was_on;
    return was_on;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

Result<Plan> plan_switch(const GridAction::MultiActionSwitch& sw, ServerState& state,
                         std::string_view press_key) {
  const auto was_on = flip_switch(state, press_key, sw.initial_state_on);
  if (!was_on) return fail("Could not lock switch state.");
  auto plan = plan_steps(*was_on ? sw.off_steps : sw.on_steps, state, press_key);
  if (!plan) return plan;
  if (plan->empty()) return Plan{PlannedAction{GridAction::None{}, 0}};
  return plan;
}

}  // namespace

Result<Plan> plan_actions(const GridAction& action, ServerState& state, std::string_view press_key) {
  if (const auto* multi = action.as<GridAction::MultiAction>())
    return plan_steps(multi->steps, state, press_key);
  if (const auto* sw = action.as<GridAction::MultiActionSwitch>()) return plan_switch(*sw, state, press_key);
  return Plan{PlannedAction{action, 0}};
}

Result<Plan> plan_steps(const std::vector<grid::GridActionStep>& steps, ServerState& state,
                        std::string_view press_key) {
  Plan result;
  for (const auto& step : steps) {
    auto planned = plan_actions(*step.action, state, press_key);
    if (!planned) return planned;
    // A step that plans nothing drops its delay rather than passing it on.
    if (planned->empty()) continue;
    planned->front().delay_ms = saturating_add(planned->front().delay_ms, step.delay_ms);
    for (auto& entry : *planned) result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace tolvex::server::action_planner
