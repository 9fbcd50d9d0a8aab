// The server state's homes: the active layout and the two broadcasts, the variable and script
// steps of presses, and the run status.
#include "server/state/state.hpp"

#include <nlohmann/json.hpp>

#include "grid/references.hpp"
#include "server/wire/messages.hpp"
#include "text/text.hpp"

namespace tolvex::server {

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const ServerInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["port"] = info.port;
  j["token"] = info.token;
  j["localUrl"] = info.local_url;
  j["networkUrl"] = text_or_null(info.network_url);
  return j;
}

nlohmann::ordered_json to_json(const ServerDashboardStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["websocketServerRunning"] = status.websocket_server_running;
  j["websocketClientCount"] = status.websocket_client_count;
  j["lastServerError"] = text_or_null(status.last_server_error);
  return j;
}

void RuntimeState::mark_server_running() {
  websocket_server_running.store(true);
  std::lock_guard lock(error_mutex_);
  last_server_error_.reset();
}

void RuntimeState::mark_server_stopped(std::optional<std::string> error) {
  websocket_server_running.store(false);
  std::lock_guard lock(error_mutex_);
  last_server_error_ = std::move(error);
}

std::optional<std::string> RuntimeState::last_server_error() const {
  std::lock_guard lock(error_mutex_);
  return last_server_error_;
}

UserStores::UserStores(std::shared_ptr<variables::UserVariablesCell> variables,
                       std::filesystem::path variables_path,
                       std::shared_ptr<scripts::UserScriptsCell> scripts)
    : variables_(std::move(variables)),
      variables_path_(std::move(variables_path)),
      scripts_(std::move(scripts)) {}

Result<std::string> UserStores::set_user_variable(std::string_view name, std::string_view value) {
  auto changed =
      variables_->update([&](const variables::UserVariables& current) -> Result<variables::UserVariables> {
        auto next = variables::upsert_user_variable(current, name, value);
        if (!next) return fail(std::move(next).error());
        auto saved = variables::save_user_variables(variables_path_, *next);
        if (!saved) return fail(std::move(saved).error().text);
        return std::move(saved).value();
      });
  if (!changed) return fail(std::move(changed).error());
  return "Variable " + variables::fold_name(name) + " set.";
}

Result<std::string> UserStores::run_saved_script(std::string_view script_id) {
  auto store = scripts_->snapshot();
  std::string_view wanted = text::is_valid_utf8(script_id) ? text::trim(script_id) : script_id;
  for (const scripts::UserScript& script : store->scripts) {
    if (script.id != wanted) continue;
    if (Status started = scripts::run_script_detached(script); !started) return fail(started.error());
    return "Started script: " + script.name;
  }
  return fail("Selected script is missing. Re-link this button action.");
}

ServerState::ServerState(std::string token, std::shared_ptr<brightness::BrightnessController> brightness,
                         std::uint16_t port, grid::GridLayoutStore store, UserStores user_stores,
                         std::filesystem::path action_log_path)
    : token_(std::move(token)),
      grid_store_(std::move(store)),
      user_stores_(std::move(user_stores)),
      brightness_(std::move(brightness)),
      action_log_(std::move(action_log_path)),
      port_(port) {}

std::string ServerState::current_token() const {
  return token_.get();
}

std::shared_ptr<const grid::GridLayoutStore> ServerState::grid_store_snapshot() const {
  return grid_store_.snapshot();
}

grid::GridLayoutStore ServerState::current_grid_store() const {
  return grid_store_.get();
}

namespace {

grid::GridLayout layout_in_force(const grid::GridLayoutStore& store) {
  if (auto active = grid::references::active_layout_from_store(store)) return std::move(*active);
  return grid::GridLayout::default_layout();
}

}  // namespace

grid::GridLayout ServerState::current_grid_layout() const {
  return layout_in_force(*grid_store_snapshot());
}

std::string ServerState::current_grid_layout_message() const {
  auto store = grid_store_snapshot();
  {
    std::lock_guard lock(layout_message_mutex_);
    if (layout_message_store_ == store) return layout_message_;
  }
  // Made outside the lock; two callers that meet here make the same text.
  std::string text = wire::grid_layout_message(layout_in_force(*store));
  std::lock_guard lock(layout_message_mutex_);
  layout_message_store_ = std::move(store);
  layout_message_ = text;
  return text;
}

std::optional<BrowserContextSnapshot> ServerState::current_browser_context() const {
  return browser_context_.current();
}

ServerDashboardStatus ServerState::dashboard_status() const {
  ServerDashboardStatus status;
  status.websocket_server_running = runtime_.websocket_server_running.load();
  status.websocket_client_count = runtime_.websocket_client_count.load();
  status.last_server_error = runtime_.last_server_error();
  return status;
}

void ServerState::broadcast_grid_layout() {
  (void)events_->send(current_grid_layout_message());  // no connection: nothing to tell
}

void ServerState::broadcast_brightness(std::uint8_t level) {
  (void)events_->send(wire::brightness_changed_message(level));
}

std::shared_ptr<ServerState> create_server_state(std::string token,
                                                 std::shared_ptr<brightness::BrightnessController> brightness,
                                                 std::uint16_t port, grid::GridLayoutStore store,
                                                 std::shared_ptr<scripts::UserScriptsCell> scripts_store,
                                                 std::shared_ptr<variables::UserVariablesCell> user_variables,
                                                 std::filesystem::path variables_path,
                                                 std::filesystem::path action_log_path) {
  return std::make_shared<ServerState>(
      std::move(token), std::move(brightness), port, std::move(store),
      UserStores(std::move(user_variables), std::move(variables_path), std::move(scripts_store)),
      std::move(action_log_path));
}

}  // namespace tolvex::server
