// ServerState: the one shared object through which the LAN side is reached: token, layout store,
// scripts, user variables, browser context, switch states, brightness, the broadcast channel, the
// run status and the action log. Every field that changes has its own lock; readers copy out.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "grid/storage.hpp"
#include "scripts/scripts.hpp"
#include "server/action_logs.hpp"
#include "server/broadcast.hpp"
#include "util/result.hpp"
#include "variables/variables.hpp"

namespace tolvex::server {

struct BrowserContextSnapshot {
  std::string profile_id;
  std::string profile_name;
  std::string tab_title;
  std::string tab_url;
  friend bool operator==(const BrowserContextSnapshot&, const BrowserContextSnapshot&) = default;
};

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

struct SwitchStates {
  std::mutex mutex;
  std::unordered_map<std::string, bool> states;  // press key -> on
};

class ServerState {
 public:
  // Shared fields (the same objects may be held elsewhere, e.g. by the desktop state).
  std::shared_ptr<StoreCell<std::string>> token;
  std::shared_ptr<grid::LayoutStoreCell> grid_store;
  std::shared_ptr<scripts::UserScriptsCell> scripts_store;
  std::shared_ptr<variables::UserVariablesCell> user_variables;
  std::filesystem::path variables_path;
  std::shared_ptr<StoreCell<std::optional<BrowserContextSnapshot>>> browser_context;
  std::shared_ptr<SwitchStates> switch_states;
  std::shared_ptr<brightness::BrightnessController> brightness;
  std::shared_ptr<BroadcastChannel> events;
  std::shared_ptr<RuntimeState> runtime;
  std::shared_ptr<action_logs::ActionLogStore> action_log_store;  // guarded by action_log_mutex
  std::shared_ptr<std::mutex> action_log_mutex;
  std::shared_ptr<std::atomic<std::uint64_t>> next_action_log_id;
  std::uint16_t port = 0;

  std::string current_token() const;
  void set_token(std::string token);

  // A copy that shares the immutable store (cheap; the store is never changed in place).
  std::shared_ptr<const grid::GridLayoutStore> grid_store_snapshot() const;
  grid::GridLayoutStore current_grid_store() const;
  void set_grid_store(grid::GridLayoutStore store);
  // The active layout, or the starter layout when no saved layout has the active id.
  grid::GridLayout current_grid_layout() const;
  // Sends "grid/layout" with the active layout to every authenticated connection.
  void broadcast_grid_layout() const;

  scripts::UserScriptsStore current_scripts_store() const;
  void set_scripts_store(scripts::UserScriptsStore store);

  std::optional<BrowserContextSnapshot> current_browser_context() const;
  void set_browser_context(BrowserContextSnapshot snapshot);

  // "Started script: {name}", or "Selected script is missing. Re-link this button action.".
  Result<std::string> run_saved_script(std::string_view script_id) const;
  // Copy, upsert, save "variables.json", replace, under the variables writer lock: "Variable {} set.".
  Result<std::string> set_user_variable_from_action(std::string_view name, std::string_view value);

  void record_action_log(std::string layout_id, std::string layout_name, std::size_t button_index,
                         std::string button_label, std::string trigger, std::string action_type, bool ok,
                         std::string result_message);
  action_logs::ActionLogPage action_logs_page(std::uint32_t page, std::uint32_t page_size) const;
  std::vector<action_logs::ActionLogEntry> current_action_logs() const;
  action_logs::ActionLogStats action_logs_stats() const;
  void clear_action_logs();

  ServerDashboardStatus dashboard_status() const;
};

std::shared_ptr<ServerState> create_server_state(std::string token,
                                                 std::shared_ptr<brightness::BrightnessController> brightness,
                                                 std::uint16_t port, grid::GridLayoutStore store,
                                                 std::shared_ptr<scripts::UserScriptsCell> scripts_store,
                                                 std::shared_ptr<variables::UserVariablesCell> user_variables,
                                                 std::filesystem::path variables_path,
                                                 std::filesystem::path action_log_path);

}  // namespace tolvex::server
