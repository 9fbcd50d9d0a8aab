// Flattens a button action into timed primitive steps at the moment of a press, flipping switch
// buttons (keyed by the press key) while it plans. Starts nothing and waits for nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "grid/model.hpp"
#include "util/result.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::server::action_planner {

struct PlannedAction {
  grid::GridAction action;  // never multi_action or multi_action_switch
  std::uint64_t delay_ms = 0;
  friend bool operator==(const PlannedAction&, const PlannedAction&) = default;
};
using Plan = std::vector<PlannedAction>;

Result<Plan> plan_actions(const grid::GridAction& action, ServerState& state, std::string_view press_key);
Result<Plan> plan_steps(const std::vector<grid::GridActionStep>& steps, ServerState& state,
                        std::string_view press_key);

}  // namespace tolvex::server::action_planner
