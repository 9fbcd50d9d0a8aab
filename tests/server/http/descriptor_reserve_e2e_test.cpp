// The action log stays writable however many connections come: the LAN host under a small
// open-file limit, filled with logged-in phones and plain connections beyond what it may take.
// Every press answered as done is in the action log (and a set-variable press saves its store);
// a file asked for meanwhile is answered 503 rather than sent from the program's own descriptors;
// a connection beyond waits, unanswered and not dropped, and gets in once others end. And each host raises
// its soft open-file limit to the hard one when it starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "grid/storage.hpp"
#include "json/tree.hpp"
#include "server/action_logs/action_logs.hpp"
#include "support/child.hpp"
#include "support/kept_connection.hpp"
#include "support/state_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace tolvex::testing {
namespace {

using grid::GridAction;

// The source address of the n-th phone: each phone its own, as on a LAN.
std::string phone_address(int n) {
  return "127.0." + std::to_string(n / 250 + 1) + "." + std::to_string(n % 250 + 1);
}

// A TCP connection that sends nothing; -1 when it cannot be made.
int plain_connection(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string press(int index) {
  return R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}";
}

std::string result(int index, std::string_view message) {
  return R"({"payload":{"index":)" + std::to_string(index) + R"(,"message":")" + std::string(message) +
         R"(","ok":true},"type":"grid/action_result"})";
}

std::vector<server::action_logs::ActionLogEntry> entries_in(const std::filesystem::path& log) {
  std::vector<server::action_logs::ActionLogEntry> out;
  const std::string text = read_file(log);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto entry =
        json::read_text(std::string_view(text).substr(start, end - start), server::action_logs::read_entry);
    EXPECT_TRUE(entry) << text.substr(start, end - start);
    if (entry) out.push_back(std::move(entry).value());
    start = end + 1;
  }
  return out;
}

TEST(DescriptorReserve, EveryPressAnsweredAsDoneIsLoggedWhileConnectionsTakeAllTheyMay) {
  constexpr int kLimit = 256;   // the host's open-file limit
  constexpr int kPhones = 300;  // more than it may hold under that limit
  constexpr int kPlainConnections = 40;
  TempHome home;
  TempDir web, no_backlight;
  write_file(web / "index.html", "panel");
  std::filesystem::create_directories(home.config_dir());
  std::vector<grid::GridButton> buttons(8, button("Nothing", GridAction::None{}));
  buttons[1] = button("Mode", GridAction::SetVariable{"MODE", "on"});
  const auto saved = grid::storage::save_layout_store(home.config_dir() / "grid-layout.json",
                                                      store_with(std::move(buttons)));
  ASSERT_TRUE(saved) << saved.error().text;
  ServerChild started = start_server_child(
      "/usr/bin/prlimit", {"--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit), "--",
                           std::string(TOLVEX_BINARY_DIR) + "/programs/tolvex-lan", "--web-dir",
                           web.path().string(), "--backlight-root", no_backlight.path().string()});
  Child& host = *started.child;
  const std::uint16_t port = started.port;
  ASSERT_TRUE(host.wait_for_output(" (local)")) << host.output();
  const std::string token = read_file(home.config_dir() / "lan-token.txt");
  KeptConnection browser("127.0.201.1", port);
  ASSERT_EQ(browser.get("/").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

  // Phones until the host's highest descriptor is taken: by the kernel's lowest-number rule every
  // one from the line up is then a connection's. One more waits unanswered.
  const std::filesystem::path highest =
      "/proc/" + std::to_string(host.pid()) + "/fd/" + std::to_string(kLimit - 1);
  std::vector<std::unique_ptr<WsClient>> phones;
  while (!std::filesystem::is_symlink(highest)) {
    ASSERT_LT(phones.size(), static_cast<std::size_t>(kPhones)) << "the host took every connection";
    auto phone = WsClient::connect_from(phone_address(static_cast<int>(phones.size())), port,
                                        std::chrono::seconds(30));
    ASSERT_TRUE(phone) << "phone " << phones.size() << " got no answer: " << host.output();
    ASSERT_TRUE(phone->authenticate(token, false)) << "phone " << phones.size();
    phones.push_back(std::move(phone));
  }
  ASSERT_GE(phones.size(), 20u);
  // The next phone's connection is accepted and waits for a descriptor above the line; it is
  // neither answered nor dropped while none is free.
  auto waiting = std::async(std::launch::async, [port] {
    return WsClient::connect_from("127.0.199.1", port, std::chrono::seconds(120));
  });
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::timeout)
      << "the phone beyond was answered or dropped";
  std::vector<int> plain;
  for (int i = 0; i < kPlainConnections; ++i) plain.push_back(plain_connection(port));

  // Presses from many phones at once: each one answered as done is in the log.
  constexpr int kPressers = 20;
  for (int round = 0; round < 5; ++round) {
    for (int p = 0; p < kPressers; ++p)
      EXPECT_TRUE(phones[static_cast<std::size_t>(p)]->send_text(press(p % 2)));
    for (int p = 0; p < kPressers; ++p) {
      EXPECT_EQ(phones[static_cast<std::size_t>(p)]->next_text(std::chrono::seconds(10)),
                p % 2 == 0 ? result(0, "No action is assigned.") : result(1, "Variable MODE set."))
          << "phone " << p << " in round " << round;
    }
  }
  const auto entries = entries_in(home.config_dir() / "action-logs.jsonl");
  EXPECT_EQ(entries.size(), 5u * kPressers);
  for (const auto& entry : entries) EXPECT_TRUE(entry.ok) << entry.result_message;
  EXPECT_NE(read_file(home.config_dir() / "variables.json").find("\"MODE\""), std::string::npos);
  EXPECT_EQ(host.output().find("failed to append action log"), std::string::npos) << host.output();
  const std::string busy = browser.get("/");
  EXPECT_EQ(busy.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << busy;
  EXPECT_NE(busy.find("\r\nRetry-After: 1\r\n"), std::string::npos) << busy;

  // Once phones leave, the host takes connections again: the phone that waited all along gets in
  // and its press is logged.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the phone beyond was answered or dropped while the others pressed";
  for (int i = 0; i < 60; ++i) {
    phones.back()->abort();
    phones.pop_back();
  }
  const std::unique_ptr<WsClient> late = waiting.get();
  ASSERT_TRUE(late) << "the phone that waited was dropped: " << host.output();
  ASSERT_TRUE(late->authenticate(token, false));
  EXPECT_TRUE(late->send_text(press(0)));
  EXPECT_EQ(late->next_text(std::chrono::seconds(10)), result(0, "No action is assigned."));
  EXPECT_EQ(entries_in(home.config_dir() / "action-logs.jsonl").size(), 5u * kPressers + 1);
  EXPECT_EQ(browser.get("/").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  for (int fd : plain)
    if (fd >= 0) ::close(fd);
  EXPECT_EQ(host.wait_exit(std::chrono::milliseconds(0)), -1) << "the host ended: " << host.output();
}

// The soft open-file limit of process `pid`, from /proc; empty when it cannot be read.
std::string soft_open_file_limit(pid_t pid) {
  const std::string limits = read_file("/proc/" + std::to_string(pid) + "/limits");
  const std::size_t line = limits.find("Max open files");
  if (line == std::string::npos) return {};
  std::istringstream fields(limits.substr(line + std::strlen("Max open files")));
  std::string soft;
  fields >> soft;
  return soft;
}

TEST(OpenFileLimit, EachHostRaisesItsSoftLimitToTheHardOneAtStart) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t hard = std::min<rlim_t>(own.rlim_max, 4096);
  if (hard <= 256) GTEST_SKIP() << "the hard open-file limit is " << own.rlim_max;
  const std::string nofile = "--nofile=256:" + std::to_string(hard);
  for (const char* program : {"tolvex-lan", "tolvex-host"}) {
    SCOPED_TRACE(program);
    TempHome home;
    TempDir web;
    write_file(web / "index.html", "panel");
    ServerChild started = start_server_child(
        "/usr/bin/prlimit", {nofile, "--", std::string(TOLVEX_BINARY_DIR) + "/programs/" + program},
        {{"TOLVEX_WEB_DIST", web.path().string()}});
    ASSERT_TRUE(started.child->wait_for_output(" (local)")) << started.child->output();
    EXPECT_EQ(soft_open_file_limit(started.child->pid()), std::to_string(hard));
  }
}

}  // namespace
}  // namespace tolvex::testing
