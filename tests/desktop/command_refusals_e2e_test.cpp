// Commands refused before their save, one table across every store: each gives the page the store's
// or the reader's own text, and afterwards every file of the home, every value in force and what a
// connected panel received are as before.
#include <gtest/gtest.h>

#include <map>

#include "desktop/command_fixture.hpp"
#include "desktop/desktop_fixture.hpp"
#include "grid/fixtures.hpp"

namespace tolvex::desktop::testing {
namespace {

using grid::testing::layout_of;

using CommandRefusals = Commands;

// Every regular file under `root`, by path, with its bytes.
std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path());
  return files;
}

TEST_F(CommandRefusals, ARefusalSavesNothingAndTellsNoOne) {
  smart_layout::SmartLayoutConfig config = mode_config();
  boot(two_layouts("a"), config);
  ok("upsert_user_script", R"({"script":{"name":"Hello","language":"bash","code":"echo hi"}})");
  ok("upsert_user_variable", R"({"name":"MODE","value":"a"})");
  ok("upload_media_asset", R"({"fileName":"lamp.png","dataUrl":"data:image/png;base64,aGVsbG8="})");
  ok("create_media_folder", R"({"folderPath":"icons"})");
  auto client = panel();

  auto in_force = [&] {
    json snapshot = ok("get_variables_snapshot");
    return json{{"layouts", ok("get_grid_layouts")},       {"rules", ok("get_smart_layout_config")},
                {"scripts", ok("get_user_scripts_store")}, {"variables", snapshot["userVariables"]},
                {"media", ok("list_media_assets")},        {"folders", ok("list_media_folders")},
                {"server", ok("get_server_info")}};
  };
  const json values_before = in_force();
  const auto files_before = files_under(home.home());

  grid::GridLayoutStore wide = two_layouts("a");
  wide.layouts[1].layout = layout_of(9, 1);
  smart_layout::SmartLayoutConfig unknown = config;
  unknown.rules[0].layout_id = "gone";
  struct Case {
    const char* command;
    std::string args;
    const char* error;
  };
  const Case cases[] = {
      {"set_grid_layouts", store_arg(wide), "Grid columns must be between 1 and 8."},
      {"set_grid_layout",
       args_with("layout", json::parse(tolvex::json::compact(grid::to_json(layout_of(9, 1))))),
       "Grid columns must be between 1 and 8."},
      {"set_smart_layout_config", args_with("config", json::parse(smart_layout::to_compact_text(unknown))),
       "Smart layout rule 'to-b' references unknown layout id 'gone'."},
      {"upsert_user_script", R"({"script":{"name":"","language":"bash","code":"echo"}})",
       "Script name cannot be empty."},
      {"upsert_user_script", R"({"script":{"id":"nope","name":"X","language":"bash","code":"echo"}})",
       "Script could not be found."},
      {"delete_user_script", R"({"scriptId":"nope"})", "Script could not be found."},
      {"upsert_user_variable", R"({"name":"1A","value":"x"})", "Variable name must start with A-Z."},
      {"upload_media_asset", R"({"fileName":"a.txt","dataUrl":"data:text/plain;base64,aGVsbG8="})",
       "Only image/* and video/* assets are supported."},
      {"upload_media_asset", R"({"fileName":"a.png","dataUrl":"DATA:image/png;base64,aGVsbG8="})",
       "Invalid data URL payload."},
      {"upload_media_asset", R"({"fileName":"a.png","dataUrl":"data:image/png;base64,aGVsbG8"})",
       "Data URL is not valid base64."},
      {"upload_media_asset",
       R"({"fileName":"a.png","dataUrl":"data:image/png;base64,aGVsbG8=","folderPath":"../x"})",
       "Folder path is invalid."},
      {"create_media_folder", R"({"folderPath":"../out"})", "Folder path is invalid."},
      {"delete_media_folder", R"({"folderPath":""})", "Root folder cannot be deleted."},
      {"delete_media_folder", R"({"folderPath":"nope"})", "Folder not found."},
      {"delete_media_asset", R"({"assetId":"nope.png"})", "Asset not found."},
      {"set_server_token", R"({"token":"abc123"})",
       "Token must be exactly 6 characters using A-Z and 0-9 only"},
      {"run_user_script", R"({"script":{"language":"bash","code":"  "}})", "Script code cannot be empty."},
      // Arguments that cannot be read stop the call before its body.
      {"set_grid_layouts", R"({"store":{"version":1,"activeLayoutId":"a"}})",
       "invalid args `store` for command `set_grid_layouts`: missing field `layouts`"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command << " " << c.args;

  EXPECT_EQ(files_under(home.home()), files_before);
  EXPECT_EQ(in_force(), values_before);
  EXPECT_TRUE(client->drain().empty());
}

}  // namespace
}  // namespace tolvex::desktop::testing
