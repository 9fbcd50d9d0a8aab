// The server state: the homes through which everything on the LAN side is reached, each with its
// own lock and a narrow interface. The stores (LAN token, layout store, user variables, scripts) are
// read through snapshots and replaced only under their writer locks; the broadcast channel carries
// complete message texts to every authenticated connection; the action log records every press;
// the browser context, the switch states, the brightness controller and the run status complete it.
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
#include "grid/storage.hpp"
#include "scripts/scripts.hpp"
#include "server/action_logs/action_logs.hpp"
#include "server/action_planner/action_planner.hpp"
#include "server/state/broadcast.hpp"
#include "server/state/browser_context.hpp"
#include "util/result.hpp"
#include "util/store_cell.hpp"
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

// The user variables with their file, and the saved scripts; both shared with the desktop side.
// The variable and script steps of a press reach them through the executor's interface.
class UserStores final : public actions::UserStoreSteps {
 public:
  UserStores(std::shared_ptr<variables::UserVariablesCell> variables, std::filesystem::path variables_path,
             std::shared_ptr<scripts::UserScriptsCell> scripts);

  variables::UserVariablesCell& variables() { return *variables_; }
  const std::filesystem::path& variables_path() const { return variables_path_; }
  scripts::UserScriptsCell& scripts() { return *scripts_; }

  // Copy, upsert, save "variables.json" and replace, all under the variables' writer lock, so a
  // concurrent change is never overwritten by a stale copy: "Variable {NAME} set.".
  Result<std::string> set_user_variable(std::string_view name, std::string_view value) override;
  // The first script whose id is the trimmed id exactly: "Started script: {name}", or "Selected
  // script is missing. Re-link this button action.".
  Result<std::string> run_saved_script(std::string_view script_id) override;

 private:
  std::shared_ptr<variables::UserVariablesCell> variables_;
  std::filesystem::path variables_path_;
  std::shared_ptr<scripts::UserScriptsCell> scripts_;
};

class ServerState {
 public:
  ServerState(std::string token, std::shared_ptr<brightness::BrightnessController> brightness,
              std::uint16_t port, grid::GridLayoutStore store, UserStores user_stores,
              std::filesystem::path action_log_path);
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  // The stores: a snapshot for readers, the writer lock (update, lock_writer) for writers. Callers
  // save the token and the layout store to their files themselves, under that lock.
  StoreCell<std::string>& token() { return token_; }
  grid::LayoutStoreCell& grid_store() { return grid_store_; }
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
  // A snapshot shares the immutable store: cheap, and later changes do not reach it.
  std::shared_ptr<const grid::GridLayoutStore> grid_store_snapshot() const;
  grid::GridLayoutStore current_grid_store() const;
  // The active layout, or the starter layout when no saved layout has the active id.
  grid::GridLayout current_grid_layout() const;
  // The "grid/layout" message of current_grid_layout(), made once per version of the layout store:
  // greetings, "grid/get" answers and broadcasts send the same text.
  std::string current_grid_layout_message() const;
  std::optional<BrowserContextSnapshot> current_browser_context() const;
  ServerDashboardStatus dashboard_status() const;

  // "grid/layout" with the active layout, to every authenticated connection.
  void broadcast_grid_layout();
  // "brightness/changed" with the level, to every authenticated connection.
  void broadcast_brightness(std::uint8_t level);

 private:
  StoreCell<std::string> token_;
  grid::LayoutStoreCell grid_store_;
  UserStores user_stores_;
  BrowserContext browser_context_;
  action_planner::SwitchStates switch_states_;
  std::shared_ptr<brightness::BrightnessController> brightness_;
  std::shared_ptr<BroadcastChannel> events_ = BroadcastChannel::create();
  RuntimeState runtime_;
  action_logs::ActionLog action_log_;
  std::uint16_t port_;
  // The last "grid/layout" message and the store version it was made from.
  mutable std::mutex layout_message_mutex_;
  mutable std::shared_ptr<const grid::GridLayoutStore> layout_message_store_;
  mutable std::string layout_message_;
};

// The scripts store and the variable map are shared, not copied; the action log is opened and
// indexed here (its problems are printed; creation never fails).
std::shared_ptr<ServerState> create_server_state(std::string token,
                                                 std::shared_ptr<brightness::BrightnessController> brightness,
                                                 std::uint16_t port, grid::GridLayoutStore store,
                                                 std::shared_ptr<scripts::UserScriptsCell> scripts_store,
                                                 std::shared_ptr<variables::UserVariablesCell> user_variables,
                                                 std::filesystem::path variables_path,
                                                 std::filesystem::path action_log_path);

}  // namespace tolvex::server
