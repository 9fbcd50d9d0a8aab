// Start-up of the LAN side: port, directories, stores, media folder, server state.
#include "desktop/startup.hpp"

#include <cstdlib>

#include "assets/assets.hpp"
#include "brightness/brightness.hpp"
#include "grid/storage.hpp"
#include "server/action_logs/action_logs.hpp"
#include "server/state/state.hpp"
#include "smart_layout/storage.hpp"
#include "token/token.hpp"
#include "util/file.hpp"
#include "util/xdg.hpp"

namespace tolvex::desktop {

namespace {

// An unset variable gives none and a variable set to nothing gives an empty view; parse_port turns
// both into the default. The view points into the environment's own storage, so it must be used
// before anything changes that variable.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

// Bad input is not an error here: each rejected form returns the default at once. "+8080" loses
// its sign and gives 8080, while "++80" loses just one sign, fails the digit test on the second
// and gives 3875.
std::uint16_t parse_port(std::optional<std::string_view> value) {
  if (!value) return kDefaultLanPort;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultLanPort;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultLanPort;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing inside the loop keeps the sum small however long the text is: port is at most 65535
    // before a step, so the largest value computed is 655359, which fits 32 bits. "65536" is
    // rejected at its last digit, and "0080" passes as 80.
    if (port > 65535) return kDefaultLanPort;
  }
  return port == 0 ? kDefaultLanPort : static_cast<std::uint16_t>(port);
}

std::uint16_t port_from_environment() {
  return parse_port(env("TOLVEX_PORT"));
}

Result<AppPaths> resolve_app_paths() {
  auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return fail(std::move(config).error());
  auto data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
  if (!data) return fail(std::move(data).error());
  AppPaths paths;
  paths.config_dir = *config / kAppIdentifier;
  paths.data_dir = *data / kAppIdentifier;
  paths.token = paths.config_dir / token::kTokenFileName;
  paths.layouts = paths.config_dir / grid::storage::kLayoutFileName;
  paths.scripts = paths.config_dir / scripts::kScriptsFileName;
  paths.variables = paths.config_dir / variables::kVariablesFileName;
  paths.action_logs = paths.config_dir / server::action_logs::kActionLogFileName;
  paths.smart_layout = paths.config_dir / smart_layout::SMART_LAYOUT_FILE_NAME;
  paths.media = paths.data_dir / assets::kMediaFolderName;
  return paths;
}

// The first failing step returns its text, and nothing done by the earlier steps is undone.
Result<LanStartup> start_lan_side(const LanStartupOptions& options) {
  LanStartup out;
  out.port = port_from_environment();
  auto paths = resolve_app_paths();
  if (!paths) return fail(std::move(paths).error());
  out.paths = std::move(paths).value();

  auto token = token::load_or_create_token(out.paths.token);
  if (!token) return fail(std::move(token).error().text);
  auto layouts = grid::storage::load_or_create_layout_store(out.paths.layouts);
  if (!layouts) return fail(std::move(layouts).error().text);
  auto scripts = scripts::load_or_create_scripts_store(out.paths.scripts);
  if (!scripts) return fail(std::move(scripts).error().text);
  // The cell is shared: the same pointer goes to the server state below and back to the caller in
  // the result, so both work on one set of scripts.
  out.scripts = std::make_shared<scripts::UserScriptsCell>(std::move(scripts).value());
  auto variables = variables::load_or_create_user_variables(out.paths.variables);
  if (!variables) return fail(std::move(variables).error().text);
  // The local has the same name as its namespace. A name before :: is looked up among namespaces
  // and types only, so the qualified names still reach the namespace.
  out.variables = std::make_shared<variables::UserVariablesCell>(std::move(variables).value());

  // A store failure has returned before this point, so the media folder is created only once all
  // four stores have loaded.
  if (auto made = create_dirs(out.paths.media); !made) return fail(made.error().text);

  out.local_url = "http://127.0.0.1:" + std::to_string(out.port);
  auto brightness = std::make_shared<brightness::SystemBrightnessController>(options.backlight_root);
  // The token and the layout store are moved in and the result keeps no copy of them, so callers
  // reach both through out.state. The smart-layout path is resolved but not used here; it goes
  // back to the caller in out.paths.
  out.state = server::create_server_state(std::move(token).value(), std::move(brightness), out.port,
                                          std::move(layouts).value(), out.scripts, out.variables,
                                          out.paths.variables, out.paths.action_logs);
  return out;
}

std::string local_url_line(std::string_view local_url) {
  return "tolvex LAN server URL: " + std::string(local_url) + " (local)";
}

}  // namespace tolvex::desktop
