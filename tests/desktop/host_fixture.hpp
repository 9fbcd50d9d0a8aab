// The command host tolvex-host as a child process in a temporary home, on a free port: requests go
// one per line to its standard input, replies come one per line from its standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::desktop::testing {

using nlohmann::json;
using tolvex::testing::Child;

inline std::string host_program() {
  return std::string(TOLVEX_BINARY_DIR) + "/programs/tolvex-host";
}

class CommandHost {
 public:
  // `env` changes the host's environment beyond the home (set by the test); the port is a free one
  // (see start_server_child) unless `env` names TOLVEX_PORT.
  explicit CommandHost(std::vector<Child::EnvChange> env = {}) : CommandHost(launch(std::move(env))) {}

  // Waits for the whole URL line (a host from start_server_child listens already; one on a port
  // of the test's choice prints the line just before it binds).
  ::testing::AssertionResult started() {
    bool printed = child.wait_for_output([](const std::string& text) {
      auto at = text.find("tolvex LAN server URL");
      return at != std::string::npos && text.find('\n', at) != std::string::npos;
    });
    if (printed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no URL line; standard error: " << child.output();
  }

  // Writes one line and reads the next reply line.
  std::string exchange(std::string_view line, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    EXPECT_TRUE(child.write_input(std::string(line) + "\n"));
    auto reply = child.read_line(timeout);
    EXPECT_TRUE(reply) << "no reply to " << line.substr(0, 200) << "; standard error: " << child.output();
    return reply.value_or("");
  }

  // One request by name and arguments; the reply as JSON.
  json call(std::string name, json args = json::object(), int id = 1) {
    std::string reply =
        exchange(json{{"id", id}, {"name", std::move(name)}, {"args", std::move(args)}}.dump());
    return reply.empty() ? json() : json::parse(reply);
  }

  std::uint16_t port;

 private:
  explicit CommandHost(tolvex::testing::ServerChild started)
      : port(started.port), process_(std::move(started.child)), child(*process_) {}
  static tolvex::testing::ServerChild launch(std::vector<Child::EnvChange> env) {
    for (const auto& [name, value] : env)
      if (name == "TOLVEX_PORT" && value)
        return {static_cast<std::uint16_t>(std::stoi(*value)),
                std::make_unique<Child>(host_program(), std::vector<std::string>{}, env)};
    return tolvex::testing::start_server_child(host_program(), {}, std::move(env));
  }

  std::unique_ptr<Child> process_;

 public:
  Child& child;
};

}  // namespace tolvex::desktop::testing
