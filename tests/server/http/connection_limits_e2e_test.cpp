// Idle sockets cannot starve the panel: the LAN host under the common open-file limit of 1,024
// (with and without room to raise it), with 1,100 connections that trickle a request's header a
// byte at a time from one address or from four, still serves "GET /" and a WebSocket
// authentication from another address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"
#include "util/process.hpp"

namespace tolvex::testing {
namespace {

// Sockets from `sources` (in turn) to 127.0.0.1:port, `count` in all, each sending "GET / ..."
// and then one more header byte every round, never ending its header; one the server ends is
// opened again at once.
class Tricklers {
 public:
  Tricklers(std::uint16_t port, std::vector<std::string> sources, int count)
      : port_(port),
        sources_(std::move(sources)),
        fds_(static_cast<std::size_t>(count), -1),
        sent_(fds_.size(), 0) {
    thread_ = std::thread([this] { run(); });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) close_with_reset(fd);
  }
  Tricklers(const Tricklers&) = delete;
  Tricklers& operator=(const Tricklers&) = delete;

  // Connections opened so far.
  int opened() const { return opened_.load(); }

 private:
  static constexpr std::string_view kHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

  static void close_with_reset(int fd) {
    linger off{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(fd);
  }

  int open_one(std::size_t i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, sources_[i % sources_.size()].c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void run() {
    while (!stop_) {
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0) {
          fds_[i] = open_one(i);
          sent_[i] = 0;
          if (fds_[i] < 0) continue;
          ++opened_;
        }
        // The server ended it (or refused it at once): open another.
        pollfd p{fds_[i], POLLIN, 0};
        char drop[256];
        if (::poll(&p, 1, 0) > 0 &&
            ((p.revents & (POLLHUP | POLLERR)) || ::recv(fds_[i], drop, sizeof drop, 0) <= 0)) {
          close_with_reset(fds_[i]);
          fds_[i] = -1;
          continue;
        }
        // The head at once, then a byte a round.
        std::string_view next = sent_[i] < kHead.size() ? kHead.substr(sent_[i]) : std::string_view("a");
        ssize_t n = ::send(fds_[i], next.data(), next.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent_[i] += static_cast<std::size_t>(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }

  std::uint16_t port_;
  std::vector<std::string> sources_;
  std::vector<int> fds_;
  std::vector<std::size_t> sent_;
  std::atomic<int> opened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The soft "Max open files" of a process, as /proc shows it.
std::string soft_open_file_limit(pid_t pid) {
  std::istringstream limits(read_file("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft;
    fields >> soft;
    return soft;
  }
  return "";
}

struct Scenario {
  const char* nofile;
  std::vector<std::string> sources;
};

class StarvedFiles : public ::testing::TestWithParam<Scenario> {};

TEST_P(StarvedFiles, TricklingConnectionsLeaveRoomForRealRequests) {
  const Scenario& scenario = GetParam();
  constexpr int kTricklers = 1100;
  // This process holds the tricklers' sockets.
  process::raise_open_file_limit();
  rlimit mine{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
  if (mine.rlim_cur < 1400) GTEST_SKIP() << "this process may open only " << mine.rlim_cur << " files";

  TempHome home;
  TempDir web, no_backlight;
  write_file(web / "index.html", "panel");
  ServerChild started = start_server_child(
      "/usr/bin/prlimit", {std::string("--nofile=") + scenario.nofile, "--",
                           std::string(TOLVEX_BINARY_DIR) + "/programs/tolvex-lan", "--web-dir",
                           web.path().string(), "--backlight-root", no_backlight.path().string()});
  Child& host = *started.child;
  const std::uint16_t port = started.port;
  ASSERT_TRUE(host.wait_for_output(" (local)")) << host.output();
  ASSERT_TRUE(wait_for([&] { return http_request(port, "GET", "/").status == 200; }));
  // It raised its soft limit to the hard one ("prlimit" runs it as itself).
  const std::string nofile = scenario.nofile;
  EXPECT_EQ(soft_open_file_limit(host.pid()), nofile.substr(nofile.find(':') + 1));
  const std::string token = read_file(home.config_dir() / "lan-token.txt");

  Tricklers tricklers(port, scenario.sources, kTricklers);
  ASSERT_TRUE(wait_for([&] { return tricklers.opened() >= kTricklers; }, std::chrono::seconds(20)))
      << tricklers.opened();
  // A few rounds of bytes, so the host has met every one of them.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // Spread over a few seconds, each with a time-out far longer than a request takes here; starved,
  // a request waits until a trickling connection's header time-out frees a file.
  constexpr int kTries = 20;
  int served = 0, authenticated = 0;
  for (int i = 0; i < kTries; ++i) {
    HttpReply page = http_request(port, "GET", "/", {}, std::chrono::seconds(3), "127.0.0.99");
    if (page.status == 200 && page.body == "panel") ++served;
    auto client = WsClient::connect_from("127.0.0.99", port, std::chrono::seconds(3));
    if (client && client->authenticate(token, false)) ++authenticated;
    if (client) client->abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // At least 95 % of the tries.
  EXPECT_GE(served, 19) << "of " << kTries;
  EXPECT_GE(authenticated, 19) << "of " << kTries;
  EXPECT_EQ(host.wait_exit(std::chrono::milliseconds(0)), -1) << "the host ended: " << host.output();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StarvedFiles,
    ::testing::Values(Scenario{"1024:1024", {"127.0.0.2"}},
                      Scenario{"1024:1024", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}},
                      Scenario{"1024:20000", {"127.0.0.2"}},
                      Scenario{"1024:20000", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      std::string name = info.param.nofile;
      name.replace(name.find(':'), 1, "_");
      return "nofile_" + name + "_from_" + std::to_string(info.param.sources.size());
    });

}  // namespace
}  // namespace tolvex::testing
