// DesktopState: what the desktop side knows (the store files, the server URLs and port, the
// smart-layout configuration, the last detected focus) and the state it shares with the LAN server.
// The setup step registers it with the framework; every desktop command reads it from there and the
// context watcher owns a copy. A copy copies the fixed fields and shares every field that changes,
// so all copies always agree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "grid/model.hpp"
#include "scripts/scripts.hpp"
#include "server/state/state.hpp"
#include "smart_layout/storage.hpp"
#include "util/result.hpp"
#include "util/store_cell.hpp"
#include "variables/variables.hpp"

namespace tolvex::desktop {

using FocusedApplicationCell = StoreCell<std::string>;
using WindowTitleCell = StoreCell<std::optional<std::string>>;

struct DesktopState {
  std::string local_url;
  std::optional<std::string> network_url;
  std::filesystem::path token_path;
  std::filesystem::path grid_layout_path;
  std::filesystem::path scripts_path;
  std::filesystem::path smart_layout_path;
  std::filesystem::path variables_path;
  std::filesystem::path media_dir;
  // The very objects that the server state holds.
  std::shared_ptr<scripts::UserScriptsCell> scripts_store;
  std::shared_ptr<variables::UserVariablesCell> user_variables;
  // Always a normalised configuration: loaded, pruned or saved, never unchecked input.
  std::shared_ptr<smart_layout::SmartLayoutConfigCell> smart_layout;
  std::shared_ptr<FocusedApplicationCell> focused_application;
  std::shared_ptr<WindowTitleCell> window_title;
  std::shared_ptr<server::ServerState> server_state;
  std::uint16_t port = 0;

  // The token is read from the server state each time.
  server::ServerInfo server_info() const;

  // Copies out, and replacements in memory only: the caller saves the file first. Writers that
  // read, save and replace hold the cell's writer lock instead (StoreCell::update).
  variables::UserVariables read_user_variables() const;
  void set_user_variables(variables::UserVariables map) const;
  scripts::UserScriptsStore user_scripts_store() const;
  void set_user_scripts_store(scripts::UserScriptsStore store) const;
  smart_layout::SmartLayoutConfig smart_layout_config() const;
  void set_smart_layout_config(smart_layout::SmartLayoutConfig config) const;
  std::string current_focused_application() const;
  std::optional<std::string> current_window_title() const;
  // The name first, then the title: a reader in between sees the new name with the old title.
  void set_current_focused_application(std::string name, std::optional<std::string> title) const;

  // The user and system variables as the window shows them, each value read under its own lock.
  variables::VariablesSnapshot variables_snapshot() const;

  // Drops the rules whose layout is not in `store` and saves "smart-layout.json", only when a rule
  // went; on a failed save the error text, and the configuration stays as it was.
  Status prune_smart_layout_rules_for_store(const grid::GridLayoutStore& store) const;

  // Makes the layout that the rules pick for the current context the active one: saved, put in
  // force and sent to every LAN client. True when it switched, false when nothing had to change,
  // or the save's error text. Holds the layout store's writer lock from its copy through the save to
  // the replacement, so a switch and a layout commit never overwrite each other.
  Result<bool> apply_smart_layout() const;
};

}  // namespace tolvex::desktop
