// The setup step: what the framework runs once the window exists (and the test hosts run without
// one). It raises the soft open-file limit to the hard one, reads the port, loads every store in
// its fixed order, builds the server state and DesktopState, applies smart layout once, does the
// first-run autostart bookkeeping, prints the LAN server's URLs, starts the LAN server and the
// context watcher on the runtime. A store that cannot be loaded or created stops start-up;
// everything after the stores only prints its problems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::framework {
class App;
}

namespace tolvex::desktop {

inline constexpr std::uint16_t DEFAULT_LAN_PORT = 3875;
inline constexpr std::string_view kAppIdentifier = "app.tolvex.desktop";
inline constexpr std::string_view kAutostartMarkerFileName = "autostart-default-initialized";

// An optional single "+", then ASCII digits only, at most 65535; anything else, or 0, gives 3875.
std::uint16_t parse_port(std::optional<std::string_view> value);
// parse_port of TOLVEX_PORT (unset: 3875).
std::uint16_t port_from_environment();

struct SetupOptions {
  std::filesystem::path backlight_root = "/sys/class/backlight";
};

// Runs once on the main thread. Uses the app's directories, its registry (DesktopState is
// registered there; the autostart plugin's Autostart is read from there), its resource directory
// and its runtime. The error is the failing step's text; the framework reports it as
// "Failed to setup app: {}".
Status setup_application(framework::App& app, const SetupOptions& options = {});

// Writes "1\n" as the whole marker file (creating its folder); failures are printed.
void mark_autostart_default_applied(const std::filesystem::path& marker);

}  // namespace tolvex::desktop
