// The button grid records: the layout store, its layouts, buttons, styles, triggers and actions.
// Plain values: copying one copies everything it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/box.hpp"

namespace tolvex::grid {

enum class GridHorizontalAlign : std::uint8_t { Left, Center, Right };
enum class GridVerticalAlign : std::uint8_t { Top, Center, Bottom };
enum class GridTriggerKind : std::uint8_t { Tap, DoubleTap, Hold, Press, Release };

// The wire names of the triggers, in enumeration order.
inline constexpr std::string_view kTriggerNames[] = {"tap", "double_tap", "hold", "press", "release"};

// "tap", "double_tap", "hold", "press", "release".
std::string_view trigger_name(GridTriggerKind trigger);

struct GridAction;

// One of the action's alternatives, but not an action itself (so copies stay copies).
template <class V, class Value, class Action>
concept ActionAlternative = std::is_constructible_v<Value, V&&> && !std::is_same_v<std::decay_t<V>, Action>;

struct GridActionStep {
  std::uint32_t delay_ms = 0;
  Box<GridAction> action;

  friend bool operator==(const GridActionStep&, const GridActionStep&) = default;
};

struct GridAction {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct BrightnessAdjust {
    std::int16_t delta = 0;
    friend bool operator==(const BrightnessAdjust&, const BrightnessAdjust&) = default;
  };
  struct BrightnessSet {
    std::uint8_t value = 0;
    friend bool operator==(const BrightnessSet&, const BrightnessSet&) = default;
  };
  struct OpenUrl {
    std::string url;
    friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
  };
  struct LaunchApp {
    std::string command;
    std::vector<std::string> args;
    friend bool operator==(const LaunchApp&, const LaunchApp&) = default;
  };
  struct SetVariable {
    std::string name;
    std::string value;
    friend bool operator==(const SetVariable&, const SetVariable&) = default;
  };
  struct RunScript {
    std::string script_id;
    friend bool operator==(const RunScript&, const RunScript&) = default;
  };
  struct MultiAction {
    std::vector<GridActionStep> steps;
    friend bool operator==(const MultiAction&, const MultiAction&) = default;
  };
  struct MultiActionSwitch {
    std::vector<GridActionStep> on_steps;
    std::vector<GridActionStep> off_steps;
    bool initial_state_on = false;
    friend bool operator==(const MultiActionSwitch&, const MultiActionSwitch&) = default;
  };

  // The alternative's index is the action's variant number (0 "none" ... 8 "multi_action_switch").
  using Value = std::variant<None, BrightnessAdjust, BrightnessSet, OpenUrl, LaunchApp, SetVariable,
                             RunScript, MultiAction, MultiActionSwitch>;
  Value value;

  GridAction() = default;
  // The constraint keeps GridAction itself out, so copies and moves stay with the defaults.
  template <ActionAlternative<Value, GridAction> V>
  GridAction(V&& v) : value(std::forward<V>(v)) {}  // NOLINT(bugprone-forwarding-reference-overload)

  std::size_t kind() const { return value.index(); }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  template <class V>
  V* as() {
    return std::get_if<V>(&value);
  }

  friend bool operator==(const GridAction&, const GridAction&) = default;
};

// The wire tags in variant order.
inline constexpr std::string_view kActionTags[] = {"none",       "brightness_adjust", "brightness_set",
                                                   "open_url",   "launch_app",        "set_variable",
                                                   "run_script", "multi_action",      "multi_action_switch"};

struct GridButtonStyle {
  std::string background_color;
  std::string background_media_url;
  GridHorizontalAlign title_horizontal_align = GridHorizontalAlign::Center;
  GridVerticalAlign title_vertical_align = GridVerticalAlign::Center;
  std::uint8_t title_font_size = 16;

  friend bool operator==(const GridButtonStyle&, const GridButtonStyle&) = default;
};

struct GridButtonInteractions {
  std::optional<GridAction> on_tap;
  std::optional<GridAction> on_double_tap;
  std::optional<GridAction> on_hold;
  std::optional<GridAction> on_press;
  std::optional<GridAction> on_release;

  friend bool operator==(const GridButtonInteractions&, const GridButtonInteractions&) = default;
};

struct GridButton {
  std::string label;
  GridAction action;
  GridButtonInteractions interactions;
  GridButtonStyle style;

  // The action that `trigger` runs on this button, as an independent copy. Only tap falls back to
  // the main action; the other triggers fall back to "none".
  GridAction action_for_trigger(GridTriggerKind trigger) const;

  friend bool operator==(const GridButton&, const GridButton&) = default;
};

struct GridLayoutStyle {
  std::string background_color;
  std::string background_media_url;

  friend bool operator==(const GridLayoutStyle&, const GridLayoutStyle&) = default;
};

struct GridLayout {
  std::uint8_t version = 1;
  std::uint8_t columns = 0;
  std::uint8_t rows = 0;
  GridLayoutStyle style;
  std::vector<GridButton> buttons;

  // The starter layout: 4 x 4, brightness, two URLs and eight empty buttons.
  static GridLayout default_layout();

  friend bool operator==(const GridLayout&, const GridLayout&) = default;
};

struct SavedGridLayout {
  std::string id;
  std::string name;
  GridLayout layout;

  friend bool operator==(const SavedGridLayout&, const SavedGridLayout&) = default;
};

struct GridLayoutStore {
  std::uint8_t version = 1;
  std::string active_layout_id;
  std::vector<SavedGridLayout> layouts;

  // Version 1, one layout "default" named "Default Layout" holding the starter layout, active.
  static GridLayoutStore default_store();

  friend bool operator==(const GridLayoutStore&, const GridLayoutStore&) = default;
};

inline constexpr std::string_view kDefaultLayoutId = "default";
inline constexpr std::string_view kDefaultLayoutName = "Default Layout";
// Starter button 7 opens the product's web site.
inline constexpr std::string_view kProductWebsite = "https://tolvex.app";

}  // namespace tolvex::grid
