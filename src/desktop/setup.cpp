// The setup step, in its fixed order.
#include "desktop/setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "assets/assets.hpp"
#include "brightness/brightness.hpp"
#include "desktop/context_watcher.hpp"
#include "desktop/discovery.hpp"
#include "desktop/state.hpp"
#include "framework/app.hpp"
#include "framework/autostart.hpp"
#include "grid/storage.hpp"
#include "server/action_logs/action_logs.hpp"
#include "server/http/server.hpp"
#include "server/state/state.hpp"
#include "smart_layout/normalize.hpp"
#include "smart_layout/storage.hpp"
#include "text/text.hpp"
#include "token/token.hpp"
#include "util/file.hpp"

namespace tolvex::desktop {

namespace fs = std::filesystem;

std::uint16_t parse_port(std::optional<std::string_view> value) {
  if (!value) return DEFAULT_LAN_PORT;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return DEFAULT_LAN_PORT;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return DEFAULT_LAN_PORT;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return DEFAULT_LAN_PORT;
  }
  return port == 0 ? DEFAULT_LAN_PORT : static_cast<std::uint16_t>(port);
}

std::uint16_t port_from_environment() {
  const char* value = std::getenv("TOLVEX_PORT");
  if (value == nullptr || !text::is_valid_utf8(value)) return DEFAULT_LAN_PORT;
  return parse_port(std::string_view(value));
}

AppPaths app_paths(const fs::path& config_dir, const fs::path& data_dir) {
  AppPaths paths;
  paths.token = config_dir / token::kTokenFileName;
  paths.layouts = config_dir / grid::storage::kLayoutFileName;
  paths.scripts = config_dir / scripts::kScriptsFileName;
  paths.smart_layout = config_dir / smart_layout::SMART_LAYOUT_FILE_NAME;
  paths.variables = config_dir / variables::kVariablesFileName;
  paths.action_logs = config_dir / server::action_logs::kActionLogFileName;
  paths.autostart_marker = config_dir / kAutostartMarkerFileName;
  paths.media = data_dir / assets::kMediaFolderName;
  return paths;
}

void mark_autostart_default_applied(const fs::path& marker) {
  if (marker.has_parent_path()) {
    if (auto made = create_dirs(marker.parent_path()); !made) {
      print_line("failed to prepare autostart marker directory: " + made.error().text);
      return;
    }
  }
  UniqueFd file{::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  int err = file.ok() ? write_all(file.get(), "1\n") : errno;
  if (err != 0) print_line("failed to write autostart marker: " + FileError::from_errno(err).text);
}

namespace {

// The marker records that the first start has happened; autostart itself is the user's choice in
// the window and is never changed here.
void first_run_autostart(framework::App& app, const fs::path& marker) {
  struct stat st {};
  if (::stat(marker.c_str(), &st) == 0) return;
  auto autostart = app.state<framework::Autostart>();
  Result<bool> enabled = autostart ? autostart->is_enabled() : fail("the autostart plugin is not registered");
  if (!enabled) {
    print_line("failed to read autostart state: " + enabled.error());
    return;
  }
  mark_autostart_default_applied(marker);
}

// Loads the configuration and, when rules point to layouts that are gone, saves it without them.
FileResult<smart_layout::SmartLayoutConfig> load_pruned_config(const fs::path& path,
                                                               const grid::GridLayoutStore& layouts) {
  auto loaded = smart_layout::load_or_create_config(path);
  if (!loaded) return loaded;
  smart_layout::SmartLayoutConfig pruned = smart_layout::prune_rules_for_store(*loaded, layouts);
  if (pruned == *loaded) return loaded;
  return smart_layout::save_config(path, pruned);
}

}  // namespace

Status setup_application(framework::App& app, const SetupOptions& options) {
  std::uint16_t port = port_from_environment();
  auto config_dir = app.config_dir();
  if (!config_dir) return fail(std::move(config_dir).error());
  auto data_dir = app.data_dir();
  if (!data_dir) return fail(std::move(data_dir).error());
  AppPaths paths = app_paths(*config_dir, *data_dir);

  auto token = token::load_or_create_token(paths.token);
  if (!token) return fail(std::move(token).error().text);
  auto layouts = grid::storage::load_or_create_layout_store(paths.layouts);
  if (!layouts) return fail(std::move(layouts).error().text);
  auto scripts = scripts::load_or_create_scripts_store(paths.scripts);
  if (!scripts) return fail(std::move(scripts).error().text);
  auto scripts_store = std::make_shared<scripts::UserScriptsCell>(std::move(scripts).value());
  auto config = load_pruned_config(paths.smart_layout, *layouts);
  if (!config) return fail(std::move(config).error().text);
  auto variables = variables::load_or_create_user_variables(paths.variables);
  if (!variables) return fail(std::move(variables).error().text);
  auto user_variables = std::make_shared<variables::UserVariablesCell>(std::move(variables).value());
  auto [focused, title] = variables::detect_current_focused_application();
  if (auto made = create_dirs(paths.media); !made) return fail(made.error().text);

  std::optional<fs::path> web_dir = resolve_frontend_dir(app);
  ServerUrls urls = resolve_urls(port);

  auto server_state = server::create_server_state(
      *token, std::make_shared<brightness::SystemBrightnessController>(options.backlight_root), port,
      std::move(layouts).value(), scripts_store, user_variables, paths.variables, paths.action_logs);

  DesktopState state;
  state.local_url = urls.local_url;
  state.network_url = urls.network_url;
  state.token_path = paths.token;
  state.grid_layout_path = paths.layouts;
  state.scripts_path = paths.scripts;
  state.smart_layout_path = paths.smart_layout;
  state.variables_path = paths.variables;
  state.media_dir = paths.media;
  state.scripts_store = scripts_store;
  state.user_variables = user_variables;
  state.smart_layout = std::make_shared<smart_layout::SmartLayoutConfigCell>(std::move(config).value());
  state.focused_application = std::make_shared<FocusedApplicationCell>(std::move(focused));
  state.window_title = std::make_shared<WindowTitleCell>(std::move(title));
  state.server_state = server_state;
  state.port = port;

  if (auto applied = state.apply_smart_layout(); !applied)
    print_line("smart layout apply failed on startup: " + applied.error());

  app.manage(std::make_shared<DesktopState>(std::move(state)));
  first_run_autostart(app, paths.autostart_marker);

  // The URLs come before the server binds: on a taken port the user sees the address that was
  // asked for, then the server's own failure ("tolvex LAN server failed: {}"), and the program
  // runs on without it.
  print_line(server_urls_line(urls));
  boost::asio::io_context& runtime = app.runtime();
  (void)server::run_server(runtime, server_state, web_dir, paths.media);
  context_watcher(runtime, *app.state<DesktopState>());
  return {};
}

}  // namespace tolvex::desktop
