// The LAN test host as a child process: it serves its fresh home's stores until SIGTERM, keeps a
// panel that falls silent for a while, fails setup with status 101, reports a taken port after its
// URL line, and prints the URL lines that the network it finds gives. Also the ports that the test
// harness chooses for such hosts.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "desktop/net_namespace.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::testing {
namespace {

std::string lan_host() {
  return std::string(TOLVEX_BINARY_DIR) + "/programs/tolvex-lan";
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(LanHost, ServesItsHomeUntilSigterm) {
  TempHome home;
  std::filesystem::create_directories(home.home() / "web");
  write_file(home.home() / "web/index.html", "panel");
  ServerChild started = start_server_child(lan_host(), {"--web-dir", (home.home() / "web").string()});
  Child& host = *started.child;
  const std::uint16_t port = started.port;
  // The program's own start-up lines: the web folder, then the URLs (with a LAN URL when this
  // machine has a route out).
  std::string local = "http://127.0.0.1:" + std::to_string(port) + " (local)";
  ASSERT_TRUE(host.wait_for_output(" (local)")) << host.output();
  ASSERT_TRUE(host.wait_for_output("\n", 1s));
  auto lines = split_lines(host.output());
  ASSERT_EQ(lines.size(), 2u) << host.output();
  EXPECT_EQ(lines[0], "tolvex frontend dir resolved: " + (home.home() / "web").string());
  EXPECT_TRUE(lines[1] == "tolvex LAN server URL: " + local ||
              (lines[1].starts_with("tolvex LAN server URLs: " + local + ", http://") &&
               lines[1].ends_with(" (LAN)")))
      << lines[1];

  // start_server_child returned once the host listens: the server answers at once.
  EXPECT_EQ(http_request(port, "GET", "/").status, 200);
  EXPECT_EQ(http_request(port, "GET", "/").body, "panel");
  auto client = WsClient::connect(port);
  ASSERT_TRUE(client);
  std::string token = read_file(home.config_dir() / "lan-token.txt");
  // No backlight under the default root in a test machine is fine: the greeting may be the layout alone.
  ASSERT_TRUE(client->send_text(R"({"type":"auth","token":")" + token + "\"}"));
  auto layout = client->next_text();
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->ends_with(R"("type":"grid/layout"})"));

  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(LanHost, UsesTheGivenBacklightRoot) {
  TempHome home;
  TempDir sysfs;
  std::filesystem::create_directories(sysfs / "panel0");
  write_file(sysfs / "panel0/max_brightness", "100");
  write_file(sysfs / "panel0/brightness", "64");
  ServerChild started = start_server_child(lan_host(), {"--backlight-root", sysfs.path().string()});
  Child& host = *started.child;
  const std::uint16_t port = started.port;
  ASSERT_TRUE(host.wait_for_output(" (local)"));
  std::unique_ptr<WsClient> client;
  ASSERT_TRUE(wait_for([&] { return (client = WsClient::connect(port)) != nullptr; }));
  ASSERT_TRUE(client->send_text(R"({"type":"auth","token":")" +
                                read_file(home.config_dir() / "lan-token.txt") + "\"}"));
  ASSERT_TRUE(client->next_text());
  EXPECT_EQ(client->next_text(), R"({"payload":{"display":"primary","value":64},"type":"brightness/state"})");
  host.signal(SIGINT);
  EXPECT_EQ(host.wait_exit(), 0);
}

// The keep-alive the program runs with: a panel that answers nothing for 15 s, pings included (a
// phone whose page stalled, or whose link was gone for a moment), is still served afterwards.
TEST(LanHost, APanelThatAnswersNothingForFifteenSecondsIsStillServed) {
  TempHome home;
  TempDir no_backlight;
  ServerChild started = start_server_child(lan_host(), {"--backlight-root", no_backlight.path().string()});
  Child& host = *started.child;
  ASSERT_TRUE(host.wait_for_output(" (local)")) << host.output();
  auto client = WsClient::connect(started.port);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->authenticate(read_file(home.config_dir() / "lan-token.txt"), false));
  // Not reading: the pings that come meanwhile go unanswered.
  std::this_thread::sleep_for(15s);
  ASSERT_TRUE(client->send_text(R"({"type":"grid/get"})"));
  const std::optional<std::string> layout = client->next_text();
  EXPECT_TRUE(layout && layout->ends_with(R"("type":"grid/layout"})")) << layout.value_or("(closed)");
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(LanHost, FailedSetupEndsWithStatus101) {
  TempHome home;
  std::filesystem::create_directories(home.config_dir().parent_path());
  write_file(home.config_dir(), "not a folder");
  Child host(lan_host(), {});
  EXPECT_EQ(host.wait_exit(), 101);
  ASSERT_TRUE(host.wait_for_output("\n"));
  EXPECT_TRUE(host.output().starts_with("Failed to setup app: ")) << host.output();
  EXPECT_NE(host.output().find("(os error"), std::string::npos);
}

TEST(LanHost, ASecondHostOnATakenPortPrintsItsUrlsThenTheFailureAndEnds) {
  TempHome home;
  ServerChild started = start_server_child(lan_host(), {});
  Child& first = *started.child;
  const std::uint16_t port = started.port;
  ASSERT_TRUE(listens_on(first.pid(), port)) << first.output();
  Child second(lan_host(), {}, {{"TOLVEX_PORT", std::to_string(port)}});
  EXPECT_EQ(second.wait_exit(), 1);
  ASSERT_TRUE(second.wait_for_output("(os error 98)\n")) << second.output();
  // The start-up lines in their order: the web folder, the URLs that were asked for, the failure.
  auto lines = split_lines(second.output());
  ASSERT_EQ(lines.size(), 3u) << second.output();
  EXPECT_TRUE(lines[0].starts_with("tolvex frontend dir ")) << lines[0];
  const std::string local = "http://127.0.0.1:" + std::to_string(port) + " (local)";
  EXPECT_TRUE(lines[1] == "tolvex LAN server URL: " + local ||
              (lines[1].starts_with("tolvex LAN server URLs: " + local + ", http://") &&
               lines[1].ends_with(" (LAN)")))
      << lines[1];
  EXPECT_EQ(lines[2], "tolvex LAN server failed: Address already in use (os error 98)");
  // The first host serves on.
  EXPECT_TRUE(listens_on(first.pid(), port));
  EXPECT_NE(http_request(port, "GET", "/").status, 0);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST(TestPorts, LieBelowTheOutgoingRangeWhereThereIsRoom) {
  struct Case {
    int first_outgoing, last_outgoing;
    std::optional<std::pair<int, int>> window;
  };
  const Case cases[] = {
      {32768, 60999, std::pair{10000, 32767}},  // the kernel's default
      {15000, 65000, std::pair{10000, 14999}},
      {10050, 65535, std::pair{1024, 10049}},  // too little room from 10000
      {1024, 60000, std::pair{60001, 65535}},  // the whole low part is outgoing
      {1024, 65500, std::nullopt},             // 35 ports above: too few
  };
  for (const Case& c : cases) {
    auto window = test_port_window(c.first_outgoing, c.last_outgoing);
    ASSERT_EQ(window.has_value(), c.window.has_value()) << c.first_outgoing << " " << c.last_outgoing;
    if (window) {
      EXPECT_EQ(std::pair(window->first, window->last), *c.window) << c.first_outgoing;
    }
  }
  // This machine's range: the ports handed out lie inside its window.
  if (auto window = test_port_window())
    for (int i = 0; i < 20; ++i) {
      const int port = free_port();
      EXPECT_GE(port, window->first);
      EXPECT_LE(port, window->last);
    }
}

// URL discovery inside a network namespace of the test's own: an interface with an address and a
// default route gives a LAN URL that is known in advance; loopback alone gives the single-URL line.
std::string url_line_in_namespace(const std::string& script) {
  Child host(kUnshare, {"--net", "sh", "-c", script + " && exec \"$0\"", lan_host()});
  EXPECT_TRUE(host.wait_for_output(" (local)")) << host.output();
  host.wait_for_output("\n", 1s);
  std::string line;
  for (const auto& l : split_lines(host.output()))
    if (l.starts_with("tolvex LAN server URL")) line = l;
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0) << host.output();
  return line;
}

TEST(LanHost, ADefaultRouteGivesTheLanUrl) {
  if (std::string why = namespace_refused(kWithDefaultRoute); !why.empty()) GTEST_SKIP() << why;
  TempHome home;
  // Nothing else binds a port in a network namespace of the test's own.
  std::uint16_t port = free_port();
  ScopedEnv env("TOLVEX_PORT", std::to_string(port));
  std::string p = std::to_string(port);
  EXPECT_EQ(url_line_in_namespace(kWithDefaultRoute), "tolvex LAN server URLs: http://127.0.0.1:" + p +
                                                          " (local), http://198.51.100.7:" + p + " (LAN)");
}

TEST(LanHost, LoopbackAloneGivesTheLocalUrlOnly) {
  if (std::string why = namespace_refused(kLoopbackOnly); !why.empty()) GTEST_SKIP() << why;
  TempHome home;
  std::uint16_t port = free_port();
  ScopedEnv env("TOLVEX_PORT", std::to_string(port));
  EXPECT_EQ(url_line_in_namespace(kLoopbackOnly),
            "tolvex LAN server URL: http://127.0.0.1:" + std::to_string(port) + " (local)");
}

}  // namespace
}  // namespace tolvex::testing
