// Runs one primitive button action on the desktop: brightness changes, opening a URL through
// xdg-open, launching an application. Composite, variable and script actions are refused here:
// the planner expands the first, the press runs the others through the server state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "util/result.hpp"

namespace tolvex::actions {

struct GridActionOutcome {
  std::string message;
  std::optional<std::uint8_t> brightness;  // the level read back after a brightness change
  friend bool operator==(const GridActionOutcome&, const GridActionOutcome&) = default;
};

Result<GridActionOutcome> execute_grid_action(const grid::GridAction& action,
                                              brightness::BrightnessController& brightness);

}  // namespace tolvex::actions
