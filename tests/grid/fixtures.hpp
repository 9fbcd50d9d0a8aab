// Small builders for grid records in tests, and the starter layout as the program writes it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

// A button as the program writes it (compact) with the default interactions and style.
inline std::string button_json(std::string_view label, std::string_view action = R"({"type":"none"})") {
  return std::string(R"({"label":")") + std::string(label) + R"(","action":)" + std::string(action) +
         R"(,"interactions":{"onTap":null,"onDoubleTap":null,"onHold":null,"onPress":null,"onRelease":null},)"
         R"("style":{"backgroundColor":"","backgroundMediaUrl":"","titleHorizontalAlign":"center",)"
         R"("titleVerticalAlign":"center","titleFontSize":16}})";
}

// A layout as the program writes it (compact) with the default style, over buttons in that form.
inline std::string layout_json(int columns, int rows, const std::vector<std::string>& buttons) {
  std::string text = R"({"version":1,"columns":)" + std::to_string(columns) + R"(,"rows":)" +
                     std::to_string(rows) +
                     R"(,"style":{"backgroundColor":"","backgroundMediaUrl":""},"buttons":[)";
  for (std::size_t i = 0; i < buttons.size(); ++i) text += (i ? "," : "") + buttons[i];
  return text + "]}";
}

// The starter layout, written out here so that a change to it shows in the tests: `columns` x
// `rows` with its first columns * rows buttons.
inline std::string starter_layout_json(int columns = 4, int rows = 4) {
  std::vector<std::string> buttons = {
      button_json("Brightness -10", R"({"type":"brightness_adjust","delta":-10})"),
      button_json("Brightness +10", R"({"type":"brightness_adjust","delta":10})"),
      button_json("Brightness 25", R"({"type":"brightness_set","value":25})"),
      button_json("Brightness 50", R"({"type":"brightness_set","value":50})"),
      button_json("Brightness 75", R"({"type":"brightness_set","value":75})"),
      button_json("Brightness 100", R"({"type":"brightness_set","value":100})"),
      button_json("Open Tolvex", R"({"type":"open_url","url":"https://tolvex.app"})"),
      button_json("Open Local UI", R"({"type":"open_url","url":"http://127.0.0.1:3875"})"),
  };
  for (int i = 9; i <= 16; ++i) buttons.push_back(button_json("Button " + std::to_string(i)));
  buttons.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  return layout_json(columns, rows, buttons);
}

// The "grid/layout" message of a layout given in compact form, in the wire's form: compact, the
// keys of every object in alphabetical order (nlohmann::json's own order).
inline std::string layout_message(const std::string& layout_json) {
  return nlohmann::json{{"payload", nlohmann::json::parse(layout_json)}, {"type", "grid/layout"}}.dump();
}

// The file form of a record given in compact form: two-space indentation and no final line feed,
// nlohmann's form, which the program's matches byte for byte.
inline std::string file_form(const std::string& compact) {
  return nlohmann::ordered_json::parse(compact).dump(2);
}

// The starter store's file, as a first start writes it.
inline std::string starter_store_file() {
  return file_form(
      R"({"version":1,"activeLayoutId":"default","layouts":[{"id":"default","name":"Default Layout",)"
      R"("layout":)" +
      starter_layout_json() + "}]}");
}

}  // namespace tolvex::grid::testing
