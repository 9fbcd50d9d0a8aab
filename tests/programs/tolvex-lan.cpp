// The LAN test host: the program without its window. It runs the program's own setup step on a
// headless application handle (stores, server state, web directory and URLs, smart layout, the
// autostart marker, the LAN server and the context watcher) and serves until SIGINT or SIGTERM.
// SIGHUP stands in for a layout change made in the desktop window: "grid-layout.json" is loaded
// again and goes through the same layout commit (saved, put in force, rules pruned, sent to every
// client).
//   tolvex-lan [--web-dir DIR] [--backlight-root DIR]
// --web-dir DIR is TOLVEX_WEB_DIST=DIR. Exit status: 0 after a signal, 101 when setup fails, 1
// when the server cannot bind (the program itself runs on without a server; a test host that
// serves nothing is of no use), 2 for bad options.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "framework/headless.hpp"
#include "grid/storage.hpp"
#include "server/state/state.hpp"
#include "util/file.hpp"
#include "util/process.hpp"

#include "headless_start.hpp"

int main(int argc, char** argv) {
  using namespace tolvex;
  desktop::SetupOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--web-dir" || arg == "--backlight-root") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--web-dir")
        setenv("TOLVEX_WEB_DIST", value, 1);
      else
        options.backlight_root = value;
    } else {
      print_line(
          "usage: tolvex-lan [--web-dir DIR] [--backlight-root DIR]  (SIGHUP reloads grid-layout.json)");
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

  framework::HeadlessApp app{std::string(desktop::kAppIdentifier)};
  if (int started = testing::start_headless(app, options); started != 0) return started;
  auto state = app.state<desktop::DesktopState>();

  int received = 0;
  while (sigwait(&signals, &received) == 0 && received == SIGHUP) {
    // The file as changed from outside goes through the layout commit, as a change in the window
    // does: read under the writer lock, saved, put in force and sent to every panel.
    server::LayoutHome& layouts = state->server_state->layouts();
    auto store = layouts.commit([&](Draft<grid::GridLayoutStore>& draft) -> Status {
      auto loaded = grid::storage::load_or_create_layout_store(layouts.path());
      if (!loaded) return fail(std::move(loaded).error().text);
      draft.replace(std::move(loaded).value());
      return {};
    });
    if (!store) {
      print_line("grid-layout.json could not be loaded: " + store.error());
      continue;
    }
    print_line("grid-layout.json reloaded");
  }
  return 0;
}
