// The command handler: exact names, the argument texts in the table's order, compact replies with
// keys in declared order, and one command at a time while a waiting command runs off the main
// thread.
#include "desktop/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "desktop/command_fixture.hpp"

namespace tolvex::desktop::testing {
namespace {

TEST_F(Commands, TheTableHasTheTwentyNineNamesOnce) {
  auto names = command_names();
  EXPECT_EQ(names.size(), 29u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(Commands, NamesMatchExactly) {
  boot();
  for (std::string name : {"Get_server_info", "get_server_info ", "get_server_infos", "get-server-info", ""})
    EXPECT_EQ(error(name), "Command " + name + " not found");
  EXPECT_TRUE(call("get_server_info").ok);
}

TEST_F(Commands, ArgumentsThatCannotBeReadGiveTheBridgesTexts) {
  boot();
  std::string scripts_before = read_file(config_path("scripts.json"));
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"get_action_logs_page", R"({"page":-1})",
       "invalid args `page` for command `get_action_logs_page`: invalid value: integer `-1`, expected u32"},
      {"get_action_logs_page", R"({"page":1.5})",
       "invalid args `page` for command `get_action_logs_page`: invalid type: floating point `1.5`, expected "
       "u32"},
      {"get_action_logs_page", R"({"page":"2"})",
       "invalid args `page` for command `get_action_logs_page`: invalid type: string \"2\", expected u32"},
      {"get_action_logs_page", R"({"page":1,"pageSize":4294967296})",
       "invalid args `pageSize` for command `get_action_logs_page`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"set_server_token", "{}",
       "invalid args `token` for command `set_server_token`: command set_server_token missing required key "
       "token"},
      // Another spelling of a key does not count.
      {"set_server_token", R"({"Token":"ABC123"})",
       "invalid args `token` for command `set_server_token`: command set_server_token missing required key "
       "token"},
      {"set_server_token", R"({"token":null})",
       "invalid args `token` for command `set_server_token`: invalid type: null, expected a string"},
      // Arguments that are not an object have no keys.
      {"set_server_token", R"(["ABC123"])",
       "invalid args `token` for command `set_server_token`: command set_server_token missing required key "
       "token"},
      {"delete_media_folder", R"({"folder_path":"a"})",
       "invalid args `folderPath` for command `delete_media_folder`: command delete_media_folder missing "
       "required "
       "key folderPath"},
      {"create_media_folder", R"({"folderPath":null})",
       "invalid args `folderPath` for command `create_media_folder`: invalid type: null, expected a string"},
      // The first argument that cannot be read is the one reported.
      {"upload_media_asset", "{}",
       "invalid args `fileName` for command `upload_media_asset`: command upload_media_asset missing "
       "required key "
       "fileName"},
      {"upload_media_asset", R"({"fileName":"a.png","folderPath":7})",
       "invalid args `dataUrl` for command `upload_media_asset`: command upload_media_asset missing required "
       "key "
       "dataUrl"},
      {"upsert_user_variable", R"({"name":"A","previousName":1})",
       "invalid args `value` for command `upsert_user_variable`: command upsert_user_variable missing "
       "required key "
       "value"},
      {"upsert_user_variable", R"({"name":"A","value":"1","previousName":1})",
       "invalid args `previousName` for command `upsert_user_variable`: invalid type: integer `1`, expected "
       "a string"},
      {"upsert_user_script", R"({"script":{"name":"x","language":"ruby","code":"echo"}})",
       "invalid args `script` for command `upsert_user_script`: unknown variant `ruby`, expected one of "
       "`bash`, "
       "`node`, `python`"},
      {"upsert_user_script", R"({"script":{"language":"bash","code":"echo"}})",
       "invalid args `script` for command `upsert_user_script`: missing field `name`"},
      {"upsert_user_script", R"({"script":"echo"})",
       "invalid args `script` for command `upsert_user_script`: invalid type: string \"echo\", expected "
       "struct "
       "UpsertUserScriptPayload"},
      {"upsert_user_script", R"({"script":["id","name","bash"]})",
       "invalid args `script` for command `upsert_user_script`: invalid length 3, expected struct "
       "UpsertUserScriptPayload with 4 elements"},
      {"run_user_script", R"({"script":["bash"]})",
       "invalid args `script` for command `run_user_script`: invalid length 1, expected struct "
       "RunUserScriptPayload "
       "with 2 elements"},
      {"run_user_script", R"({"script":{"code":"echo","language":"bash","code":"x"}})",
       "invalid args `script` for command `run_user_script`: duplicate field `code`"},
      {"set_grid_layouts", R"({"store":"x"})",
       "invalid args `store` for command `set_grid_layouts`: invalid type: string \"x\", expected struct "
       "GridLayoutStore"},
      {"set_grid_layout", R"({"layout":[]})",
       "invalid args `layout` for command `set_grid_layout`: invalid length 0, expected struct GridLayout "
       "with 5 "
       "elements"},
      {"set_smart_layout_config", R"({"config":5})",
       "invalid args `config` for command `set_smart_layout_config`: invalid type: integer `5`, expected "
       "struct "
       "SmartLayoutConfig"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command << " " << c.args;
  EXPECT_EQ(read_file(config_path("scripts.json")), scripts_before);
}

TEST_F(Commands, RawBytesInPlaceOfTheArgumentsHaveNoValueForAnyKey) {
  boot();
  EXPECT_EQ(
      call_with_bytes("set_server_token", "ABC123").text,
      "invalid args `token` for command `set_server_token`: command set_server_token expected a value for "
      "key token but the IPC call used a bytes payload");
  // An optional argument cannot be read from them either.
  EXPECT_EQ(
      call_with_bytes("get_action_logs_page", std::string("\0\x01", 2)).text,
      "invalid args `page` for command `get_action_logs_page`: command get_action_logs_page expected a value "
      "for key page but the IPC call used a bytes payload");
  // A command that reads no argument does not look at them.
  EXPECT_TRUE(call_with_bytes("get_server_info", "{}").ok);
  EXPECT_EQ(call_with_bytes("list_installed_applications", "").text, "[]");
}

TEST_F(Commands, CommandsWithoutArgumentsIgnoreWhateverTheyAreGiven) {
  boot();
  EXPECT_EQ(call("list_installed_applications", R"({"x":1})").text, "[]");
  EXPECT_TRUE(call("get_server_info", R"({"token":5,"store":"x"})").ok);
  EXPECT_TRUE(call("get_action_logs", "[1,2]").ok);
}

TEST_F(Commands, RepliesAreCompactWithKeysInDeclaredOrder) {
  boot();
  std::string p = std::to_string(port);
  std::string lan = state()->network_url ? "\"" + *state()->network_url + "\"" : "null";
  EXPECT_EQ(call("get_server_info").text, "{\"port\":" + p + ",\"token\":\"" + server().current_token() +
                                              "\",\"localUrl\":\"http://127.0.0.1:" + p +
                                              "\",\"networkUrl\":" + lan + "}");
  EXPECT_EQ(call("get_server_dashboard").text,
            R"({"websocketServerRunning":true,"websocketClientCount":0,"lastServerError":null})");
  EXPECT_EQ(call("get_action_logs_page").text,
            R"({"page":1,"pageSize":100,"totalCount":0,"totalPages":1,"items":[]})");
  EXPECT_EQ(call("get_variables_snapshot").text.substr(0, 20), R"({"systemVariables":[)");
}

TEST_F(Commands, AWaitingCommandRepliesLaterAndLaterCallsWaitBehindIt) {
  boot();
  std::filesystem::path go = home.home() / "go";
  std::vector<std::string> order;
  std::vector<framework::Answer> answers;
  auto deliver = [&](const std::string& what) {
    return [&, what](const framework::Answer& a) {
      order.push_back(what);
      answers.push_back(a);
    };
  };
  json script = {{"language", "bash"},
                 {"code", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; printf started"}};
  dispatcher->submit("main", "tolvex://localhost", "run_user_script", args_with("script", script),
                     deliver("script"));
  dispatcher->submit("main", "tolvex://localhost", "get_server_info", "{}", deliver("info"));
  // The script waits for the file, and the main thread stays free meanwhile.
  bool main_ran = false;
  app->run_on_main([&] { main_ran = true; });
  app->drain(std::chrono::milliseconds(50));
  EXPECT_TRUE(main_ran);
  EXPECT_TRUE(order.empty());
  std::ofstream(go).put('\n');
  ASSERT_TRUE(tolvex::testing::wait_for(
      [&] {
        app->drain(std::chrono::milliseconds(10));
        return order.size() == 2;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(order, (std::vector<std::string>{"script", "info"}));
  EXPECT_EQ(
      answers[0].text,
      R"({"ok":true,"exitCode":0,"stdout":"started","stderr":"","message":"Script finished successfully."})");
  EXPECT_TRUE(answers[1].ok);
}

}  // namespace
}  // namespace tolvex::desktop::testing
