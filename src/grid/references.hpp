// The active layout of a store, and clean copies of a store without references to a deleted
// script or media file.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "grid/model.hpp"

namespace tolvex::grid::references {

// The layout of the first saved layout whose id equals "activeLayoutId" byte for byte.
std::optional<GridLayout> active_layout_from_store(const GridLayoutStore& store);

// Each returns the rebuilt value and whether anything was replaced.
std::pair<GridLayoutStore, bool> strip_script_actions_from_store(const GridLayoutStore& store,
                                                                 std::string_view script_id);
std::pair<GridLayout, bool> strip_script_actions_from_layout(const GridLayout& layout,
                                                             std::string_view trimmed_id);
std::pair<GridButton, bool> strip_script_actions_from_button(const GridButton& button,
                                                             std::string_view trimmed_id);
std::pair<GridAction, bool> strip_script_actions_from_action(const GridAction& action,
                                                             std::string_view trimmed_id);

std::pair<GridLayoutStore, bool> strip_asset_references_from_store(const GridLayoutStore& store,
                                                                   std::string_view reference);
std::pair<GridLayout, bool> strip_asset_references_from_layout(const GridLayout& layout,
                                                               std::string_view reference);
std::pair<GridButton, bool> strip_asset_references_from_button(const GridButton& button,
                                                               std::string_view reference);
std::pair<GridAction, bool> strip_asset_references_from_action(const GridAction& action,
                                                               std::string_view reference);

}  // namespace tolvex::grid::references
