// The setup step on a headless application handle: the port rule, the paths, the DesktopState it
// registers (sharing the server state's objects), the watcher it starts, the lines it prints in
// order when the first apply and the marker fail, no URL line for a port that is taken, the
// autostart bookkeeping, and the failures that stop start-up.
#include "desktop/setup.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "desktop/discovery.hpp"
#include "desktop/setup_fixture.hpp"
#include "desktop/state.hpp"
#include "framework/autostart.hpp"
#include "framework/headless.hpp"
#include "grid/storage.hpp"
#include "server/state/state.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Setup;
using tolvex::testing::read_file;
using tolvex::testing::ScopedEnv;
using tolvex::testing::TempDir;
using tolvex::testing::TempHome;
using tolvex::testing::wait_for;
using tolvex::testing::write_file;

// Accepted texts are one optional "+" and digits that come to 1 through 65535. Leading zeros are
// plain digits, so "00080" is 80, while a space at either end is refused and not trimmed.
TEST(LanPort, FromTheEnvironmentText) {
  struct Case {
    // An optional keeps an unset variable apart from an empty one; both rows expect 3875.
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
  // These rows go through the real variable. A null text leaves TOLVEX_PORT unset for that pass,
  // and "80\xff", which is not valid UTF-8, must give the default and not the 80 it begins with.
  for (auto [text, port] : {std::pair<const char*, int>{"+4000", 4000}, {nullptr, 3875}, {"80\xff", 3875}}) {
    ScopedEnv env("TOLVEX_PORT", text);
    EXPECT_EQ(port_from_environment(), port) << (text ? text : "(unset)");
  }
}

TEST_F(Setup, RegistersTheStateItBuiltAndStartsTheServerAndTheWatcher) {
  // The rules must be on disk before the start, because setup loads the stores and the watcher
  // then works from what was loaded.
  fs::create_directories(home.config_dir());
  // The one rule leads to "default" when the user variable MODE equals "on". The fallback is
  // "default" too, so the first apply has nothing to switch and prints nothing.
  write_file(config("smart-layout.json"),
             R"({"version":1,"enabled":true,"fallbackLayoutId":"default","rules":[{"id":"r1",)"
             R"("appMatcher":"on","layoutId":"default","userVariableName":"MODE","matchType":"equals",)"
             R"("source":"user_variable"}]})");
  ASSERT_TRUE(start());
  // Comparing the whole captured text also shows that no apply, autostart or marker failure was
  // reported.
  EXPECT_EQ(printed, web_line() + urls_line());

  auto desktop = state();
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->port, port);
  EXPECT_EQ(desktop->local_url, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(desktop->server_state->layouts().path(), config("grid-layout.json"));
  EXPECT_EQ(desktop->smart_layout->path(), config("smart-layout.json"));
  EXPECT_EQ(desktop->user_variables->path(), config("variables.json"));
  EXPECT_EQ(desktop->scripts_store->path(), config("scripts.json"));
  EXPECT_EQ(desktop->server_state->token().path(), config("lan-token.txt"));
  EXPECT_EQ(desktop->media_dir, home.data_dir() / "media-assets");
  EXPECT_EQ(desktop->current_focused_application(), "Unknown");
  EXPECT_EQ(desktop->current_window_title(), std::nullopt);
  EXPECT_TRUE(desktop->smart_layout_config().enabled);
  // Addresses are compared, not contents. With two equal copies a variable set by a panel would
  // never reach the desktop side.
  EXPECT_EQ(&desktop->server_state->user_stores().variables(), desktop->user_variables.get());
  EXPECT_EQ(&desktop->server_state->user_stores().scripts(), desktop->scripts_store.get());
  EXPECT_EQ(desktop->server_info().token, read_file(config("lan-token.txt")));
  EXPECT_TRUE(fs::is_directory(home.data_dir() / "media-assets"));
  EXPECT_EQ(read_file(config("autostart-default-initialized")), "1\n");
  EXPECT_FALSE(fs::exists(home.home() / ".config/autostart"));  // the marker never enables autostart

  // The flag is polled because it need not be set by the time start returns, and the request after
  // it needs a server that already answers.
  EXPECT_TRUE(wait_for([&] { return desktop->server_state->dashboard_status().websocket_server_running; }));
  // "panel" is the index.html the fixture wrote, so the root page comes from the folder named by
  // TOLVEX_WEB_DIST.
  EXPECT_EQ(tolvex::testing::http_request(port, "GET", "/").body, "panel");

  // The watcher runs on the runtime: a variable change switches the layout. The starter store's
  // only layout is "default", so switch away from it by hand first.
  ASSERT_TRUE(desktop->server_state->layouts().commit([](Draft<grid::GridLayoutStore>& draft) {
    // The new layout and the active id naming it go in as one edit; the empty Status returned
    // below reports success, which lets the commit through.
    grid::GridLayoutStore& store = draft.edit();
    store.layouts.push_back(grid::SavedGridLayout{"other", "Other", grid::GridLayout::default_layout()});
    store.active_layout_id = "other";
    return Status{};
  }));
  // The name is stored in upper case, so "mode" sets the MODE that the rule reads.
  ASSERT_TRUE(desktop->server_state->user_stores().set_user_variable("mode", "on"));
  // The watcher's next tick switches; the deadline only bounds the wait for a switch that never
  // comes (how soon it comes is bench_switching's figure).
  EXPECT_TRUE(
      wait_for([&] { return desktop->server_state->grid_store_snapshot()->active_layout_id == "default"; },
               std::chrono::seconds(20)));
}

TEST_F(Setup, ATakenPortPrintsTheUrlsThenTheServerFailure) {
  // The test holds the port itself, bound on all addresses and listening, so the server's own bind
  // fails with EADDRINUSE, which is 98 on Linux.
  int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  // This must be set before start. Otherwise the fixture would take the failure for a lost race,
  // move to another free port and run the step again, and the failure under test would be gone.
  port_taken_on_purpose = true;
  // Start-up succeeds even though the server cannot bind: the failure is printed and kept in the
  // dashboard status, not returned.
  ASSERT_TRUE(start());
  ::close(taken);
  EXPECT_EQ(printed,
            web_line() + urls_line() + "tolvex LAN server failed: Address already in use (os error 98)\n");
  auto status = state()->server_state->dashboard_status();
  EXPECT_FALSE(status.websocket_server_running);
  EXPECT_EQ(status.last_server_error, "Address already in use (os error 98)");
}

TEST_F(Setup, PrintsTheFirstApplyAndTheMarkerFailuresInOrderAndStartsAnyway) {
  // The first start lays down the folder, the stores and the marker, so the second meets only the
  // failures arranged below.
  ASSERT_TRUE(start());
  // The first application goes away before the files its stores were loaded from are replaced.
  app.reset();
  // The next start asks for a switch that cannot be saved, and the marker is gone. The rule reads
  // the focus, which the watcher's ticks never see change, so only the start applies it.
  write_file(
      config("smart-layout.json"),
      R"({"version":1,"enabled":true,"fallbackLayoutId":"","rules":[{"id":"r1","appMatcher":"Unknown",)"
      R"("layoutId":"default","source":"focused_application"}]})");
  // "other" is active on disk while the focus starts as "Unknown", which the rule maps to
  // "default", so the start has a switch to save.
  grid::GridLayoutStore store = grid::GridLayoutStore::default_store();
  store.layouts.push_back(grid::SavedGridLayout{"other", "Other", grid::GridLayout::default_layout()});
  store.active_layout_id = "other";
  ASSERT_TRUE(grid::storage::save_layout_store(config("grid-layout.json"), store));
  std::string layouts_before = read_file(config("grid-layout.json"));
  // Without the marker the start goes through the autostart question again and then tries to write
  // the marker into the locked folder.
  fs::remove(config("autostart-default-initialized"));
  // Read and execute still let the start open the existing files. Without write permission no new
  // file can be made in the folder, so both the layout save and the marker fail with error 13.
  fs::permissions(home.config_dir(), fs::perms::owner_read | fs::perms::owner_exec);
  Status started;
  // Root passes permission checks whatever the modes say, so the start has to run where modes
  // count. The lambda returns nothing, which is why the status is declared outside it.
  tolvex::testing::with_file_modes_obeyed([&] { started = start(); });
  // The modes are restored before any assertion, since a failed ASSERT returns at once and would
  // leave the folder locked.
  fs::permissions(home.config_dir(), fs::perms::owner_all);
  ASSERT_TRUE(started) << started.error();

  // The order is part of the check: first the apply, then the marker, and the URLs last.
  EXPECT_EQ(printed, web_line() + "smart layout apply failed on startup: Permission denied (os error 13)\n" +
                         "failed to write autostart marker: Permission denied (os error 13)\n" + urls_line());
  // The failed save leaves "other" in force in memory, in step with the unchanged file.
  EXPECT_EQ(state()->server_state->grid_store_snapshot()->active_layout_id, "other");
  EXPECT_EQ(read_file(config("grid-layout.json")), layouts_before);
}

TEST_F(Setup, AutostartIsAskedOnlyWithoutAMarker) {
  fs::create_directories(home.home() / ".config/autostart");
  // With no permissions on this folder the plugin cannot tell whether autostart is on, so the
  // question itself fails.
  fs::permissions(home.home() / ".config/autostart", fs::perms::none);
  Status started;
  tolvex::testing::with_file_modes_obeyed([&] { started = start(); });
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(printed,
            web_line() + "failed to read autostart state: Permission denied (os error 13)\n" + urls_line());
  // A failed question writes no marker, so the next start asks again. The start below shows it by
  // failing for a different reason, the missing plugin.
  EXPECT_FALSE(fs::exists(config("autostart-default-initialized")));
  app.reset();

  ASSERT_TRUE(start(/*with_autostart=*/false));
  EXPECT_EQ(printed, web_line() + "failed to read autostart state: the autostart plugin is not registered\n" +
                         urls_line());
  app.reset();

  // With the marker present the plugin is not asked, so its unreadable folder goes unnoticed.
  write_file(config("autostart-default-initialized"), "1\n");
  tolvex::testing::with_file_modes_obeyed([&] { started = start(); });
  ASSERT_TRUE(started);
  EXPECT_EQ(printed, web_line() + urls_line());
  fs::permissions(home.home() / ".config/autostart", fs::perms::owner_all);
}

TEST_F(Setup, AStoreThatCannotBeCreatedStopsStartUp) {
  // Only the parent is made, so that a regular file can take the config folder's own name.
  // Creating anything beneath it then gives error 20, ENOTDIR.
  std::filesystem::create_directories(home.config_dir().parent_path());
  write_file(home.config_dir(), "a file where the folder should be");
  Status started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Not a directory (os error 20)");
  // The failure comes before the first printed line, before the state is registered and before the
  // media folder is made, so a stopped start leaves none of these behind.
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(app->state<DesktopState>());
  EXPECT_FALSE(fs::exists(home.data_dir() / "media-assets"));
}

TEST_F(Setup, AMediaFolderThatCannotBeMadeStopsStartUp) {
  std::filesystem::create_directories(home.data_dir());
  // The stores can be created here, so the start gets as far as the media folder and fails on the
  // file that holds its name.
  write_file(home.data_dir() / "media-assets", "not a folder");
  Status started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_regular_file(config("grid-layout.json")));  // what earlier steps wrote stays
}

TEST_F(Setup, DirectoriesThatCannotBeResolvedStopStartUp) {
  // Both variables must be unset, because HOME is the fallback for XDG_CONFIG_HOME and either one
  // alone would give a folder.
  ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  Status started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "could not resolve the XDG_CONFIG_HOME directory: HOME is not set");
}

// The function returns nothing, so the files and stderr are the only evidence. Of the four calls
// two succeed silently and two print one line each.
TEST(MarkAutostartDefaultApplied, WritesTheMarkerOrPrintsWhy) {
  TempDir t;
  // The old text is longer than the two bytes "1\n", so the final comparison fails if the file is
  // overwritten without being cut.
  write_file(t / "marker", "old content that is longer");
  ::testing::internal::CaptureStderr();
  mark_autostart_default_applied(t / "marker");
  mark_autostart_default_applied(t / "new/folder/marker");
  write_file(t / "file", "x");
  // The parent is a regular file, so preparing the folder fails and the write is not tried: this
  // call prints one line, not two.
  mark_autostart_default_applied(t / "file/marker");
  fs::create_directories(t / "dir");
  // Here the parent exists and preparing it passes; the write fails because the target is itself a
  // folder.
  mark_autostart_default_applied(t / "dir");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to prepare autostart marker directory: Not a directory (os error 20)\n"
            "failed to write autostart marker: Is a directory (os error 21)\n");
  EXPECT_EQ(read_file(t / "marker"), "1\n");
  EXPECT_EQ(read_file(t / "new/folder/marker"), "1\n");
}

}  // namespace
}  // namespace tolvex::desktop
