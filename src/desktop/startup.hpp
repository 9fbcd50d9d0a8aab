// Start-up of the LAN side, shared by the desktop program and the LAN test host: the port from
// TOLVEX_PORT, the configuration and data directories, the stores loaded in their fixed order,
// the media folder, and the server state built on the system backlight.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scripts/scripts.hpp"
#include "util/result.hpp"
#include "variables/variables.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::desktop {

inline constexpr std::uint16_t kDefaultLanPort = 3875;
inline constexpr std::string_view kAppIdentifier = "app.tolvex.desktop";

// An optional single "+", then ASCII digits only, at most 65535; anything else, or 0, gives 3875.
std::uint16_t parse_port(std::optional<std::string_view> value);
// parse_port of TOLVEX_PORT (unset: 3875).
std::uint16_t port_from_environment();

struct AppPaths {
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
  std::filesystem::path token;
  std::filesystem::path layouts;
  std::filesystem::path scripts;
  std::filesystem::path variables;
  std::filesystem::path action_logs;
  std::filesystem::path smart_layout;
  std::filesystem::path media;
};

// $XDG_CONFIG_HOME/app.tolvex.desktop and $XDG_DATA_HOME/app.tolvex.desktop, falling back to
// $HOME/.config and $HOME/.local/share when the variable is unset or not absolute.
Result<AppPaths> resolve_app_paths();

struct LanStartupOptions {
  std::filesystem::path backlight_root = "/sys/class/backlight";
};

struct LanStartup {
  AppPaths paths;
  std::uint16_t port = kDefaultLanPort;
  std::string local_url;  // http://127.0.0.1:{port}
  std::shared_ptr<scripts::UserScriptsCell> scripts;
  std::shared_ptr<variables::UserVariablesCell> variables;
  std::shared_ptr<server::ServerState> state;
};

// Reads the port, resolves the directories, loads the token, the layout store, the scripts and
// the user variables (in this order), creates the media folder and builds the server state. The
// error is the failing step's text; the caller reports it as a failed setup.
Result<LanStartup> start_lan_side(const LanStartupOptions& options = {});

// "tolvex LAN server URL: {} (local)".
std::string local_url_line(std::string_view local_url);

}  // namespace tolvex::desktop
