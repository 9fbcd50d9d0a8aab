// Rule evaluation: which saved layout the desktop context asks for, if any. Pure; safe to run on
// several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "grid/model.hpp"
#include "smart_layout/config.hpp"
#include "variables/variables.hpp"

namespace tolvex::smart_layout {

// A view of the desktop context for one evaluation; the caller keeps the values alive meanwhile.
struct SmartLayoutContext {
  std::string_view focused_application;
  std::optional<std::string_view> window_title;
  // All four are absent until a LAN client has reported a browser tab.
  std::optional<std::string_view> browser_profile_id;
  std::optional<std::string_view> browser_profile_name;
  std::optional<std::string_view> browser_tab_title;
  std::optional<std::string_view> browser_tab_url;
  // Absent reads like an empty map.
  const variables::UserVariables* user_variables = nullptr;
};

// For filling the context from owned optional texts.
inline std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The id of the layout to activate: the first enabled rule that matches, else "default" when such a
// layout exists, else the trimmed fallback when it names a layout; none while the configuration is
// disabled or the focused application is blank.
std::optional<std::string> resolve_layout_for_context(const SmartLayoutConfig& config,
                                                      const SmartLayoutContext& context,
                                                      const grid::GridLayoutStore& store);

}  // namespace tolvex::smart_layout
