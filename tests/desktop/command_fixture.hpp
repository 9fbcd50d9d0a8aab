// The desktop commands as the window calls them: the real setup step on a headless application
// handle in a temporary home (real stores, a real LAN server on a free loopback port), and the
// framework's dispatcher with the program's handler in front. `call` submits one command and
// drains the main-thread queue until it is answered; `panel` is a LAN client that authenticated
// with the token in force.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/commands.hpp"
#include "desktop/setup_fixture.hpp"
#include "framework/commands.hpp"
#include "grid/json.hpp"
#include "grid/storage.hpp"
#include "json/write.hpp"
#include "server/state/state.hpp"
#include "smart_layout/storage.hpp"
#include "support/state_fixture.hpp"
#include "support/strings.hpp"

namespace tolvex::desktop::testing {

using nlohmann::json;
using tolvex::testing::read_file;
using tolvex::testing::WsClient;

class Commands : public Setup {
 protected:
  // Seeds the configuration folder (when given), runs setup and waits for the LAN server.
  void boot(std::optional<grid::GridLayoutStore> store = std::nullopt,
            std::optional<smart_layout::SmartLayoutConfig> config = std::nullopt) {
    if (store) {
      auto saved = grid::storage::save_layout_store(config_path("grid-layout.json"), *store);
      ASSERT_TRUE(saved) << saved.error().text;
    }
    if (config) {
      auto saved = smart_layout::save_config(config_path("smart-layout.json"), *config);
      ASSERT_TRUE(saved) << saved.error().text;
    }
    ASSERT_TRUE(start());
    dispatcher = std::make_unique<framework::Dispatcher>(*app);
    dispatcher->set_handler(handle_command);
    ASSERT_TRUE(tolvex::testing::wait_for(
        [&] { return state()->server_state->dashboard_status().websocket_server_running; }));
  }

  std::filesystem::path config_path(std::string_view name) const { return home.config_dir() / name; }
  // Puts a folder holding a file where the store file `name` is, so that its next save fails when
  // it renames the new file over it: "Is a directory (os error 21)".
  void block_file(std::string_view name) const {
    std::filesystem::remove(config_path(name));
    std::filesystem::create_directories(config_path(name) / "blocked");
  }

  // Submits one call and runs the main-thread queue until it is answered.
  framework::Answer call(std::string name, std::string args = "{}",
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return answer_of(
        [&](framework::Dispatcher::Deliver deliver) {
          dispatcher->submit("main", "tolvex://localhost", std::move(name), std::move(args),
                             std::move(deliver));
        },
        timeout);
  }
  // The same with raw bytes in place of the argument object, as a page passes an ArrayBuffer.
  framework::Answer call_with_bytes(std::string name, std::string bytes) {
    return answer_of(
        [&](framework::Dispatcher::Deliver deliver) {
          dispatcher->submit_bytes("main", "tolvex://localhost", std::move(name), std::move(bytes),
                                   std::move(deliver));
        },
        std::chrono::seconds(60));
  }
  template <class Submit>
  framework::Answer answer_of(Submit submit, std::chrono::milliseconds timeout) {
    std::optional<framework::Answer> answer;
    submit([&](const framework::Answer& a) { answer = a; });
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!answer && std::chrono::steady_clock::now() < deadline) app->drain(std::chrono::milliseconds(20));
    EXPECT_TRUE(answer) << "no answer in time";
    return answer.value_or(framework::Answer{false, "(no answer)"});
  }
  // The result of a call that must succeed.
  json ok(const std::string& name, std::string args = "{}") {
    framework::Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
  }
  // The error text of a call that must fail.
  std::string error(const std::string& name, std::string args = "{}") {
    framework::Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.text;
    return a.ok ? std::string() : a.text;
  }

  server::ServerState& server() { return *state()->server_state; }
  grid::GridLayoutStore layouts_in_force() { return *server().grid_store_snapshot(); }
  std::string token_file() const { return read_file(config_path("lan-token.txt")); }
  std::string layout_file() const { return read_file(config_path("grid-layout.json")); }
  std::string rules_file() const { return read_file(config_path("smart-layout.json")); }

  // A LAN client that authenticated with the token in force (no backlight: no brightness state).
  std::unique_ptr<WsClient> panel() {
    auto client = WsClient::connect(port);
    EXPECT_TRUE(client);
    if (client) {
      EXPECT_TRUE(client->authenticate(server().current_token(), false));
    }
    return client;
  }

  static std::string args_with(std::string_view key, const json& value) { return json{{key, value}}.dump(); }
  static std::string store_arg(const grid::GridLayoutStore& store) {
    return "{\"store\":" + tolvex::json::compact(grid::to_json(store)) + "}";
  }

  std::unique_ptr<framework::Dispatcher> dispatcher;
};

// The "grid/layout" messages among what a panel received.
inline std::vector<json> layout_messages(const std::vector<tolvex::testing::WsEvent>& events) {
  std::vector<json> out;
  for (const auto& e : events) {
    if (!e.is_text()) continue;
    json message = json::parse(e.data);
    if (message["type"] == "grid/layout") out.push_back(message["payload"]);
  }
  return out;
}

}  // namespace tolvex::desktop::testing
