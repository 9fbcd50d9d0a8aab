// The LAN test host: the program's LAN side alone (stores, server state, LAN server) without the
// window. Serves until SIGINT or SIGTERM. SIGHUP stands in for a layout change made in the desktop
// window: "grid-layout.json" is loaded again, put in force and sent to every client.
//   tolvex-lan [--web-dir DIR] [--backlight-root DIR]
// Exit status: 0 after a signal, 101 when setup fails, 1 when the server cannot bind, 2 for bad
// options.
#include <pthread.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/startup.hpp"
#include "grid/storage.hpp"
#include "server/http/server.hpp"
#include "server/state/state.hpp"
#include "util/file.hpp"
#include "util/process.hpp"

int main(int argc, char** argv) {
  using namespace tolvex;
  std::optional<std::filesystem::path> web_dir;
  desktop::LanStartupOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--web-dir" || arg == "--backlight-root") && i + 1 < argc) {
      std::filesystem::path value = argv[++i];
      if (arg == "--web-dir")
        web_dir = value;
      else
        options.backlight_root = value;
    } else {
      print_line("usage: tolvex-lan [--web-dir DIR] [--backlight-root DIR]  (SIGHUP reloads grid-layout.json)");
      return 2;
    }
  }

  process::ignore_sigpipe();
  // Block the signals before any thread starts, so every thread inherits the mask and the
  // main thread alone takes them with sigwait.
  // A shell may start us with these ignored; sigwait needs them delivered.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto lan = desktop::start_lan_side(options);
  if (!lan) {
    print_line("Failed to setup app: " + lan.error());
    return 101;
  }
  print_line(desktop::local_url_line(lan->local_url));

  // A bind failure has been recorded and printed by the server itself.
  auto server = server::LanServer::start(lan->state, web_dir, lan->paths.media);
  if (!server) return 1;

  int received = 0;
  while (sigwait(&signals, &received) == 0 && received == SIGHUP) {
    // Under the store's writer lock, like every other writer of the layouts.
    auto store = lan->state->grid_store().update(
        [&](const grid::GridLayoutStore&) { return grid::storage::load_or_create_layout_store(lan->paths.layouts); });
    if (!store) {
      print_line("grid-layout.json could not be loaded: " + store.error().text);
      continue;
    }
    lan->state->broadcast_grid_layout();
    print_line("grid-layout.json reloaded");
  }
  (*server)->stop();
  return 0;
}
