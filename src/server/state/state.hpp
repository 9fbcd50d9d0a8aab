// The server state: the homes through which everything on the LAN side is reached, each with its
// own lock and a narrow interface. The stores (LAN token, layout store, user variables, scripts) are
// read through snapshots and changed only through their homes (util/store.hpp; the token through
// TokenHome, whose new token revokes the logins made with the old one; the layouts through
// LayoutHome, whose commit also prunes the smart-layout rules and tells every connection); the
// broadcast channel carries complete message texts to every authenticated connection; the action
// log records every press; the browser context, the switch states, the brightness controller and
// the run status complete it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "actions/executor.hpp"
#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "scripts/scripts.hpp"
#include "server/action_logs/action_logs.hpp"
#include "server/action_planner/action_planner.hpp"
#include "server/state/broadcast.hpp"
#include "server/state/browser_context.hpp"
#include "server/state/layouts.hpp"
#include "server/state/token_home.hpp"
#include "smart_layout/storage.hpp"
#include "util/result.hpp"
#include "util/store.hpp"
#include "variables/variables.hpp"

namespace tolvex::server {

// The server's address as the desktop window shows it.
struct ServerInfo {
  std::uint16_t port = 0;
  std::string token;
  std::string local_url;
  std::optional<std::string> network_url;
};
nlohmann::ordered_json to_json(const ServerInfo& info);

struct ServerDashboardStatus {
  bool websocket_server_running = false;
  std::uint64_t websocket_client_count = 0;
  std::optional<std::string> last_server_error;
};
nlohmann::ordered_json to_json(const ServerDashboardStatus& status);

// The LAN server's run status and its authenticated connections.
class RuntimeState {
 public:
  std::atomic<std::size_t> websocket_client_count{0};
  std::atomic<bool> websocket_server_running{false};

  void mark_server_running();
  void mark_server_stopped(std::optional<std::string> error);
  std::optional<std::string> last_server_error() const;

 private:
  mutable std::mutex error_mutex_;
  std::optional<std::string> last_server_error_;
};

// The user variables and the saved scripts, both homes shared with the desktop side. The variable
// and script steps of a press reach them through the executor's interface.
class UserStores final : public actions::UserStoreSteps {
 public:
  UserStores(std::shared_ptr<variables::UserVariablesHome> variables,
             std::shared_ptr<scripts::UserScriptsHome> scripts);

  variables::UserVariablesHome& variables() { return *variables_; }
  scripts::UserScriptsHome& scripts() { return *scripts_; }

  // Upserts the variable through its home, which saves "variables.json" before the map changes:
  // "Variable {NAME} set.".
  Result<std::string> set_user_variable(std::string_view name, std::string_view value) override;
  // The first script whose id is the trimmed id exactly: "Started script: {name}", or "Selected
  // script is missing. Re-link this button action.".
  Result<std::string> run_saved_script(std::string_view script_id) override;

 private:
  std::shared_ptr<variables::UserVariablesHome> variables_;
  std::shared_ptr<scripts::UserScriptsHome> scripts_;
};

class ServerState {
 public:
  ServerState(std::shared_ptr<Store<std::string>> token,
              std::shared_ptr<brightness::BrightnessController> brightness, std::uint16_t port,
              std::filesystem::path layout_path, grid::GridLayoutStore layouts,
              std::shared_ptr<smart_layout::SmartLayoutHome> rules, UserStores user_stores,
              std::filesystem::path action_log_path);
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  // The stores' homes: a snapshot for readers, `change` (the layouts: `commit`) for writers.
  TokenHome& token() { return token_; }
  LayoutHome& layouts() { return layouts_; }
  UserStores& user_stores() { return user_stores_; }

  BrowserContext& browser_context() { return browser_context_; }
  action_planner::SwitchStates& switch_states() { return switch_states_; }
  brightness::BrightnessController& brightness() { return *brightness_; }
  // Complete message texts for every authenticated connection; a send nobody receives is dropped.
  BroadcastChannel& events() { return *events_; }
  RuntimeState& runtime() { return runtime_; }
  action_logs::ActionLog& action_log() { return action_log_; }
  std::uint16_t port() const { return port_; }

  std::string current_token() const;
  // The layout home's snapshot, active layout and "grid/layout" message (LayoutHome).
  std::shared_ptr<const grid::GridLayoutStore> grid_store_snapshot() const;
  grid::GridLayout current_grid_layout() const;
  std::string current_grid_layout_message() const;
  std::optional<BrowserContextSnapshot> current_browser_context() const;
  ServerDashboardStatus dashboard_status() const;

  // "grid/layout" with the active layout, to every authenticated connection.
  void broadcast_grid_layout();
  // "brightness/changed" with the level, to every authenticated connection.
  void broadcast_brightness(std::uint8_t level);

 private:
  TokenHome token_;
  std::shared_ptr<BroadcastChannel> events_ = BroadcastChannel::create();
  LayoutHome layouts_;  // after events_, which it sends on
  UserStores user_stores_;
  BrowserContext browser_context_;
  action_planner::SwitchStates switch_states_;
  std::shared_ptr<brightness::BrightnessController> brightness_;
  RuntimeState runtime_;
  action_logs::ActionLog action_log_;
  std::uint16_t port_;
};

// The homes of the scripts, the variables and the rules are shared, not copied; the token's store
// is changed from here on only through the state's TokenHome; the layout store gets its home here,
// with "grid-layout.json" at `layout_path`. The action log is opened and indexed here (its
// problems are printed; creation never fails).
std::shared_ptr<ServerState> create_server_state(std::shared_ptr<Store<std::string>> token,
                                                 std::shared_ptr<brightness::BrightnessController> brightness,
                                                 std::uint16_t port, std::filesystem::path layout_path,
                                                 grid::GridLayoutStore layouts,
                                                 std::shared_ptr<scripts::UserScriptsHome> scripts_store,
                                                 std::shared_ptr<variables::UserVariablesHome> user_variables,
                                                 std::shared_ptr<smart_layout::SmartLayoutHome> rules,
                                                 std::filesystem::path action_log_path);

}  // namespace tolvex::server
