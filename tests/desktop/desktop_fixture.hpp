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

  // The homes of the server fixture; `config` saved as the rules and `store` as the layout file.
  explicit DesktopFixture(const grid::GridLayoutStore& store = two_layouts(),
                          const smart_layout::SmartLayoutConfig& config = mode_config()) {
    auto saved_config = server.rules->replace(config);
    EXPECT_TRUE(saved_config) << saved_config.error();
    server.make(store);
    state.local_url = "http://127.0.0.1:3875";
    state.media_dir = server.dir / "media-assets";
    state.scripts_store = server.scripts;
    state.user_variables = server.variables;
    state.smart_layout = server.rules;
    state.focused_application = std::make_shared<FocusedApplicationCell>("Unknown");
    state.window_title = std::make_shared<WindowTitleCell>(std::nullopt);
    state.server_state = server.state;
    state.port = 3875;
    // The file as a start would have found it.
    EXPECT_TRUE(grid::storage::save_layout_store(layout_path(), store));
    panel = server.state->events().subscribe();
  }

  const std::filesystem::path& layout_path() const { return state.server_state->layouts().path(); }
  const std::filesystem::path& rules_path() const { return state.smart_layout->path(); }
  // Through the variables' home, as a command or a press changes them (saved first).
  void set_variables(variables::UserVariables map) {
    auto saved = state.user_variables->replace(std::move(map));
    EXPECT_TRUE(saved) << saved.error();
  }
  void set_variable(const std::string& name, const std::string& value) {
    auto map = state.user_variables->get();
    map[name] = value;
    set_variables(std::move(map));
  }
  grid::GridLayoutStore active_store() const { return *state.server_state->grid_store_snapshot(); }
  std::string active() const { return active_store().active_layout_id; }
  std::string layout_file() const { return read_file(layout_path()); }
  // What the panels were sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto text = panel->try_next()) out.push_back(std::move(*text));
    return out;
  }
};

}  // namespace tolvex::desktop::testing
