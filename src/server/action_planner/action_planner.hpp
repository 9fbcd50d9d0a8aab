// The action planner: flattens a button action into timed primitive steps at the moment of a press,
// flipping switch buttons (their on/off states, keyed by the press key) while it plans. It starts
// nothing and waits for nothing; the press runs the plan.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grid/model.hpp"
#include "util/result.hpp"

namespace tolvex::server::action_planner {

struct PlannedAction {
  grid::GridAction action;  // never multi_action or multi_action_switch
  std::uint64_t delay_ms = 0;
  friend bool operator==(const PlannedAction&, const PlannedAction&) = default;
};
using Plan = std::vector<PlannedAction>;

// The on/off states of switch buttons by press key, shared by every connection: created at a
// switch's first press from its initial state, never reset and never saved.
class SwitchStates {
 public:
  // Flips the state under `press_key` and returns the state before the flip (true: on).
  bool flip(std::string_view press_key, bool initial_on);
  // A copy of every state, for inspection.
  std::unordered_map<std::string, bool> snapshot() const;

 private:
  mutable std::mutex mutex_;  // held only to look up and flip one entry
  std::unordered_map<std::string, bool> states_;
};

Result<Plan> plan_actions(const grid::GridAction& action, SwitchStates& switches, std::string_view press_key);
Result<Plan> plan_steps(const std::vector<grid::GridActionStep>& steps, SwitchStates& switches,
                        std::string_view press_key);

}  // namespace tolvex::server::action_planner
