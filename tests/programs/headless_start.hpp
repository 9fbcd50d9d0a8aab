// The start that the test hosts share: the program's own setup step on a headless application
// handle, with the autostart object that the program's plugin registers, then the wait for the
// LAN server.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "framework/autostart.hpp"
#include "framework/dirs.hpp"
#include "framework/headless.hpp"
#include "server/state/state.hpp"
#include "util/file.hpp"

namespace tolvex::testing {

// 0 once the LAN server listens; 101, after the program's line, when setup fails; 1 when the
// server cannot bind (the program runs on without a server; a test host that serves nothing is
// of no use).
inline int start_headless(framework::HeadlessApp& app, const desktop::SetupOptions& options = {}) {
  auto exe = framework::current_executable();
  app.manage(
      std::make_shared<framework::Autostart>("tolvex", "Tolvex", exe ? *exe : std::filesystem::path()));
  if (auto setup = desktop::setup_application(app, options); !setup) {
    print_line("Failed to setup app: " + setup.error());
    return 101;
  }
  server::RuntimeState& status = app.state<desktop::DesktopState>()->server_state->runtime();
  // The server task binds on the runtime; it records either outcome.
  while (!status.websocket_server_running.load() && !status.last_server_error())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return status.websocket_server_running.load() ? 0 : 1;
}

}  // namespace tolvex::testing
