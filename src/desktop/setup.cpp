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
#include "smart_layout/storage.hpp"
#include "text/text.hpp"
#include "token/token.hpp"
#include "util/file.hpp"
#include "util/process.hpp"
#include "util/store.hpp"

namespace tolvex::desktop {

namespace fs = std::filesystem;

// Brings the program up: it picks the port, opens the stores under the config folder, builds the
// server state and DesktopState on them, then starts the LAN server and the context watcher on the
// app's runtime. Both states receive the same scripts, variables and rules handles. A missing
// config or data folder, or a store that cannot be opened, ends setup with an error, while a
// failed layout application or autostart marker is only printed. The port never fails setup, since
// unusable text falls back to the default.
std::uint16_t parse_port(std::optional<std::string_view> value) {
  if (!value) return DEFAULT_LAN_PORT;
  std::string_view digits = *value;
  // One leading plus is accepted: "+8080" gives 8080, "+" alone is empty and falls back, and
  // "++8080" fails at the second sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return DEFAULT_LAN_PORT;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return DEFAULT_LAN_PORT;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the sum from overflowing however long the text is: the
    // largest value reached is 65535 * 10 + 9 = 655359. Leading zeros are harmless, so "0080"
    // gives 80.
    if (port > 65535) return DEFAULT_LAN_PORT;
  }
  return port == 0 ? DEFAULT_LAN_PORT : static_cast<std::uint16_t>(port);
}

std::uint16_t port_from_environment() {
  const char* value = std::getenv("TOLVEX_PORT");
  // Text that is not UTF-8 is treated like an unset variable.
  if (value == nullptr || !text::is_valid_utf8(value)) return DEFAULT_LAN_PORT;
  return parse_port(std::string_view(value));
}

// first_run_autostart looks only at whether the marker exists, not at its content. Failures are
// printed and not returned, so they cannot stop the start; when the file could not be created, the
// next start tries again.
void mark_autostart_default_applied(const fs::path& marker) {
  // A bare file name has no parent folder to create.
  if (marker.has_parent_path()) {
    if (auto made = create_dirs(marker.parent_path()); !made) {
      print_line("failed to prepare autostart marker directory: " + made.error().text);
      return;
    }
  }
  UniqueFd file{::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  // errno is read only when the open failed; otherwise the result of the write decides.
  int err = file.ok() ? write_all(file.get(), "1\n") : errno;
  if (err != 0) print_line("failed to write autostart marker: " + FileError::from_errno(err).text);
}

namespace {

// The marker records that the first start has happened; autostart itself is the user's choice in
// the window and is never changed here.
void first_run_autostart(framework::App& app, const fs::path& marker) {
  struct stat st {};
  // On later starts the marker exists and nothing below runs.
  if (::stat(marker.c_str(), &st) == 0) return;
  auto autostart = app.state<framework::Autostart>();
  // A missing plugin becomes the same kind of error as a failed read, so both are printed and
  // leave no marker, and the next start repeats the check.
  Result<bool> enabled = autostart ? autostart->is_enabled() : fail("the autostart plugin is not registered");
  if (!enabled) {
    print_line("failed to read autostart state: " + enabled.error());
    return;
  }
  mark_autostart_default_applied(marker);
}

}  // namespace

// The steps up to the media folder can return an error, and they come before the state is managed
// and the server started, so a failed setup leaves neither behind.
Status setup_application(framework::App& app, const SetupOptions& options) {
  // Before anything is opened: the LAN server draws its descriptor line from the limit.
  process::raise_open_file_limit();
  std::uint16_t port = port_from_environment();
  auto config_dir = app.config_dir();
  if (!config_dir) return fail(std::move(config_dir).error());
  auto data_dir = app.data_dir();
  if (!data_dir) return fail(std::move(data_dir).error());
  const fs::path media = *data_dir / assets::kMediaFolderName;

  // Each store's home owns its file from here on; the layout store's is made with the server state.
  const fs::path token_path = *config_dir / token::kTokenFileName;
  auto token =
      open_store<std::string>(token_path, token::load_or_create_token(token_path), token::save_token);
  if (!token) return fail(std::move(token).error().text);
  const fs::path layouts_path = *config_dir / grid::storage::kLayoutFileName;
  auto layouts = grid::storage::load_or_create_layout_store(layouts_path);
  if (!layouts) return fail(std::move(layouts).error().text);
  const fs::path scripts_path = *config_dir / scripts::kScriptsFileName;
  auto scripts_store = open_store(scripts_path, scripts::load_or_create_scripts_store(scripts_path),
                                  scripts::save_scripts_store);
  if (!scripts_store) return fail(std::move(scripts_store).error().text);
  const fs::path rules_path = *config_dir / smart_layout::SMART_LAYOUT_FILE_NAME;
  auto rules =
      open_store(rules_path, smart_layout::load_or_create_config(rules_path), smart_layout::save_config);
  if (!rules) return fail(std::move(rules).error().text);
  // Needs both the rules and the layouts loaded, and has to run before the layouts are moved into
  // the server state.
  if (auto pruned = smart_layout::prune_smart_layout_rules_for_store(**rules, *layouts); !pruned)
    return fail(pruned.error());
  const fs::path variables_path = *config_dir / variables::kVariablesFileName;
  auto user_variables = open_store(variables_path, variables::load_or_create_user_variables(variables_path),
                                   variables::save_user_variables);
  if (!user_variables) return fail(std::move(user_variables).error().text);
  // These become the first values of the focus cells, so the watcher's first tick reports a focus
  // change only if the focus moved since this point.
  auto [focused, title] = variables::detect_current_focused_application();
  if (auto made = create_dirs(media); !made) return fail(made.error().text);

  // No web directory is not an error here; the empty result is passed on to the server as it is.
  std::optional<fs::path> web_dir = resolve_frontend_dir(app);
  ServerUrls urls = resolve_urls(port);

  // The layout store is moved in and must not be used below, whereas the other stores are passed
  // as copies of their handles because DesktopState needs them too.
  auto server_state = server::create_server_state(
      *token, std::make_shared<brightness::SystemBrightnessController>(options.backlight_root), port,
      layouts_path, std::move(layouts).value(), *scripts_store, *user_variables, *rules,
      *config_dir / server::action_logs::kActionLogFileName);

  DesktopState state;
  state.local_url = urls.local_url;
  state.network_url = urls.network_url;
  state.media_dir = media;
  state.scripts_store = *scripts_store;
  state.user_variables = *user_variables;
  state.smart_layout = *rules;
  // The cells are held by shared pointer, so copies of DesktopState see the same focus and title.
  state.focused_application = std::make_shared<FocusedApplicationCell>(std::move(focused));
  state.window_title = std::make_shared<WindowTitleCell>(std::move(title));
  state.server_state = server_state;
  state.port = port;

  if (auto applied = state.apply_smart_layout(); !applied)
    print_line("smart layout apply failed on startup: " + applied.error());

  // The local state is moved from here on, so later code has to fetch it from the app.
  app.manage(std::make_shared<DesktopState>(std::move(state)));
  first_run_autostart(app, *config_dir / kAutostartMarkerFileName);

  // The URLs come before the server binds: on a taken port the user sees the address that was
  // asked for, then the server's own failure ("tolvex LAN server failed: {}"), and the program
  // runs on without it.
  print_line(server_urls_line(urls));
  boost::asio::io_context& runtime = app.runtime();
  (void)server::run_server(runtime, server_state, web_dir, media);
  // Must follow the manage call above, since the state is looked up in the app. The watcher gets a
  // copy that shares the cells and stores with the managed one.
  context_watcher(runtime, *app.state<DesktopState>());
  return {};
}

}  // namespace tolvex::desktop
