// Flattens a button action into primitive steps with their delays, flipping switch buttons on the
// way.
#include "server/action_planner/action_planner.hpp"

#include "util/saturating.hpp"

namespace tolvex::server::action_planner {

namespace {

using grid::GridAction;

Result<Plan> plan_switch(const GridAction::MultiActionSwitch& sw, SwitchStates& switches,
                         std::string_view press_key) {
  // The lock inside flip is released before the steps are planned; a switch nested in them calls
  // flip again on this thread, which would deadlock on the non-recursive mutex if it were still
  // held.
  const bool was_on = switches.flip(press_key, sw.initial_state_on);
  // Picks the steps for the state being entered: a first press with initial state off plans
  // on_steps, the next press off_steps.
  auto plan = plan_steps(was_on ? sw.off_steps : sw.on_steps, switches, press_key);
  if (!plan) return plan;
  // The placeholder keeps the plan non-empty, so a step holding this switch still keeps its delay
  // in plan_steps.
  if (plan->empty()) return Plan{PlannedAction{GridAction::None{}, 0}};
  return plan;
}

}  // namespace

bool SwitchStates::flip(std::string_view press_key, bool initial_on) {
  std::lock_guard lock(mutex_);
  // An existing entry is left as it is, so initial_on matters only at a key's first press.
  auto [entry, inserted] = states_.try_emplace(std::string(press_key), initial_on);
  const bool was_on = entry->second;
  entry->second = !was_on;
  return was_on;
}

std::unordered_map<std::string, bool> SwitchStates::snapshot() const {
  std::lock_guard lock(mutex_);
  return states_;
}

Result<Plan> plan_actions(const GridAction& action, SwitchStates& switches, std::string_view press_key) {
  if (const auto* multi = action.as<GridAction::MultiAction>())
    return plan_steps(multi->steps, switches, press_key);
  if (const auto* sw = action.as<GridAction::MultiActionSwitch>())
    return plan_switch(*sw, switches, press_key);
  return Plan{PlannedAction{action, 0}};
}

Result<Plan> plan_steps(const std::vector<grid::GridActionStep>& steps, SwitchStates& switches,
                        std::string_view press_key) {
  Plan result;
  for (const auto& step : steps) {
    auto planned = plan_actions(*step.action, switches, press_key);
    if (!planned) return planned;
    // A step that plans nothing drops its delay rather than passing it on.
    if (planned->empty()) continue;
    // Only the first entry takes the step's delay: 50 over nested delays 10 and 20 gives 60 and
    // 20.
    planned->front().delay_ms = saturating_add(planned->front().delay_ms, step.delay_ms);
    for (auto& entry : *planned) result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace tolvex::server::action_planner
