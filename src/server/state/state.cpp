// The server state's homes: the two records the window shows, the variable and script steps of
// presses, the run status and the broadcasts.
#include "server/state/state.hpp"

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "server/wire/messages.hpp"
#include "text/text.hpp"

namespace tolvex::server {

namespace {

// Answers reads of the server state and carries out the changes that presses and the server's
// start and stop bring. Stores are read through snapshots and written through their homes, which
// keep the locks. RuntimeState holds its run flag and client count in atomics and its error text
// under a mutex; dashboard_status() gathers them into the record that a field table here turns
// into JSON. create_server_state() joins the shared homes into one state.
const json::Field<ServerInfo> kServerInfoFields[] = {
    {"port", json::Need::Required, json::written_field<&ServerInfo::port>},
    {"token", json::Need::Required, json::written_field<&ServerInfo::token>},
    {"localUrl", json::Need::Required, json::written_field<&ServerInfo::local_url>},
    {"networkUrl", json::Need::Optional, json::written_field<&ServerInfo::network_url>},
};

const json::Field<ServerDashboardStatus> kDashboardFields[] = {
    {"websocketServerRunning", json::Need::Required,
     json::written_field<&ServerDashboardStatus::websocket_server_running>},
    {"websocketClientCount", json::Need::Required,
     json::written_field<&ServerDashboardStatus::websocket_client_count>},
    {"lastServerError", json::Need::Optional, json::written_field<&ServerDashboardStatus::last_server_error>},
};

}  // namespace

nlohmann::ordered_json to_json(const ServerInfo& info) {
  return json::write_struct(info, kServerInfoFields);
}

nlohmann::ordered_json to_json(const ServerDashboardStatus& status) {
  return json::write_struct(status, kDashboardFields);
}

// The atomic flag changes first and the error goes afterwards under its own lock, so a reader
// between the two sees a running server with the previous error.
void RuntimeState::mark_server_running() {
  websocket_server_running.store(true);
  std::lock_guard lock(error_mutex_);
  last_server_error_.reset();
}

// Replaces the error in any case: a stop without one also clears the text of an earlier failure.
void RuntimeState::mark_server_stopped(std::optional<std::string> error) {
  websocket_server_running.store(false);
  std::lock_guard lock(error_mutex_);
  last_server_error_ = std::move(error);
}

std::optional<std::string> RuntimeState::last_server_error() const {
  std::lock_guard lock(error_mutex_);
  return last_server_error_;
}

UserStores::UserStores(std::shared_ptr<variables::UserVariablesHome> variables,
                       std::shared_ptr<scripts::UserScriptsHome> scripts)
    : variables_(std::move(variables)), scripts_(std::move(scripts)) {}

Result<std::string> UserStores::set_user_variable(std::string_view name, std::string_view value) {
  auto changed = variables_->change([&](Draft<variables::UserVariables>& draft) -> Status {
    auto next = variables::upsert_user_variable(draft.current(), name, value);
    // A refused name or value leaves the draft untouched, and the error passes through change() to
    // the caller.
    if (!next) return fail(std::move(next).error());
    draft.replace(std::move(next).value());
    return {};
  });
  if (!changed) return fail(std::move(changed).error());
  return "Variable " + variables::fold_name(name) + " set.";
}

Result<std::string> UserStores::run_saved_script(std::string_view script_id) {
  // The snapshot keeps this version of the scripts alive through the loop and the start, even when
  // the desktop side saves another meanwhile.
  auto store = scripts_->snapshot();
  // Only the wanted id is trimmed: " a1 " finds the script "a1", but a stored " a1" is not found
  // by it. An id that is not valid UTF-8 is compared untrimmed, byte for byte.
  std::string_view wanted = text::is_valid_utf8(script_id) ? text::trim(script_id) : script_id;
  for (const scripts::UserScript& script : store->scripts) {
    if (script.id != wanted) continue;
    // The script runs detached, so success means that it started, not that it finished. A failed
    // start ends the search; a later script with the same id is not tried.
    if (Status started = scripts::run_script_detached(script); !started) return fail(started.error());
    return "Started script: " + script.name;
  }
  return fail("Selected script is missing. Re-link this button action.");
}

// events_ is missing from this list because its default initializer creates the channel. Members
// are built in declaration order, so it exists before layouts_ takes its share; declared after
// layouts_, it would be passed on unbuilt.
ServerState::ServerState(std::shared_ptr<Store<std::string>> token,
                         std::shared_ptr<brightness::BrightnessController> brightness, std::uint16_t port,
                         std::filesystem::path layout_path, grid::GridLayoutStore layouts,
                         std::shared_ptr<smart_layout::SmartLayoutHome> rules, UserStores user_stores,
                         std::filesystem::path action_log_path)
    : token_(std::move(token)),
      layouts_(std::move(layout_path), std::move(layouts), std::move(rules), events_),
      user_stores_(std::move(user_stores)),
      brightness_(std::move(brightness)),
      action_log_(std::move(action_log_path)),
      port_(port) {}

std::string ServerState::current_token() const {
  return token_.current();
}

std::shared_ptr<const grid::GridLayoutStore> ServerState::grid_store_snapshot() const {
  return layouts_.snapshot();
}

grid::GridLayout ServerState::current_grid_layout() const {
  return layouts_.active_layout();
}

std::string ServerState::current_grid_layout_message() const {
  return layouts_.active_layout_message();
}

std::optional<BrowserContextSnapshot> ServerState::current_browser_context() const {
  return browser_context_.get();
}

// Three separate reads, not one snapshot: the values can come from slightly different moments.
ServerDashboardStatus ServerState::dashboard_status() const {
  ServerDashboardStatus status;
  status.websocket_server_running = runtime_.websocket_server_running.load();
  status.websocket_client_count = runtime_.websocket_client_count.load();
  status.last_server_error = runtime_.last_server_error();
  return status;
}

void ServerState::broadcast_grid_layout() {
  layouts_.broadcast();
}

// Only announces the level; it does not set the brightness.
void ServerState::broadcast_brightness(std::uint8_t level) {
  (void)events_->send(wire::brightness_changed_message(level));
}

std::shared_ptr<ServerState> create_server_state(std::shared_ptr<Store<std::string>> token,
                                                 std::shared_ptr<brightness::BrightnessController> brightness,
                                                 std::uint16_t port, std::filesystem::path layout_path,
                                                 grid::GridLayoutStore layouts,
                                                 std::shared_ptr<scripts::UserScriptsHome> scripts_store,
                                                 std::shared_ptr<variables::UserVariablesHome> user_variables,
                                                 std::shared_ptr<smart_layout::SmartLayoutHome> rules,
                                                 std::filesystem::path action_log_path) {
  // UserStores takes the variables first, the reverse of this function's parameters.
  return std::make_shared<ServerState>(std::move(token), std::move(brightness), port, std::move(layout_path),
                                       std::move(layouts), std::move(rules),
                                       UserStores(std::move(user_variables), std::move(scripts_store)),
                                       std::move(action_log_path));
}

}  // namespace tolvex::server
