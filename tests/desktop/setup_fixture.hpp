// The setup step on a headless application handle in a temporary home with a web folder, a port
// of its own and no backlight; `start` runs it on a fresh handle and keeps what it printed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/discovery.hpp"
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

  Status start(bool with_autostart = true) {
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
  std::shared_ptr<DesktopState> state() { return app->state<DesktopState>(); }
  std::string urls_line() const { return server_urls_line(resolve_urls(port)) + "\n"; }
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
};

}  // namespace tolvex::desktop::testing
