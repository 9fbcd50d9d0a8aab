// Smart-layout switching figures through the real setup step, LAN server and watcher on a headless
// application handle: how long a press of a button that sets the rule's variable takes until the
// panel gets the switched layout, and how long a variable set in the store takes until the layout
// store has switched. The watcher looks every 300 ms on a fixed schedule; each round starts at a
// random moment of that period, so the median is about half a tick more than the work itself and
// the longest about a whole tick more.
// Usage: bench_switching [rounds]  (the home lives in a temporary folder removed at the end)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "framework/headless.hpp"
#include "server/state/state.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolvex::testing::WsClient;

// "a" sets MODE=b and "b" sets MODE=a; the rule shows "b" while MODE is b, the fallback is "a".
constexpr const char* kLayouts = R"({"version":1,"activeLayoutId":"a","layouts":[
  {"id":"a","name":"A","layout":{"version":1,"columns":1,"rows":1,"buttons":[
    {"label":"to b","action":{"type":"set_variable","name":"MODE","value":"b"}}]}},
  {"id":"b","name":"B","layout":{"version":1,"columns":1,"rows":1,"buttons":[
    {"label":"to a","action":{"type":"set_variable","name":"MODE","value":"a"}}]}}]})";
constexpr const char* kRules = R"({"version":1,"enabled":true,"fallbackLayoutId":"a","rules":[
  {"id":"mode","appMatcher":"b","layoutId":"b","userVariableName":"MODE","matchType":"equals",
   "source":"user_variable"}]})";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%s: median %.0f ms, min %.0f ms, max %.0f ms (%zu rounds)\n", what, v[v.size() / 2], v.front(),
              v.back(), v.size());
}

// Waits for the next "grid/layout" message, skipping the press's result; false after 10 s.
bool next_layout(WsClient& panel) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    auto text = panel.next_text(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    if (!text) return false;
    if (text->ends_with(R"("type":"grid/layout"})")) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::vector<double> press_to_panel, set_to_store;
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> phase_ms(0, 299);
  {
    tolvex::testing::TempHome home;
    fs::create_directories(home.home() / "web");
    tolvex::testing::write_file(home.home() / "web/index.html", "panel");
    tolvex::testing::ScopedEnv web("TOLVEX_WEB_DIST", (home.home() / "web").string());
    fs::create_directories(home.config_dir());
    tolvex::testing::write_file(home.config_dir() / "grid-layout.json", kLayouts);
    tolvex::testing::write_file(home.config_dir() / "smart-layout.json", kRules);

    // The setup step binds the port before it returns; one that another program took in the
    // meantime means a start again on another.
    std::uint16_t port = 0;
    std::optional<tolvex::framework::HeadlessApp> app;
    std::shared_ptr<tolvex::desktop::DesktopState> state;
    for (int attempt = 0; attempt < 5 && !state; ++attempt) {
      port = tolvex::testing::free_port();
      tolvex::testing::ScopedEnv port_env("TOLVEX_PORT", std::to_string(port));
      app.emplace("app.tolvex.desktop");
      tolvex::desktop::SetupOptions options;
      options.backlight_root = home.home() / "no-backlight";
      if (!tolvex::desktop::setup_application(*app, options)) return 1;
      state = app->state<tolvex::desktop::DesktopState>();
      if (!state->server_state->dashboard_status().websocket_server_running) state.reset();
    }
    if (!state) return 1;
    auto& server = *state->server_state;

    auto panel = WsClient::connect(port);
    if (!panel ||
        !panel->authenticate(tolvex::testing::read_file(home.config_dir() / "lan-token.txt"), false))
      return 1;
    // Each press switches to the other layout, whose one button switches back.
    for (int i = 0; i < rounds; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
      const auto start = Clock::now();
      if (!panel->send_text(R"({"type":"grid/press","payload":{"index":0}})") || !next_layout(*panel)) {
        std::fprintf(stderr, "round %d: no switch\n", i);
        return 1;
      }
      press_to_panel.push_back(ms_since(start));
    }

    for (int i = 0; i < rounds; ++i) {
      const std::string wanted = server.grid_store_snapshot()->active_layout_id == "a" ? "b" : "a";
      std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
      const auto start = Clock::now();
      if (!server.user_stores().set_user_variable("MODE", wanted)) return 1;
      while (server.grid_store_snapshot()->active_layout_id != wanted) {
        if (ms_since(start) > 10'000) {
          std::fprintf(stderr, "round %d: no switch\n", i);
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      set_to_store.push_back(ms_since(start));
      // The panel's copy of the switch, so the next round starts from a quiet connection.
      if (!next_layout(*panel)) return 1;
    }
  }
  report("press of a set_variable button until the panel has the switched layout", press_to_panel);
  report("variable set in the store until the layout store has switched", set_to_store);
  return 0;
}
