// Whether a layout or a layout store may be kept: every limit, with the message of the first fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "grid/model.hpp"
#include "util/result.hpp"

namespace tolvex::grid::validation {

// The longest layout id; smart-layout rules name layouts under the same limit.
inline constexpr std::size_t kMaxLayoutIdLength = 80;

Status validate_layout(const GridLayout& layout);
Status validate_layout_store(const GridLayoutStore& store);
// `button_index` counts from 0; messages show it from 1.
Status validate_action_with_depth(const GridAction& action, std::size_t button_index, std::string_view label,
                                  unsigned depth);
Status validate_action_step(const GridActionStep& step, std::size_t button_index, std::string_view label,
                            std::size_t step_index, unsigned depth);

}  // namespace tolvex::grid::validation
