// The command host tolvex-host as a child process: its start-up lines, its request and reply lines
// (a table), replies in arrival order behind a waiting command, a request line of tens of
// megabytes, and its exit statuses.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/host_fixture.hpp"
#include "desktop/net_namespace.hpp"
#include "support/strings.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::desktop::testing {
namespace {

using tolvex::testing::read_file;
using tolvex::testing::TempHome;
using tolvex::testing::write_file;

TEST(CommandHost, PrintsTheProgramsStartUpLines) {
  TempHome home;
  std::filesystem::create_directories(home.home() / "web");
  write_file(home.home() / "web/index.html", "panel");
  CommandHost host({{"TOLVEX_WEB_DIST", (home.home() / "web").string()}});
  ASSERT_TRUE(host.started());
  std::string local = "http://127.0.0.1:" + std::to_string(host.port) + " (local)";
  std::string out = host.child.output();
  std::string first = "tolvex frontend dir resolved: " + (home.home() / "web").string() + "\n";
  ASSERT_TRUE(out.starts_with(first)) << out;
  std::string second = out.substr(first.size());
  EXPECT_TRUE(
      second == "tolvex LAN server URL: " + local + "\n" ||
      (second.starts_with("tolvex LAN server URLs: " + local + ", http://") && second.ends_with(" (LAN)\n")))
      << second;
}

TEST(CommandHost, WithoutALanAddressTheServerInfoHasNoLanUrl) {
  using tolvex::testing::kLoopbackOnly;
  using tolvex::testing::kUnshare;
  if (std::string why = tolvex::testing::namespace_refused(kLoopbackOnly); !why.empty()) GTEST_SKIP() << why;
  TempHome home;
  std::uint16_t port = tolvex::testing::free_port();
  Child host(kUnshare, {"--net", "sh", "-c", std::string(kLoopbackOnly) + " && exec \"$0\"", host_program()},
             {{"TOLVEX_PORT", std::to_string(port)}});
  ASSERT_TRUE(host.write_input(R"({"id":1,"name":"get_server_info"})"
                               "\n"));
  auto reply = host.read_line();
  ASSERT_TRUE(reply) << host.output();
  std::string p = std::to_string(port);
  EXPECT_EQ(*reply, R"({"id":1,"ok":true,"value":{"port":)" + p + R"(,"token":")" +
                        read_file(home.config_dir() / "lan-token.txt") +
                        R"(","localUrl":"http://127.0.0.1:)" + p + R"(","networkUrl":null}})");
}

TEST(CommandHost, AnswersEachRequestLineWithOneReplyLine) {
  TempHome home;
  CommandHost host;
  ASSERT_TRUE(host.started());
  std::string p = std::to_string(host.port);
  std::string lan = host.call("get_server_info")["value"]["networkUrl"].dump();
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      // "args" may be left out; a value goes back as the command wrote it.
      {R"({"id":1,"name":"list_installed_applications"})", R"({"id":1,"ok":true,"value":[]})"},
      // The id goes back as it was written, whatever its type.
      {R"({"id":"a", "name" : "list_installed_applications", "args": {}})",
       R"({"id":"a","ok":true,"value":[]})"},
      {R"({"id":[1, 2],"name":"list_installed_applications"})", R"({"id":[1, 2],"ok":true,"value":[]})"},
      // Failures are the plain texts the page would get.
      {R"({"id":3,"name":"nope","args":{}})", R"({"id":3,"ok":false,"error":"Command nope not found"})"},
      {R"({"id":4,"name":"set_server_token","args":{"token":5}})",
       R"({"id":4,"ok":false,"error":"invalid args `token` for command `set_server_token`: invalid type: integer `5`, expected a string"})"},
      {R"({"id":5,"name":"set_server_token","args":{"token":"abc123"}})",
       R"({"id":5,"ok":false,"error":"Token must be exactly 6 characters using A-Z and 0-9 only"})"},
      // Arguments written with blanks and nesting reach the command as they were.
      {R"({"id":6,"name":"set_server_token","args": { "token" : " QWE123 " , "extra": [1, {"a": 2}] }})",
       R"({"id":6,"ok":true,"value":{"port":)" + p + R"(,"token":"QWE123","localUrl":"http://127.0.0.1:)" +
           p + R"(","networkUrl":)" + lan + "}}"},
      // Lines that are not requests.
      {"not json",
       R"({"id":null,"ok":false,"error":"Malformed request: expected ident at line 1 column 2"})"},
      {"[1]", R"({"id":null,"ok":false,"error":"Malformed request: not an object"})"},
      {R"({"id":7,"args":{}})",
       R"({"id":7,"ok":false,"error":"Malformed request: \"name\" must be a string"})"},
      {R"({"id":8,"name":3})",
       R"({"id":8,"ok":false,"error":"Malformed request: \"name\" must be a string"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(host.exchange(c.request), c.reply) << c.request;
  EXPECT_EQ(read_file(home.config_dir() / "lan-token.txt"), "QWE123");
  // A blank line is no request: the next reply answers the next request.
  EXPECT_EQ(host.exchange("\n  \t"
                          R"({"id":9,"name":"list_installed_applications"})"),
            R"({"id":9,"ok":true,"value":[]})");
}

TEST(CommandHost, RepliesComeInArrivalOrderBehindAWaitingCommand) {
  TempHome home;
  CommandHost host;
  ASSERT_TRUE(host.started());
  std::filesystem::path go = home.home() / "go";
  json script = {{"language", "bash"}, {"code", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done"}};
  std::string lines = json{{"id", 1}, {"name", "run_user_script"}, {"args", {{"script", script}}}}.dump() +
                      "\n" + R"({"id":2,"name":"list_installed_applications"})" + "\n";
  ASSERT_TRUE(host.child.write_input(lines));
  // The host takes both requests while the script runs; the replies then come in their order, so
  // the quick command behind it was not answered while the script ran.
  ASSERT_TRUE(tolvex::testing::wait_for([&] { return host.child.unread_input() == 0; }));
  std::ofstream(go).put('\n');
  auto first = host.child.read_line();
  auto second = host.child.read_line();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(json::parse(*first)["id"], 1);
  EXPECT_EQ(json::parse(*first)["value"]["exitCode"], 0);
  EXPECT_EQ(*second, R"({"id":2,"ok":true,"value":[]})");
}

TEST(CommandHost, EndsWhenItsInputEndsOnceEveryRequestIsAnswered) {
  TempHome home;
  CommandHost host;
  ASSERT_TRUE(host.started());
  json script = {{"language", "bash"}, {"code", "sleep 0.3; printf done"}};
  ASSERT_TRUE(host.child.write_input(
      json{{"id", 1}, {"name", "run_user_script"}, {"args", {{"script", script}}}}.dump() + "\n"));
  host.child.close_input();
  auto reply = host.child.read_line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["value"]["stdout"], "done");
  EXPECT_EQ(host.child.wait_exit(), 0);
}

TEST(CommandHost, ARequestLineOfTensOfMegabytesIsAnswered) {
  TempHome home;
  CommandHost host;
  ASSERT_TRUE(host.started());
  // 60 MB of data URL, 45,000,000 bytes once decoded.
  std::string line =
      R"({"id":1,"name":"upload_media_asset","args":{"fileName":"big.png","dataUrl":"data:image/png;base64,)" +
      tolvex::testing::repeat("AAAA", 15'000'000) + R"("}})";
  json reply = json::parse(host.exchange(line, std::chrono::seconds(120)));
  ASSERT_EQ(reply["ok"], true) << reply.dump().substr(0, 300);
  EXPECT_EQ(reply["value"]["sizeBytes"], 45'000'000);
  EXPECT_EQ(
      std::filesystem::file_size(home.data_dir() / "media-assets" / reply["value"]["id"].get<std::string>()),
      45'000'000u);
  // The host goes on answering.
  EXPECT_EQ(host.call("list_installed_applications")["value"], json::array());
}

TEST(CommandHost, ExitStatusesOfAFailedSetupAndATakenPort) {
  {
    TempHome home;
    std::filesystem::create_directories(home.config_dir().parent_path());
    write_file(home.config_dir(), "not a folder");
    CommandHost host;
    EXPECT_EQ(host.child.wait_exit(), 101);
    EXPECT_TRUE(host.child.output().starts_with("Failed to setup app: ")) << host.child.output();
  }
  TempHome home;
  CommandHost first;
  ASSERT_TRUE(first.started());
  CommandHost second({{"TOLVEX_PORT", std::to_string(first.port)}});
  EXPECT_EQ(second.child.wait_exit(), 1);
  ASSERT_TRUE(second.child.wait_for_output("(os error 98)\n")) << second.child.output();
  // The URL line first, then the failure.
  const std::string& out = second.child.output();
  const std::size_t urls = out.find("tolvex LAN server URL");
  ASSERT_NE(urls, std::string::npos) << out;
  EXPECT_TRUE(out.substr(out.find('\n', urls) + 1) ==
              "tolvex LAN server failed: Address already in use (os error 98)\n")
      << out;
}

}  // namespace
}  // namespace tolvex::desktop::testing
