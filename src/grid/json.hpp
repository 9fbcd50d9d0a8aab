// JSON form of the grid records: readers (from JSON text nodes and value trees alike) and writers
// for the pretty and compact text forms (ordered keys) and the WebSocket value-tree form.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "grid/model.hpp"
#include "json/error.hpp"
#include "json/node.hpp"

namespace tolvex::grid {

json::Read<GridLayoutStore> read_layout_store(const json::Node& node);
json::Read<SavedGridLayout> read_saved_layout(const json::Node& node);
json::Read<GridLayout> read_layout(const json::Node& node);
json::Read<GridLayoutStyle> read_layout_style(const json::Node& node);
json::Read<GridButton> read_button(const json::Node& node);
json::Read<GridButtonStyle> read_button_style(const json::Node& node);
json::Read<GridButtonInteractions> read_interactions(const json::Node& node);
// A button's action: the tag must be a name.
json::Read<GridAction> read_action(const json::Node& node);
// A step; its action's tag may also be the variant number 0..8.
json::Read<GridActionStep> read_action_step(const json::Node& node);
json::Read<GridHorizontalAlign> read_horizontal_align(const json::Node& node);
json::Read<GridVerticalAlign> read_vertical_align(const json::Node& node);
json::Read<GridTriggerKind> read_trigger(const json::Node& node);

// "left", "center", "right"; "top", "center", "bottom".
std::string_view align_name(GridHorizontalAlign align);
std::string_view align_name(GridVerticalAlign align);

// Keys in declaration order, every field written; json::pretty / json::compact turn them into
// text and json::sorted into the WebSocket tree form.
nlohmann::ordered_json to_json(const GridLayoutStore& store);
nlohmann::ordered_json to_json(const SavedGridLayout& saved);
nlohmann::ordered_json to_json(const GridLayout& layout);
nlohmann::ordered_json to_json(const GridLayoutStyle& style);
nlohmann::ordered_json to_json(const GridButton& button);
nlohmann::ordered_json to_json(const GridButtonStyle& style);
nlohmann::ordered_json to_json(const GridButtonInteractions& interactions);
nlohmann::ordered_json to_json(const GridAction& action);
nlohmann::ordered_json to_json(const GridActionStep& step);

}  // namespace tolvex::grid
