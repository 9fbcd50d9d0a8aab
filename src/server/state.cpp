// The LAN server's shared state: copies out under each field's lock, the active layout and its
// broadcast, button-driven script starts and variable changes, the action log and the run status.
#include "server/state.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "grid/json.hpp"
#include "grid/references.hpp"
#include "json/write.hpp"
#include "server/ws/envelope.hpp"
#include "text/text.hpp"
#include "util/file.hpp"

namespace tolvex::server {

// Gives the rest of the server one place to read and change shared state, and turns the status
// structs into JSON. Most methods forward to a cell that is replaced as a whole, so a reader works
// on a copy or a snapshot while a writer swaps in a new value. The action log is different: its
// store is used only under action_log_mutex. create_server_state must fill the shared pointers
// before other methods run, since they dereference them without a check.
nlohmann::ordered_json to_json(const ServerInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["port"] = info.port;
  j["token"] = info.token;
  j["localUrl"] = info.local_url;
  // The key is written even without a network address, as an explicit null. Both branches are
  // spelled as JSON values so that the conditional has one type.
  j["networkUrl"] =
      info.network_url ? nlohmann::ordered_json(*info.network_url) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json to_json(const ServerDashboardStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["websocketServerRunning"] = status.websocket_server_running;
  j["websocketClientCount"] = status.websocket_client_count;
  j["lastServerError"] = status.last_server_error ? nlohmann::ordered_json(*status.last_server_error)
                                                  : nlohmann::ordered_json(nullptr);
  return j;
}

// Starting clears the error of an earlier stop, so the dashboard doesn't show a stale one beside a
// running server.
void RuntimeState::mark_server_running() {
  websocket_server_running.store(true);
  std::lock_guard lock(error_mutex_);
  last_server_error_.reset();
}

// An empty error also replaces the earlier one: after a stop without a reason, last_server_error()
// returns nothing.
void RuntimeState::mark_server_stopped(std::optional<std::string> error) {
  websocket_server_running.store(false);
  std::lock_guard lock(error_mutex_);
  last_server_error_ = std::move(error);
}

std::optional<std::string> RuntimeState::last_server_error() const {
  std::lock_guard lock(error_mutex_);
  return last_server_error_;
}

std::string ServerState::current_token() const {
  return token->get();
}

void ServerState::set_token(std::string value) {
  token->replace(std::move(value));
}

// A holder keeps reading the store it got, even if set_grid_store replaces it meanwhile. Take one
// snapshot per operation, so that its lookups agree with each other.
std::shared_ptr<const grid::GridLayoutStore> ServerState::grid_store_snapshot() const {
  return grid_store->snapshot();
}

grid::GridLayoutStore ServerState::current_grid_store() const {
  return grid_store->get();
}

// Only replaces the store in memory. Connections learn of it through a separate
// broadcast_grid_layout call, which has to come afterwards because it reads the store at that
// moment.
void ServerState::set_grid_store(grid::GridLayoutStore store) {
  grid_store->replace(std::move(store));
}

// The local snapshot keeps the store alive during the lookup. The fallback means callers need no
// case for a missing active layout.
grid::GridLayout ServerState::current_grid_layout() const {
  auto store = grid_store_snapshot();
  if (auto active = grid::references::active_layout_from_store(*store)) return std::move(*active);
  return grid::GridLayout::default_layout();
}

void ServerState::broadcast_grid_layout() const {
  std::string message = ws::ws_envelope("grid/layout", json::sorted(grid::to_json(current_grid_layout())));
  events->send(std::move(message));  // no connection: nothing to tell
}

scripts::UserScriptsStore ServerState::current_scripts_store() const {
  return scripts_store->get();
}

void ServerState::set_scripts_store(scripts::UserScriptsStore store) {
  scripts_store->replace(std::move(store));
}

// Empty until the first set_browser_context; after that each call overwrites the whole snapshot.
std::optional<BrowserContextSnapshot> ServerState::current_browser_context() const {
  return browser_context->get();
}

void ServerState::set_browser_context(BrowserContextSnapshot snapshot) {
  browser_context->replace(std::optional<BrowserContextSnapshot>(std::move(snapshot)));
}

// Success means the script was started, not that it finished, since it runs detached. A start
// error is passed on as it is.
Result<std::string> ServerState::run_saved_script(std::string_view script_id) const {
  auto store = scripts_store->snapshot();
  // Only the requested id is trimmed, so " backup " finds a script stored as "backup". An id that
  // isn't valid UTF-8 is compared unchanged.
  std::string_view wanted = text::is_valid_utf8(script_id) ? text::trim(script_id) : script_id;
  for (const scripts::UserScript& script : store->scripts) {
    if (script.id != wanted) continue;
    if (Status started = scripts::run_script_detached(script); !started) return fail(started.error());
    return "Started script: " + script.name;
  }
  return fail("Selected script is missing. Re-link this button action.");
}

Result<std::string> ServerState::set_user_variable_from_action(std::string_view name,
                                                               std::string_view value) {
  // The writer lock spans copy, save and replacement, so a concurrent change (a desktop command,
  // another press) is never overwritten by a stale copy.
  auto changed = user_variables->update(
      [&](const variables::UserVariables& current) -> Result<variables::UserVariables> {
        auto next = variables::upsert_user_variable(current, name, value);
        if (!next) return fail(std::move(next).error());
        // Saving comes before the new value is handed back to the cell, so a failed write returns
        // its error instead of a value that exists only in memory. What the save returned becomes
        // the new value.
        auto saved = variables::save_user_variables(variables_path, *next);
        if (!saved) return fail(std::move(saved).error().text);
        return std::move(saved).value();
      });
  if (!changed) return fail(std::move(changed).error());
  // Reports the folded name, which may differ from the spelling the action passed in.
  return "Variable " + variables::fold_name(name) + " set.";
}

// Returns nothing: a failed append is printed and doesn't turn the action itself into a failure.
void ServerState::record_action_log(std::string layout_id, std::string layout_name, std::size_t button_index,
                                    std::string button_label, std::string trigger, std::string action_type,
                                    bool ok, std::string result_message) {
  action_logs::ActionLogEntry entry;
  // fetch_add returns the old value, so a counter at 0 gives id 1. Being atomic, it needs no lock
  // and gives concurrent callers different numbers.
  entry.id = next_action_log_id->fetch_add(1) + 1;
  entry.timestamp_ms = unix_millis();
  entry.layout_id = std::move(layout_id);
  entry.layout_name = std::move(layout_name);
  entry.button_index = button_index;
  entry.button_label = std::move(button_label);
  entry.trigger = std::move(trigger);
  entry.action_type = std::move(action_type);
  entry.result_message = std::move(result_message);
  entry.ok = ok;

  // Declared outside the block so the mutex is released before the message is printed; console
  // output then doesn't hold up other users of the log.
  Status appended;
  {
    std::lock_guard lock(*action_log_mutex);
    appended = action_log_store->append(entry);
  }
  if (!appended) print_line("failed to append action log: " + appended.error());
}

action_logs::ActionLogPage ServerState::action_logs_page(std::uint32_t page, std::uint32_t page_size) const {
  std::lock_guard lock(*action_log_mutex);
  return action_log_store->page(page, page_size);
}

// Must be called without action_log_mutex held: action_logs_page locks it, and a std::mutex can't
// be locked twice by one thread. Asks for page 1 with a size of 100.
std::vector<action_logs::ActionLogEntry> ServerState::current_action_logs() const {
  return action_logs_page(1, 100).items;
}

action_logs::ActionLogStats ServerState::action_logs_stats() const {
  std::lock_guard lock(*action_log_mutex);
  return action_log_store->stats();
}

// Leaves next_action_log_id alone, so numbering goes on: if the last id was 7, the next entry
// after clearing gets 8.
void ServerState::clear_action_logs() {
  Status cleared;
  {
    std::lock_guard lock(*action_log_mutex);
    cleared = action_log_store->clear();
  }
  if (!cleared) print_line("failed to clear action logs: " + cleared.error());
}

// The three values are read one after another, not under a common lock, so a start or stop in
// between can show the new flag with the previous error.
ServerDashboardStatus ServerState::dashboard_status() const {
  ServerDashboardStatus status;
  status.websocket_server_running = runtime->websocket_server_running.load();
  status.websocket_client_count = runtime->websocket_client_count.load();
  status.last_server_error = runtime->last_server_error();
  return status;
}

// Scripts, variables and brightness stay shared with the caller, so changes made through either
// side are seen by both. The token, layout store and action log get new holders here, built from
// the values and the path passed in.
std::shared_ptr<ServerState> create_server_state(std::string token,
                                                 std::shared_ptr<brightness::BrightnessController> brightness,
                                                 std::uint16_t port, grid::GridLayoutStore store,
                                                 std::shared_ptr<scripts::UserScriptsCell> scripts_store,
                                                 std::shared_ptr<variables::UserVariablesCell> user_variables,
                                                 std::filesystem::path variables_path,
                                                 std::filesystem::path action_log_path) {
  auto state = std::make_shared<ServerState>();
  // Connections subscribe after authentication; until then every send is dropped.
  state->events = BroadcastChannel::create();
  state->token = std::make_shared<StoreCell<std::string>>(std::move(token));
  state->grid_store = std::make_shared<grid::LayoutStoreCell>(std::move(store));
  // The cell exists from the start and holds an empty optional, so reading the context before one
  // is reported needs no null check.
  state->browser_context = std::make_shared<StoreCell<std::optional<BrowserContextSnapshot>>>(
      std::optional<BrowserContextSnapshot>());
  state->switch_states = std::make_shared<SwitchStates>();
  state->runtime = std::make_shared<RuntimeState>();
  state->action_log_store = std::make_shared<action_logs::ActionLogStore>(
      action_logs::ActionLogStore::open(std::move(action_log_path)));
  state->action_log_mutex = std::make_shared<std::mutex>();
  state->next_action_log_id = std::make_shared<std::atomic<std::uint64_t>>(0);
  state->scripts_store = std::move(scripts_store);
  state->user_variables = std::move(user_variables);
  state->brightness = std::move(brightness);
  state->variables_path = std::move(variables_path);
  state->port = port;
  return state;
}

}  // namespace tolvex::server
