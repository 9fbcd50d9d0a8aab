// Smart layout as LAN panels see it, through the real setup step, server and watcher: a variable
// rule driven by a button's set_variable step, a browser-tab rule driven by a second client's
// report, the fallback, a context reported again, and a disabled configuration.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "desktop/setup_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Setup;
using tolvex::testing::read_file;
using tolvex::testing::wait_for;
using tolvex::testing::write_file;
using tolvex::testing::WsClient;

// A switch comes on the watcher's next tick (every 300 ms); this only bounds the wait for one that
// never comes. How soon it comes is bench_switching's figure.
constexpr auto kSwitchDeadline = 20s;
// Long enough for three watcher ticks: a switch that should not happen would have happened.
constexpr auto kQuiet = 1000ms;

// "a" sets MODE=b, "b" sets MODE=a, "c" does nothing; "a" is active.
constexpr const char* kLayouts = R"({"version":1,"activeLayoutId":"a","layouts":[
  {"id":"a","name":"A","layout":{"version":1,"columns":1,"rows":1,"buttons":[
    {"label":"to b","action":{"type":"set_variable","name":"MODE","value":"b"}}]}},
  {"id":"b","name":"B","layout":{"version":1,"columns":1,"rows":1,"buttons":[
    {"label":"to a","action":{"type":"set_variable","name":"MODE","value":"a"}}]}},
  {"id":"c","name":"C","layout":{"version":1,"columns":1,"rows":1,"buttons":[
    {"label":"on c","action":{"type":"none"}}]}}]})";

std::string rules(bool enabled) {
  return std::string(R"({"version":1,"enabled":)") + (enabled ? "true" : "false") +
         R"(,"fallbackLayoutId":"a","rules":[
    {"id":"docs","appMatcher":"docs.example","layoutId":"c","source":"browser_tab_url"},
    {"id":"mode","appMatcher":"b","layoutId":"b","userVariableName":"MODE","matchType":"equals",
     "source":"user_variable"}]})";
}

std::string tab_report(const std::string& url) {
  return R"({"type":"browser/tab_active","payload":{"profile":{"id":"p1","name":"Work"},)"
         R"("tab":{"title":"Tab","url":")" +
         url + R"("}}})";
}

// The label of the layout in the next "grid/layout" message, skipping other messages; empty when
// none comes in time.
std::string next_layout(WsClient& client, std::chrono::milliseconds deadline = kSwitchDeadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    auto text = client.next_text(left);
    if (!text) return {};
    if (!text->ends_with(R"("type":"grid/layout"})")) continue;
    auto at = text->find(R"("label":")");
    if (at == std::string::npos) return "?";
    at += 9;
    return text->substr(at, text->find('"', at) - at);
  }
}

bool no_layout_within(WsClient& client, std::chrono::milliseconds quiet) {
  for (const auto& event : client.drain(quiet))
    if (event.is_text() && event.data.ends_with(R"("type":"grid/layout"})")) return false;
  return true;
}

ino_t inode(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Switching : public Setup {
 protected:
  void start_with(bool enabled) {
    std::filesystem::create_directories(home.config_dir());
    write_file(config("grid-layout.json"), kLayouts);
    write_file(config("smart-layout.json"), rules(enabled));
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_for([&] { return state()->server_state->dashboard_status().websocket_server_running; }));
  }
  std::unique_ptr<WsClient> panel() {
    auto client = WsClient::connect(port);
    EXPECT_TRUE(client);
    if (client) {
      EXPECT_TRUE(client->authenticate(read_file(config("lan-token.txt")), /*expect_brightness=*/false));
    }
    return client;
  }
  std::string active_on_disk() {
    std::string text = read_file(config("grid-layout.json"));
    auto at = text.find(R"("activeLayoutId": ")") + 19;
    return text.substr(at, text.find('"', at) - at);
  }
};

TEST_F(Switching, AVariableSetByAPressSwitchesAndTheFallbackSwitchesBack) {
  start_with(true);
  auto client = panel();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  EXPECT_EQ(next_layout(*client), "to a");  // layout "b", whose button sets MODE=a
  EXPECT_EQ(active_on_disk(), "b");
  ASSERT_TRUE(client->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  EXPECT_EQ(next_layout(*client), "to b");  // no rule matches MODE=a: the fallback "a"
  EXPECT_EQ(active_on_disk(), "a");
}

TEST_F(Switching, ATabReportedByAnotherClientSwitchesEveryPanelOnce) {
  start_with(true);
  auto panel_client = panel();
  auto reporter = panel();
  ASSERT_TRUE(panel_client && reporter);
  ASSERT_TRUE(reporter->send_text(tab_report("https://docs.example/start")));
  EXPECT_EQ(next_layout(*panel_client), "on c");
  EXPECT_EQ(next_layout(*reporter), "on c");
  EXPECT_TRUE(no_layout_within(*panel_client, kQuiet));  // once, though the watcher looked again

  // The user picks "a" in the window; the same tab reported again must not undo that.
  ASSERT_TRUE(state()->server_state->layouts().commit([](Draft<grid::GridLayoutStore>& draft) {
    draft.edit().active_layout_id = "a";
    return Status{};
  }));
  EXPECT_EQ(next_layout(*panel_client), "to b");
  ino_t picked = inode(config("grid-layout.json"));
  ASSERT_TRUE(reporter->send_text(tab_report("https://docs.example/start")));
  EXPECT_TRUE(no_layout_within(*panel_client, kQuiet));
  EXPECT_EQ(inode(config("grid-layout.json")), picked);
  EXPECT_EQ(active_on_disk(), "a");

  // Another tab of the same site is a change.
  ASSERT_TRUE(reporter->send_text(tab_report("https://docs.example/other")));
  EXPECT_EQ(next_layout(*panel_client), "on c");
}

TEST_F(Switching, ADisabledConfigurationNeverSwitches) {
  start_with(false);
  auto client = panel();
  ASSERT_TRUE(client);
  ino_t before = inode(config("grid-layout.json"));
  ASSERT_TRUE(client->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  ASSERT_TRUE(client->send_text(tab_report("https://docs.example/start")));
  EXPECT_TRUE(no_layout_within(*client, kQuiet));
  EXPECT_EQ(inode(config("grid-layout.json")), before);
  EXPECT_EQ(state()->user_variables->get().at("MODE"), "b");  // the press did run
}

}  // namespace
}  // namespace tolvex::desktop
