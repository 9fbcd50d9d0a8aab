// The script, variable and media commands against real stores and a real LAN server: each change
// saved and in force together, deletions that unlink buttons and tell the panels, the captured
// run, renames, the writer lock against presses, and a huge upload and store handled whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>

#include "assets/assets.hpp"
#include "desktop/command_fixture.hpp"
#include "desktop/desktop_fixture.hpp"
#include "grid/fixtures.hpp"
#include "scripts/scripts.hpp"
#include "variables/variables.hpp"

namespace tolvex::desktop::testing {
namespace {

using grid::testing::layout_of;
using tolvex::testing::repeat;

using StoreCommands = Commands;

// The braced argument decides the JSON form: a list of name and value pairs becomes an object, as
// {{"name", "A"}, ...}, while a plain list such as {"bash", "  "} becomes an array. The tests use
// both forms for the commands.
json script_arg(json script) {
  return json{{"script", std::move(script)}}.dump();
}

// Layout "a" of two_layouts with its first button's action and background replaced.
grid::GridLayoutStore store_using(grid::GridAction action, std::string background = "") {
  // Tests build both the stored and the expected state here, so comparing the two also checks that
  // the second layout and the other button fields stayed as they were. With the default empty
  // background and a None action, the result is what remains once the links to a deleted file are
  // gone.
  grid::GridLayoutStore store = two_layouts("a");
  store.layouts[0].layout.buttons[0].action = std::move(action);
  store.layouts[0].layout.buttons[0].style.background_media_url = std::move(background);
  return store;
}

TEST_F(StoreCommands, UpsertCreatesAScriptWithANewIdAndUpdatesItById) {
  boot();
  json store =
      ok("upsert_user_script", script_arg({{"name", "Hello"}, {"language", "bash"}, {"code", "echo hi"}}));
  ASSERT_EQ(store["scripts"].size(), 1u);
  std::string id = store["scripts"][0]["id"];
  // regex_match must cover the whole id, so extra characters before or after the three parts fail
  // the test.
  EXPECT_TRUE(std::regex_match(id, std::regex("script-[0-9]+-[0-9a-f]{8}"))) << id;
  // "id": null creates another one.
  store = ok("upsert_user_script",
             script_arg({{"id", nullptr}, {"name", "Other"}, {"language", "python"}, {"code", "print(1)"}}));
  EXPECT_EQ(store["scripts"].size(), 2u);
  // The array form, updating the first by id.
  store = ok("upsert_user_script", script_arg({id, "Renamed", "node", "console.log(1)"}));
  // The updated script is still at index 0 and the count is still two: an update replaces the
  // entry in place and does not remove it and append a new one.
  EXPECT_EQ(store["scripts"][0]["name"], "Renamed");
  EXPECT_EQ(store["scripts"].size(), 2u);
  // The answer, the file and the server's own store are compared in turn, so a change that reached
  // only one or two of them fails here.
  EXPECT_EQ(ok("get_user_scripts_store"), store);
  EXPECT_EQ(json::parse(read_file(config_path("scripts.json"))), store);
  EXPECT_EQ(json::parse(tolvex::json::compact(scripts::to_json(server().user_stores().scripts().get()))),
            store);

  EXPECT_EQ(error("upsert_user_script", script_arg({{"name", " "}, {"language", "bash"}, {"code", "echo"}})),
            "Script name cannot be empty.");
  // A refused upsert leaves the store as it was after the last accepted one.
  EXPECT_EQ(ok("get_user_scripts_store"), store);
}

TEST_F(StoreCommands, DeletingAScriptThatNoButtonRunsLeavesTheLayoutsAlone) {
  boot();
  json store = ok("upsert_user_script", script_arg({{"name", "A"}, {"language", "bash"}, {"code", "true"}}));
  std::string id = store["scripts"][0]["id"];
  auto client = panel();
  // Saving by renaming a new file over the old one gives the path another inode, so an equal
  // number before and after shows that no such save happened, even one with identical content.
  ino_t before = [&] {
    struct stat st {};
    ::stat(config_path("grid-layout.json").c_str(), &st);
    return st.st_ino;
  }();
  EXPECT_EQ(ok("delete_user_script", args_with("scriptId", id))["scripts"], json::array());
  struct stat st {};
  ::stat(config_path("grid-layout.json").c_str(), &st);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_TRUE(layout_messages(client->drain()).empty());
  // The id was valid a moment ago, so a second delete reports an unknown script, while a blank id
  // gets its own message.
  EXPECT_EQ(error("delete_user_script", args_with("scriptId", id)), "Script could not be found.");
  EXPECT_EQ(error("delete_user_script", args_with("scriptId", "  ")), "Script id cannot be empty.");
}

TEST_F(StoreCommands, DeletingAScriptUnlinksTheButtonsThatRanItAndTellsThePanels) {
  boot();
  json store = ok("upsert_user_script", script_arg({{"name", "A"}, {"language", "bash"}, {"code", "true"}}));
  std::string id = store["scripts"][0]["id"];
  // The script sits inside a step of a multi action, so the unlinking has to look into the steps
  // and not just at the button's own action.
  grid::GridAction runs =
      grid::GridAction::MultiAction{{grid::testing::step(0, grid::GridAction::RunScript{id}),
                                     grid::testing::step(5, grid::GridAction::None{})}};
  // Stored before the panel connects, so the single layout message counted below is the one sent
  // by the delete.
  ok("set_grid_layouts", store_arg(store_using(runs)));
  auto client = panel();

  EXPECT_EQ(ok("delete_user_script", args_with("scriptId", id))["scripts"], json::array());
  // The step that ran the script is kept as a None step with its delay, so the list still has two
  // steps and the second one does not move.
  grid::GridLayoutStore expected = store_using(grid::GridAction::MultiAction{
      {grid::testing::step(0, grid::GridAction::None{}), grid::testing::step(5, grid::GridAction::None{})}});
  EXPECT_EQ(layouts_in_force(), expected);
  EXPECT_EQ(*grid::storage::load_or_create_layout_store(config_path("grid-layout.json")), expected);
  auto sent = layout_messages(client->drain());
  // ASSERT stops the test here, since the next line indexes into the list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["buttons"][0]["action"]["steps"][0]["action"]["type"], "none");
  EXPECT_TRUE(server().user_stores().scripts().get().scripts.empty());
}

// The replies are compared as raw text, which also fixes the order of the keys. A script that
// exits with 3 still gives a normal reply with "ok" false; an error is kept for a run that could
// not start or was refused.
TEST_F(StoreCommands, RunUserScriptReportsTheRunAsItEnded) {
  boot();
  EXPECT_EQ(
      call("run_user_script", script_arg({"bash", "echo out; echo err >&2; exit 3"})).text,
      R"({"ok":false,"exitCode":3,"stdout":"out\n","stderr":"err\n","message":"Script failed with exit code 3."})");
  EXPECT_EQ(call("run_user_script", script_arg({{"language", "bash"}, {"code", "true"}})).text,
            R"({"ok":true,"exitCode":0,"stdout":"","stderr":"","message":"Script finished successfully."})");
  EXPECT_EQ(error("run_user_script", script_arg({"bash", "  "})), "Script code cannot be empty.");
  // PATH is replaced only after the bash runs above, which need the real one to find their
  // runtime.
  tolvex::testing::ScopedEnv no_path("PATH", (home.home() / "nothing").string());
  // rfind with position 0 can match only at the start, so this checks the fixed prefix and leaves
  // the details after it open.
  EXPECT_EQ(error("run_user_script", script_arg({"python", "print(1)"}))
                .rfind("Could not execute script runtime. Ensure it is installed. Details: ", 0),
            0u);
}

TEST_F(StoreCommands, VariablesAreAddedRenamedAndDeletedInFileAndMemory) {
  boot();
  json snapshot = ok("upsert_user_variable", R"({"name":" mode ","value":"a","previousName":null})");
  // The name sent as " mode " is stored trimmed and in upper case.
  EXPECT_EQ(snapshot["userVariables"], json::parse(R"([{"name":"MODE","value":"a"}])"));
  EXPECT_EQ(snapshot["systemVariables"].size(), 6u);
  // With previousName set, the entry moves to the new name: MODE is gone and one variable remains,
  // not two.
  snapshot = ok("upsert_user_variable", R"({"name":"LEVEL","value":"b","previousName":"MODE"})");
  EXPECT_EQ(snapshot["userVariables"], json::parse(R"([{"name":"LEVEL","value":"b"}])"));
  EXPECT_EQ(*variables::load_or_create_user_variables(config_path("variables.json")),
            (variables::UserVariables{{"LEVEL", "b"}}));
  EXPECT_EQ(server().user_stores().variables().get(), (variables::UserVariables{{"LEVEL", "b"}}));

  // Deleting a name that does not exist is no error, unlike a script or an asset; the same
  // snapshot comes back.
  EXPECT_EQ(ok("delete_user_variable", R"({"name":"ABSENT"})"), snapshot);
  EXPECT_EQ(error("upsert_user_variable", R"({"name":"CURRENT_WINDOW_TITLE","value":"x"})"),
            "CURRENT_WINDOW_TITLE is a system variable and cannot be edited.");
  EXPECT_EQ(error("upsert_user_variable", R"({"name":"9X","value":"x"})"),
            "Variable name must start with A-Z.");
  // The name is normalised for deletes too, so "level" removes LEVEL.
  EXPECT_EQ(ok("delete_user_variable", R"({"name":"level"})")["userVariables"], json::array());
  EXPECT_EQ(ok("get_variables_snapshot")["userVariables"], json::array());
}

// Both sides read the variables, add one and save the result. If a command saved a map it had read
// before a press finished, that press's entry would vanish. The two sides use different names, so
// each lost write lowers the final count.
TEST_F(StoreCommands, VariableCommandsNeverOverwriteAPressMadeMeanwhile) {
  boot();
  constexpr int kEach = 60;
  std::thread presses([&] {
    for (int i = 0; i < kEach; ++i)
      (void)server().user_stores().set_user_variable("LAN_" + std::to_string(i), "1");
  });
  for (int i = 0; i < kEach; ++i)
    ok("upsert_user_variable", json{{"name", "DESK_" + std::to_string(i)}, {"value", "1"}}.dump());
  // The thread must finish before the result is read, or later presses would be missing from the
  // count.
  presses.join();
  variables::UserVariables in_memory = server().user_stores().variables().get();
  // 60 names from each side make 120 entries.
  EXPECT_EQ(in_memory.size(), 2u * kEach);
  EXPECT_EQ(*variables::load_or_create_user_variables(config_path("variables.json")), in_memory);
}

TEST_F(StoreCommands, MediaFoldersAreCreatedWithTheirParentsAndDeletedWhenEmpty) {
  boot();
  EXPECT_EQ(ok("create_media_folder", R"({"folderPath":"icons/apps"})"),
            json::parse(R"(["icons","icons/apps"])"));
  EXPECT_EQ(ok("list_media_folders"), json::parse(R"(["icons","icons/apps"])"));
  // The subfolder "icons/apps" alone makes "icons" count as not empty, although neither holds a
  // file.
  EXPECT_EQ(error("delete_media_folder", R"({"folderPath":"icons"})"),
            "Folder is not empty. Delete or move assets first.");
  EXPECT_EQ(ok("delete_media_folder", R"({"folderPath":"icons/apps"})"), json::parse(R"(["icons"])"));
  EXPECT_EQ(error("create_media_folder", R"({"folderPath":"../out"})").empty(), false);
  // Media is kept in "media-assets" under the data directory, so "../out" would have landed
  // exactly here.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "out"));
}

TEST_F(StoreCommands, UploadsAreListedAndDeletingOneUnlinksTheButtonsShowingIt) {
  boot();
  json uploaded =
      ok("upload_media_asset",
         R"({"fileName":"lamp.png","dataUrl":"data:image/png;base64,aGVsbG8=","folderPath":null})");
  EXPECT_EQ(uploaded["folderPath"], "");
  // "aGVsbG8=" is eight base64 characters with one of padding: 6 - 1 = 5 bytes, the word "hello".
  EXPECT_EQ(uploaded["sizeBytes"], 5);
  EXPECT_EQ(uploaded["mimeType"], "image/png");
  json other =
      ok("upload_media_asset",
         R"({"fileName":"clip.mp4","dataUrl":"data:video/mp4;base64,aGVsbG8=","folderPath":"clips"})");
  // The folder "clips" was never created by a command; the upload accepts it all the same.
  EXPECT_EQ(other["folderPath"], "clips");
  EXPECT_EQ(ok("list_media_assets").size(), 2u);

  // The upload returns only a path, so the address and port are put in front of it to make the
  // full URL that a button holds. The button below uses it twice, as its action and as its
  // background.
  std::string url = "http://127.0.0.1:" + std::to_string(port) + uploaded["urlPath"].get<std::string>();
  ok("set_grid_layouts", store_arg(store_using(grid::GridAction::OpenUrl{url}, url)));
  auto client = panel();

  // An unused file: deleted, the layouts untouched.
  std::string layouts = layout_file();
  json listing = ok("delete_media_asset", args_with("assetId", other["id"]));
  EXPECT_EQ(listing.size(), 1u);
  EXPECT_EQ(layout_file(), layouts);
  EXPECT_TRUE(layout_messages(client->drain()).empty());

  listing = ok("delete_media_asset", args_with("assetId", uploaded["id"]));
  EXPECT_EQ(listing, json::array());
  EXPECT_EQ(layouts_in_force(), store_using(grid::GridAction::None{}));
  EXPECT_EQ(*grid::storage::load_or_create_layout_store(config_path("grid-layout.json")),
            store_using(grid::GridAction::None{}));
  // Two links were removed from the button, yet the panel gets one message with both changes.
  auto sent = layout_messages(client->drain());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["buttons"][0]["style"]["backgroundMediaUrl"], "");

  EXPECT_EQ(error("delete_media_asset", args_with("assetId", uploaded["id"])), "Asset not found.");
  EXPECT_EQ(error("upload_media_asset", R"({"fileName":"a.txt","dataUrl":"data:text/plain;base64,aGVsbG8="})")
                .empty(),
            false);
}

// A switch whose off-steps hold the only reference to a deleted script or file: the reference goes,
// and the layout file, the server state and the panels all get the stripped store.
TEST_F(StoreCommands, DeletingWhatOnlyASwitchsOffStepsUseUnlinksItEverywhere) {
  boot();
  using grid::GridAction;
  using grid::testing::step;
  // The delay of 40 is there to be recognised: after the delete the step must still carry it, with
  // only its action replaced.
  auto switch_off_with = [](GridAction off) {
    return GridAction::MultiActionSwitch{{step(0, GridAction::None{})}, {step(40, std::move(off))}, true};
  };
  json scripts =
      ok("upsert_user_script", script_arg({{"name", "A"}, {"language", "bash"}, {"code", "true"}}));
  std::string script_id = scripts["scripts"][0]["id"];
  json asset = ok("upload_media_asset",
                  R"({"fileName":"lamp.png","dataUrl":"data:image/png;base64,aGVsbG8=","folderPath":null})");
  std::string url = "http://127.0.0.1:" + std::to_string(port) + asset["urlPath"].get<std::string>();

  struct Case {
    const char* what;
    GridAction off_step;
    std::string command, args;
  };
  const Case cases[] = {
      {"script", GridAction::RunScript{script_id}, "delete_user_script", args_with("scriptId", script_id)},
      {"asset", GridAction::OpenUrl{url}, "delete_media_asset", args_with("assetId", asset["id"])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case stores its own layouts first, replacing what the previous case left, and connects
    // a new panel afterwards.
    ok("set_grid_layouts", store_arg(store_using(switch_off_with(c.off_step))));
    auto client = panel();
    ok(c.command, c.args);

    const grid::GridLayoutStore expected = store_using(switch_off_with(GridAction::None{}));
    EXPECT_EQ(*server().layouts().snapshot(), expected);
    EXPECT_EQ(*grid::storage::load_or_create_layout_store(config_path("grid-layout.json")), expected);
    auto sent = layout_messages(client->drain());
    // EXPECT with the check below lets the other case still run when this one sends nothing.
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) continue;
    EXPECT_EQ(sent[0]["buttons"][0]["action"]["offSteps"][0]["action"]["type"], "none");
    EXPECT_EQ(sent[0]["buttons"][0]["action"]["offSteps"][0]["delayMs"], 40);
  }
}

TEST_F(StoreCommands, AHugeUploadAndAHugeStoreAreHandledWhole) {
  boot();
  // 60 MB of data URL: 45,000,000 bytes once decoded.
  std::string data_url = "data:image/png;base64," + repeat("AAAA", 15'000'000);
  json uploaded = ok("upload_media_asset", "{\"fileName\":\"big.png\",\"dataUrl\":\"" + data_url + "\"}");
  data_url.clear();
  EXPECT_EQ(uploaded["sizeBytes"], 45'000'000);
  // The stored file is named by the asset's id, so its size can be checked on disk as well as in
  // the reply.
  EXPECT_EQ(std::filesystem::file_size(home.data_dir() / "media-assets" / uploaded["id"].get<std::string>()),
            45'000'000u);

  grid::GridLayoutStore many;
  // The active id must name a layout in the store; "l0" is the first one the loop adds.
  many.active_layout_id = "l0";
  for (int i = 0; i < 10'000; ++i)
    many.layouts.push_back({"l" + std::to_string(i), "Layout " + std::to_string(i), layout_of(1, 1)});
  // All 10,000 layouts travel in one argument and come back in one answer, and the comparison at
  // the end finds one that was cut off, reordered or altered.
  ok("set_grid_layouts", store_arg(many));
  EXPECT_EQ(ok("get_grid_layouts")["layouts"].size(), 10'000u);
  EXPECT_EQ(layouts_in_force(), many);
}

}  // namespace
}  // namespace tolvex::desktop::testing
