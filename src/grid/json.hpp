// JSON form of the grid records: readers (from JSON text nodes and value trees alike) and writers
// for the pretty and compact text forms (ordered keys) and the WebSocket value-tree form.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "grid/model.hpp"
#include "json/error.hpp"
#include "json/node.hpp"

namespace tolvex::grid {

json::Read<GridLayoutStore> read_layout_store(const json::Node& node);
json::Read<GridLayout> read_layout(const json::Node& node);
json::Read<GridButton> read_button(const json::Node& node);
json::Read<GridAction> read_action(const json::Node& node);
json::Read<GridTriggerKind> read_trigger(const json::Node& node);

// Keys in declaration order; json::pretty / json::compact turn them into text and json::sorted
// into the WebSocket tree form.
nlohmann::ordered_json to_json(const GridLayoutStore& store);
nlohmann::ordered_json to_json(const SavedGridLayout& saved);
nlohmann::ordered_json to_json(const GridLayout& layout);
nlohmann::ordered_json to_json(const GridButton& button);
nlohmann::ordered_json to_json(const GridAction& action);

}  // namespace tolvex::grid
