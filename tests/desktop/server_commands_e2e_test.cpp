// The server, token and action-log commands against a real LAN server: a new token is saved and in
// force, a connected panel stays while a new one with the old token is refused, and the log's
// pages, statistics and clearing after real presses.
#include <gtest/gtest.h>

#include <regex>

#include "desktop/command_fixture.hpp"

namespace tolvex::desktop::testing {
namespace {

using ServerCommands = Commands;

// Presses button 0 and waits for its result.
void press(WsClient& client) {
  ASSERT_TRUE(client.send_text(R"({"type":"grid/press","payload":{"index":0,"trigger":"tap"}})"));
  for (;;) {
    auto text = client.next_text();
    ASSERT_TRUE(text) << "no action result";
    if (json::parse(*text)["type"] == "grid/action_result") return;
  }
}

TEST_F(ServerCommands, ANewTokenIsSavedFirstThenInForceAndConnectedPanelsStay) {
  boot();
  std::string old_token = server().current_token();
  auto connected = panel();
  ASSERT_TRUE(connected);

  // Refused: nothing changes.
  for (const char* token : {"abc123", "ABC12", "ABC1234", "ABC-12", ""}) {
    EXPECT_EQ(error("set_server_token", args_with("token", token)),
              "Token must be exactly 6 characters using A-Z and 0-9 only")
        << token;
  }
  EXPECT_EQ(server().current_token(), old_token);
  EXPECT_EQ(token_file(), old_token);

  std::string fresh = old_token == "NEW123" ? "NEW456" : "NEW123";
  json info = ok("set_server_token", args_with("token", "  " + fresh + "\n"));
  EXPECT_EQ(info["token"], fresh);
  EXPECT_EQ(token_file(), fresh);
  EXPECT_EQ(server().current_token(), fresh);
  EXPECT_EQ(ok("get_server_info")["token"], fresh);

  // The panel that authenticated before keeps working; the old token opens nothing new.
  ASSERT_TRUE(connected->send_text(R"({"type":"grid/get"})"));
  auto layout = connected->next_text();
  ASSERT_TRUE(layout);
  EXPECT_EQ(json::parse(*layout)["type"], "grid/layout");
  auto late = WsClient::connect(port);
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->authenticate(old_token, false));
  auto again = WsClient::connect(port);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->authenticate(fresh, false));
}

TEST_F(ServerCommands, GeneratedTokensAreSixCharactersAndTheFileHoldsTheLast) {
  boot();
  std::string first = ok("generate_server_token")["token"];
  std::string second = ok("generate_server_token")["token"];
  std::regex shape("[A-Z0-9]{6}");
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_TRUE(std::regex_match(second, shape)) << second;
  EXPECT_EQ(token_file(), second);
  EXPECT_EQ(server().current_token(), second);
}

TEST_F(ServerCommands, ATokenThatCannotBeSavedIsNotPutInForce) {
  boot();
  std::string old_token = server().current_token();
  block_file("lan-token.txt");
  EXPECT_EQ(error("set_server_token", R"({"token":"ZZZ999"})"), "Is a directory (os error 21)");
  EXPECT_EQ(error("generate_server_token"), "Is a directory (os error 21)");
  EXPECT_EQ(server().current_token(), old_token);
}

TEST_F(ServerCommands, TheDashboardCountsPanels) {
  boot();
  auto client = panel();
  ASSERT_TRUE(
      tolvex::testing::wait_for([&] { return ok("get_server_dashboard")["websocketClientCount"] == 1; }));
  json dashboard = ok("get_server_dashboard");
  EXPECT_EQ(dashboard["websocketServerRunning"], true);
  EXPECT_EQ(dashboard["lastServerError"], nullptr);
}

TEST_F(ServerCommands, TheActionLogIsPagedCountedAndCleared) {
  boot();
  EXPECT_EQ(ok("get_action_logs"), json::array());
  EXPECT_EQ(ok("get_action_logs_stats"), json::parse(R"({"totalCount":0,"storageBytes":0})"));

  auto client = panel();
  ASSERT_TRUE(client);
  for (int i = 0; i < 3; ++i) press(*client);
  json logs = ok("get_action_logs");
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0]["id"], 3);  // newest first
  EXPECT_EQ(logs[0]["trigger"], "tap");

  json page = ok("get_action_logs_page", R"({"page":2,"pageSize":2})");
  EXPECT_EQ(page["page"], 2);
  EXPECT_EQ(page["totalPages"], 2);
  EXPECT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["id"], 1);
  page = ok("get_action_logs_page", R"({"page":null,"pageSize":1000})");
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["pageSize"], 500);
  page = ok("get_action_logs_page", R"({"page":0,"pageSize":0})");
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["pageSize"], 1);

  json stats = ok("get_action_logs_stats");
  EXPECT_EQ(stats["totalCount"], 3);
  EXPECT_EQ(stats["storageBytes"], std::filesystem::file_size(config_path("action-logs.jsonl")));
  EXPECT_EQ(ok("clear_action_logs"), json::parse(R"({"totalCount":0,"storageBytes":0})"));
  EXPECT_EQ(std::filesystem::file_size(config_path("action-logs.jsonl")), 0u);
  EXPECT_EQ(ok("get_action_logs"), json::array());
}

}  // namespace
}  // namespace tolvex::desktop::testing
