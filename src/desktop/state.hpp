// DesktopState: what the desktop side knows (the server URLs and port, the media folder, the last
// detected focus) and the homes it shares with the LAN server: the scripts, the user variables and
// the smart-layout configuration here, the token and the layout store through the server state.
// The setup step registers it with the framework; every desktop command reads it from there and the
// context watcher owns a copy. A copy copies the fixed fields and shares every field that changes,
// so all copies always agree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "scripts/scripts.hpp"
#include "server/state/state.hpp"
#include "smart_layout/storage.hpp"
#include "util/locked_value.hpp"
#include "util/result.hpp"
#include "variables/variables.hpp"

namespace tolvex::desktop {

using FocusedApplicationCell = LockedValue<std::string>;
using WindowTitleCell = LockedValue<std::optional<std::string>>;

struct DesktopState {
  std::string local_url;
  std::optional<std::string> network_url;
  std::filesystem::path media_dir;
  // The very homes that the server state holds.
  std::shared_ptr<scripts::UserScriptsHome> scripts_store;
  std::shared_ptr<variables::UserVariablesHome> user_variables;
  // Always a normalised configuration: loaded, pruned or saved, never unchecked input.
  std::shared_ptr<smart_layout::SmartLayoutHome> smart_layout;
  std::shared_ptr<FocusedApplicationCell> focused_application;
  std::shared_ptr<WindowTitleCell> window_title;
  std::shared_ptr<server::ServerState> server_state;
  std::uint16_t port = 0;

  // The token is read from the server state each time.
  server::ServerInfo server_info() const;

  smart_layout::SmartLayoutConfig smart_layout_config() const;
  std::string current_focused_application() const;
  std::optional<std::string> current_window_title() const;
  // The name first, then the title: a reader in between sees the new name with the old title.
  void set_current_focused_application(std::string name, std::optional<std::string> title) const;

  // The user and system variables as the window shows them, each value read under its own lock.
  variables::VariablesSnapshot variables_snapshot() const;

  // Makes the layout that the rules pick for the current context the active one, through the
  // layout home's switch: saved, put in force and sent to every LAN client. True when it switched,
  // false when nothing had to change, or the save's error text.
  Result<bool> apply_smart_layout() const;
};

}  // namespace tolvex::desktop
