// The server, token and action-log commands against a real LAN server: a new token is saved and in
// force and ends the panels of the old one (a press of theirs after it runs nothing, one already
// running finishes first, unanswered), the same token ends nobody, and the log's pages, statistics and
// clearing after real presses.
#include <gtest/gtest.h>

#include <regex>

#include "desktop/command_fixture.hpp"

namespace tolvex::desktop::testing {
namespace {

using ServerCommands = Commands;
using grid::GridAction;
using tolvex::testing::button;
using tolvex::testing::multi;
using tolvex::testing::step;
using tolvex::testing::store_with;
using tolvex::testing::wait_for;

// A layout store whose first key runs `action` (the other seven of its 4 x 2 grid are empty).
grid::GridLayoutStore first_key_runs(GridAction action) {
  std::vector<grid::GridButton> buttons;
  buttons.push_back(button("First", std::move(action)));
  for (int i = 2; i <= 8; ++i) buttons.push_back(button("Key " + std::to_string(i), GridAction::None{}));
  return store_with(std::move(buttons));
}

// A panel whose token was replaced: refused as a wrong token is, then the close frame.
void expect_revoked(WsClient& client) {
  EXPECT_EQ(client.next_text(),
            R"({"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"})");
  tolvex::testing::WsEvent closed = client.next();
  EXPECT_EQ(closed.kind, tolvex::testing::WsEvent::Kind::Close)
      << to_string(closed.kind) << " " << closed.data;
}

// Presses button 0 and waits for its result.
void press(WsClient& client) {
  ASSERT_TRUE(client.send_text(R"({"type":"grid/press","payload":{"index":0,"trigger":"tap"}})"));
  for (;;) {
    auto text = client.next_text();
    ASSERT_TRUE(text) << "no action result";
    if (json::parse(*text)["type"] == "grid/action_result") return;
  }
}

TEST_F(ServerCommands, ANewTokenIsSavedFirstThenInForceAndEndsThePanelsOfTheOldOne) {
  ASSERT_NO_FATAL_FAILURE(boot(first_key_runs(GridAction::SetVariable{"mark", "pressed"})));
  std::string old_token = server().current_token();
  auto connected = panel();
  ASSERT_TRUE(connected);
  auto clients = [&] { return ok("get_server_dashboard")["websocketClientCount"]; };
  ASSERT_TRUE(wait_for([&] { return clients() == 1; }));

  // Refused: nothing changes, and nobody is ended.
  for (const char* token : {"abc123", "ABC12", "ABC1234", "ABC-12", ""}) {
    EXPECT_EQ(error("set_server_token", args_with("token", token)),
              "Token must be exactly 6 characters using A-Z and 0-9 only")
        << token;
  }
  EXPECT_EQ(server().current_token(), old_token);
  EXPECT_EQ(token_file(), old_token);
  ASSERT_TRUE(connected->send_text(R"({"type":"grid/get"})"));
  auto layout = connected->next_text();
  ASSERT_TRUE(layout);
  EXPECT_EQ(json::parse(*layout)["type"], "grid/layout");

  std::string fresh = old_token == "NEW123" ? "NEW456" : "NEW123";
  json info = ok("set_server_token", args_with("token", "  " + fresh + "\n"));
  EXPECT_EQ(info["token"], fresh);
  EXPECT_EQ(token_file(), fresh);
  EXPECT_EQ(server().current_token(), fresh);
  EXPECT_EQ(ok("get_server_info")["token"], fresh);

  // The panel of the old token: a press it sends now runs nothing, and it is refused.
  ASSERT_TRUE(connected->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  expect_revoked(*connected);
  EXPECT_TRUE(wait_for([&] { return clients() == 0; }));
  EXPECT_FALSE(server().user_stores().variables().get().contains("MARK"));
  EXPECT_EQ(ok("get_action_logs"), json::array());

  // The old token opens nothing new; the new one does, and setting it again ends nobody.
  auto late = WsClient::connect(port);
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->authenticate(old_token, false));
  auto current = panel();
  ASSERT_TRUE(current);
  EXPECT_EQ(ok("set_server_token", args_with("token", fresh))["token"], fresh);
  ASSERT_TRUE(current->send_text(R"({"type":"grid/get"})"));
  layout = current->next_text();
  ASSERT_TRUE(layout);
  EXPECT_EQ(json::parse(*layout)["type"], "grid/layout");
  EXPECT_TRUE(wait_for([&] { return clients() == 1; }));

  // A generated token ends it in turn.
  std::string generated = ok("generate_server_token")["token"];
  ASSERT_NE(generated, fresh);
  expect_revoked(*current);
  EXPECT_TRUE(wait_for([&] { return clients() == 0; }));
  auto again = WsClient::connect(port);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->authenticate(generated, false));
}

// A press already running when the token changes finishes before its panel is refused, and its
// result is not sent: after the change the panel gets nothing but the refusal.
TEST_F(ServerCommands, APressRunningAsTheTokenChangesFinishesBeforeItsPanelIsRefused) {
  ASSERT_NO_FATAL_FAILURE(
      boot(first_key_runs(multi({step(0, GridAction::SetVariable{"started", "yes"}),
                                 step(1500, GridAction::SetVariable{"finished", "yes"})}))));
  auto presser = panel();
  ASSERT_TRUE(presser);
  ASSERT_TRUE(presser->send_text(R"({"type":"grid/press","payload":{"index":0}})"));
  ASSERT_TRUE(wait_for([&] { return server().user_stores().variables().get().contains("STARTED"); }));
  ok("generate_server_token");
  expect_revoked(*presser);
  EXPECT_TRUE(server().user_stores().variables().get().contains("FINISHED"));
  const auto entries = ok("get_action_logs");
  ASSERT_EQ(entries.size(), 1u) << entries.dump();
  EXPECT_EQ(entries[0]["resultMessage"], "Executed 2 actions.");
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
