// The setup step on a headless application handle in a temporary home with a web folder, a port
// of its own and no backlight; `start` runs it on a fresh handle and keeps what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/net_namespace.hpp"
#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "framework/autostart.hpp"
#include "framework/headless.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::desktop::testing {

using tolvex::testing::ScopedEnv;
using tolvex::testing::TempHome;
using tolvex::testing::write_file;

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.home() / "web");
    write_file(home.home() / "web/index.html", "panel");
  }

  // Another test may bind the port between free_port's look and the server's bind: then the step
  // runs again on another port, over the files the first run left, as a second start would
  // (unless the test took the port itself).
  Status start(bool with_autostart = true) {
    for (int attempt = 1;; ++attempt) {
      Status status = start_once(with_autostart);
      if (port_taken_on_purpose || attempt == 5 ||
          printed.find("tolvex LAN server failed: Address already in use") == std::string::npos)
        return status;
      app.reset();
      port = tolvex::testing::free_port();
      ::setenv("TOLVEX_PORT", std::to_string(port).c_str(), 1);
    }
  }
  std::shared_ptr<DesktopState> state() { return app->state<DesktopState>(); }
  // The URL line as the program prints it for this machine's network.
  std::string urls_line() const {
    const std::string p = std::to_string(port);
    if (auto lan = tolvex::testing::route_out_address())
      return "tolvex LAN server URLs: http://127.0.0.1:" + p + " (local), http://" + *lan + ":" + p +
             " (LAN)\n";
    return "tolvex LAN server URL: http://127.0.0.1:" + p + " (local)\n";
  }
  std::string web_line() const {
    return "tolvex frontend dir resolved: " + (home.home() / "web").string() + "\n";
  }
  std::filesystem::path config(std::string_view name) const { return home.config_dir() / name; }

  TempHome home;
  std::uint16_t port = tolvex::testing::free_port();
  ScopedEnv port_env{"TOLVEX_PORT", std::to_string(port)};
  ScopedEnv web_env{"TOLVEX_WEB_DIST", (home.home() / "web").string()};
  std::unique_ptr<framework::HeadlessApp> app;
  std::string printed;
  bool port_taken_on_purpose = false;

 private:
  Status start_once(bool with_autostart) {
    app = std::make_unique<framework::HeadlessApp>("app.tolvex.desktop");
    if (with_autostart)
      app->manage(std::make_shared<framework::Autostart>("tolvex", "Tolvex", "/usr/bin/tolvex"));
    SetupOptions options;
    options.backlight_root = home.home() / "no-backlight";
    ::testing::internal::CaptureStderr();
    Status status = setup_application(*app, options);
    printed = ::testing::internal::GetCapturedStderr();
    return status;
  }
};

}  // namespace tolvex::desktop::testing
