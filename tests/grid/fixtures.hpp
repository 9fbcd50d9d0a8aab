// Small builders for grid records in tests.
#pragma once

#include <utility>

#include "grid/model.hpp"

namespace tolvex::grid::testing {

inline GridActionStep step(std::uint32_t delay_ms, GridAction action) {
  return GridActionStep{delay_ms, Box<GridAction>(std::move(action))};
}

inline GridButton button(std::string label, GridAction action = {}) {
  GridButton b;
  b.label = std::move(label);
  b.action = std::move(action);
  return b;
}

// A columns x rows layout of "none" buttons labelled 1, 2, ...
inline GridLayout layout_of(std::uint8_t columns, std::uint8_t rows) {
  GridLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  for (int i = 1; i <= columns * rows; ++i) layout.buttons.push_back(button(std::to_string(i)));
  return layout;
}

}  // namespace tolvex::grid::testing
