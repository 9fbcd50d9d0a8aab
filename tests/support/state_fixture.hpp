// A server state over temporary files for the server tests, with the layout builders they share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "grid/model.hpp"
#include "scripts/scripts.hpp"
#include "server/state/state.hpp"
#include "smart_layout/config.hpp"
#include "smart_layout/storage.hpp"
#include "support/fake_brightness.hpp"
#include "support/temp_dir.hpp"
#include "token/token.hpp"
#include "util/store.hpp"
#include "variables/variables.hpp"

namespace tolvex::testing {

inline constexpr const char* kToken = "ABC123";

inline grid::GridButton button(std::string label, grid::GridAction action) {
  grid::GridButton b;
  b.label = std::move(label);
  b.action = std::move(action);
  return b;
}

inline grid::GridActionStep step(std::uint32_t delay_ms, grid::GridAction action) {
  grid::GridActionStep s;
  s.delay_ms = delay_ms;
  s.action = std::move(action);
  return s;
}

inline grid::GridAction multi(std::vector<grid::GridActionStep> steps) {
  return grid::GridAction::MultiAction{std::move(steps)};
}

// A one-layout store (id "main", name "Main") holding `buttons` in a 4 x 2 grid.
inline grid::GridLayoutStore store_with(std::vector<grid::GridButton> buttons, std::string active = "main") {
  grid::GridLayoutStore store;
  store.active_layout_id = std::move(active);
  grid::SavedGridLayout saved;
  saved.id = "main";
  saved.name = "Main";
  saved.layout.columns = 4;
  saved.layout.rows = 2;
  saved.layout.buttons = std::move(buttons);
  store.layouts.push_back(std::move(saved));
  return store;
}

// The pieces of a server state, which a test may change before `make` builds it: the token
// "ABC123", a fake brightness controller at 40, empty scripts and variables and the default
// smart-layout configuration, each a home over its file in a temporary config folder (shared with
// the state), the layout store's file and the action log there too, port 0 (any free one).
struct StateFixture {
  TempDir dir;
  std::filesystem::path config_dir = dir / "config";
  std::shared_ptr<FakeBrightness> brightness = std::make_shared<FakeBrightness>(40);
  std::shared_ptr<Store<std::string>> token =
      std::make_shared<Store<std::string>>(config_dir / "lan-token.txt", kToken, token::save_token);
  std::shared_ptr<scripts::UserScriptsHome> scripts = std::make_shared<scripts::UserScriptsHome>(
      config_dir / "scripts.json", scripts::UserScriptsStore{}, scripts::save_scripts_store);
  std::shared_ptr<variables::UserVariablesHome> variables = std::make_shared<variables::UserVariablesHome>(
      config_dir / "variables.json", variables::UserVariables{}, variables::save_user_variables);
  std::shared_ptr<smart_layout::SmartLayoutHome> rules = std::make_shared<smart_layout::SmartLayoutHome>(
      config_dir / "smart-layout.json", smart_layout::default_config(), smart_layout::save_config);
  std::filesystem::path variables_path = config_dir / "variables.json";
  std::filesystem::path layouts_path = config_dir / "grid-layout.json";
  std::filesystem::path log_path = config_dir / "action-logs.jsonl";
  std::uint16_t port = 0;
  std::shared_ptr<server::ServerState> state;

  StateFixture() = default;
  explicit StateFixture(grid::GridLayoutStore store) { make(std::move(store)); }

  // Builds the state (kept in `state`); `controller` stands in for the fake when given.
  std::shared_ptr<server::ServerState> make(
      grid::GridLayoutStore store = store_with({}),
      std::shared_ptr<brightness::BrightnessController> controller = nullptr) {
    if (!controller) controller = brightness;
    state = server::create_server_state(token, std::move(controller), port, layouts_path, std::move(store),
                                        scripts, variables, rules, log_path);
    return state;
  }
};

}  // namespace tolvex::testing
