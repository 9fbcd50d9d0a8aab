// A DesktopState over a StateFixture for the desktop tests: layouts "a" (active) and "b", a
// smart-layout configuration in its file, and a subscriber that sees what LAN clients would get.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/state.hpp"
#include "grid/storage.hpp"
#include "server/state/broadcast.hpp"
#include "smart_layout/storage.hpp"
#include "support/state_fixture.hpp"

namespace tolvex::desktop::testing {

using tolvex::testing::read_file;
using tolvex::testing::write_file;

// A layout of the starter grid under this id.
inline grid::SavedGridLayout saved_layout(const std::string& id) {
  return grid::SavedGridLayout{id, "Layout " + id, grid::GridLayout::default_layout()};
}

inline grid::GridLayoutStore two_layouts(std::string active = "a") {
  grid::GridLayoutStore store;
  store.active_layout_id = std::move(active);
  store.layouts = {saved_layout("a"), saved_layout("b")};
  return store;
}

inline smart_layout::SmartLayoutRule variable_rule(std::string id, std::string variable, std::string value,
                                                   std::string layout) {
  smart_layout::SmartLayoutRule rule;
  rule.id = std::move(id);
  rule.app_matcher = std::move(value);
  rule.layout_id = std::move(layout);
  rule.user_variable_name = std::move(variable);
  rule.source = smart_layout::SmartLayoutRuleSource::UserVariable;
  rule.match_type = smart_layout::SmartLayoutMatchType::Equals;
  return rule;
}

// Enabled; MODE=b picks "b"; otherwise the fallback "a".
inline smart_layout::SmartLayoutConfig mode_config(bool enabled = true) {
  smart_layout::SmartLayoutConfig config;
  config.enabled = enabled;
  config.fallback_layout_id = "a";
  config.rules = {variable_rule("to-b", "MODE", "b", "b")};
  return config;
}

struct DesktopFixture {
  tolvex::testing::StateFixture server;
  DesktopState state;
  std::unique_ptr<server::BroadcastSubscriber> panel;

  explicit DesktopFixture(const grid::GridLayoutStore& store = two_layouts(),
                          const smart_layout::SmartLayoutConfig& config = mode_config()) {
    server.make(store);
    std::filesystem::path config_dir = server.dir / "config";
    state.local_url = "http://127.0.0.1:3875";
    state.token_path = config_dir / "lan-token.txt";
    state.grid_layout_path = config_dir / "grid-layout.json";
    state.scripts_path = config_dir / "scripts.json";
    state.smart_layout_path = config_dir / "smart-layout.json";
    state.variables_path = server.variables_path;
    state.media_dir = server.dir / "media-assets";
    state.scripts_store = server.scripts;
    state.user_variables = server.variables;
    auto saved_config = smart_layout::save_config(state.smart_layout_path, config);
    EXPECT_TRUE(saved_config) << saved_config.error().text;
    state.smart_layout = std::make_shared<smart_layout::SmartLayoutConfigCell>(*saved_config);
    state.focused_application = std::make_shared<FocusedApplicationCell>("Unknown");
    state.window_title = std::make_shared<WindowTitleCell>(std::nullopt);
    state.server_state = server.state;
    state.port = 3875;
    EXPECT_TRUE(grid::storage::save_layout_store(state.grid_layout_path, store));
    panel = server.state->events().subscribe();
  }

  void set_variable(const std::string& name, const std::string& value) {
    auto map = state.read_user_variables();
    map[name] = value;
    state.set_user_variables(std::move(map));
  }
  std::string active() const { return state.server_state->current_grid_store().active_layout_id; }
  std::string layout_file() const { return read_file(state.grid_layout_path); }
  // What the panels were sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto text = panel->try_next()) out.push_back(std::move(*text));
    return out;
  }
};

}  // namespace tolvex::desktop::testing
