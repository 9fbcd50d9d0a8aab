// The action executor: runs one primitive button action on the desktop, the one place where every
// kind is dispatched. Brightness changes go to the controller, URLs to xdg-open, applications start
// as detached processes, and variable and script steps go to the user's stores through a small
// interface. Composite actions are refused: the planner expands them first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "util/result.hpp"

namespace tolvex::actions {

struct GridActionOutcome {
  std::string message;
  std::optional<std::uint8_t> brightness;  // the level read back after a brightness change
  friend bool operator==(const GridActionOutcome&, const GridActionOutcome&) = default;
};

// The variable and script steps of a press reach the user's stores through this (the server
// state's user stores implement it). Each returns the result line or the error text.
class UserStoreSteps {
 public:
  virtual ~UserStoreSteps() = default;
  // Sets the variable and saves "variables.json": "Variable {NAME} set.".
  virtual Result<std::string> set_user_variable(std::string_view name, std::string_view value) = 0;
  // Starts the saved script without waiting: "Started script: {name}".
  virtual Result<std::string> run_saved_script(std::string_view script_id) = 0;
};

// Without `user_stores`, variable and script actions are refused like composite ones.
Result<GridActionOutcome> execute_grid_action(const grid::GridAction& action,
                                              brightness::BrightnessController& brightness,
                                              UserStoreSteps* user_stores = nullptr);

}  // namespace tolvex::actions
