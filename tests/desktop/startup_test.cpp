// Start-up of the LAN side: the port from TOLVEX_PORT (an optional "+" and digits up to 65535,
// anything else or 0 gives 3875), the directories, the stores in a fresh home, and a failing step's
// text.
#include "desktop/startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "server/state/state.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::desktop {
namespace {

using testing::ScopedEnv;

// 65535 is the last accepted value and 65536 the first refused. The twenty nines do not fit in 64
// bits either, so an overflow must give the default and not a wrapped number.
TEST(LanPort, FromTheEnvironmentText) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint16_t port;
  } cases[] = {
      {std::nullopt, 3875}, {"8080", 8080},  {"+8080", 8080},
      {"65535", 65535},     {"00080", 80},   {" 8080", 3875},
      {"8080 ", 3875},      {"-1", 3875},    {"", 3875},
      {"0", 3875},          {"65536", 3875}, {"abc", 3875},
      {"++80", 3875},       {"+", 3875},     {"99999999999999999999", 3875},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text.value_or("(unset)");
  // The rows above call the parser directly; this line checks that the variable's text goes
  // through the same rule.
  ScopedEnv port("TOLVEX_PORT", "+4000");
  EXPECT_EQ(port_from_environment(), 4000);
}

TEST(AppPaths, XdgFoldersWithHomeFallbacks) {
  // resolve_app_paths takes no arguments and finds its folders through the environment, so the
  // temporary home must be in place before the call.
  testing::TempHome home;
  auto paths = resolve_app_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->config_dir, home.config_dir());
  EXPECT_EQ(paths->data_dir, home.data_dir());
  EXPECT_EQ(paths->token, home.config_dir() / "lan-token.txt");
  EXPECT_EQ(paths->layouts, home.config_dir() / "grid-layout.json");
  EXPECT_EQ(paths->action_logs, home.config_dir() / "action-logs.jsonl");
  EXPECT_EQ(paths->media, home.data_dir() / "media-assets");
  {
    // A relative XDG path is ignored just as an unset one is. The config folder falls back to
    // .config and the data folder to .local/share, both under HOME.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv unset("XDG_DATA_HOME", nullptr);
    auto fallback = resolve_app_paths();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->config_dir, home.home() / ".config/app.tolvex.desktop");
    EXPECT_EQ(fallback->data_dir, home.home() / ".local/share/app.tolvex.desktop");
  }
  {
    // An absolute path outside the home is used as given, with only the application id added.
    ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/cfg");
    EXPECT_EQ(resolve_app_paths()->config_dir, std::filesystem::path("/elsewhere/cfg/app.tolvex.desktop"));
  }
}

TEST(LanStartup, LoadsTheStoresAndBuildsTheState) {
  testing::TempHome home;
  // The port is read during start_lan_side, so the variable has to be set before the call.
  ScopedEnv port("TOLVEX_PORT", "4123");
  auto lan = start_lan_side();
  ASSERT_TRUE(lan) << lan.error();
  EXPECT_EQ(lan->port, 4123);
  EXPECT_EQ(lan->local_url, "http://127.0.0.1:4123");
  EXPECT_EQ(local_url_line(lan->local_url), "tolvex LAN server URL: http://127.0.0.1:4123 (local)");
  EXPECT_EQ(lan->state->port(), 4123);
  // The fresh home had no token file, so the start created one, and the token in force must be
  // exactly what it holds.
  std::string token = testing::read_file(home.config_dir() / "lan-token.txt");
  EXPECT_EQ(lan->state->current_token(), token);
  EXPECT_TRUE(std::filesystem::is_regular_file(home.config_dir() / "grid-layout.json"));
  EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / "media-assets"));
  EXPECT_EQ(&lan->state->user_stores().scripts(), lan->scripts.get());  // the very shared objects
  EXPECT_EQ(&lan->state->user_stores().variables(), lan->variables.get());
  EXPECT_EQ(lan->state->user_stores().variables_path(), home.config_dir() / "variables.json");
  // This step only builds the state; the server is not yet running when it returns.
  EXPECT_FALSE(lan->state->dashboard_status().websocket_server_running);
}

TEST(LanStartup, AStoreThatCannotBeCreatedStopsStartUp) {
  testing::TempHome home;
  std::filesystem::create_directories(home.config_dir().parent_path());
  testing::write_file(home.config_dir(), "a file where the folder should be");
  auto lan = start_lan_side();
  ASSERT_FALSE(lan);
  // Only the presence of a system error number is checked here, not which call failed or its full
  // text.
  EXPECT_NE(lan.error().find("(os error"), std::string::npos) << lan.error();

  // The second home takes over the environment while the first still exists. Its config folder is
  // usable, so the stores load and only the media folder can fail.
  testing::TempHome second;
  std::filesystem::create_directories(second.data_dir());
  testing::write_file(second.data_dir() / "media-assets", "not a folder");
  auto no_media = start_lan_side();
  ASSERT_FALSE(no_media);
  EXPECT_EQ(no_media.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tolvex::desktop
