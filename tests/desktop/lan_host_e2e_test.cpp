// The LAN test host as a child process: it serves its fresh home's stores until SIGTERM, fails
// setup with status 101, reports a taken port, and prints the URL lines that the network it finds
// gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

extern char** environ;

namespace tolvex::testing {
namespace {

std::string lan_host() {
  return std::string(TOLVEX_BINARY_DIR) + "/programs/tolvex-lan";
}

// A child (the LAN host unless told otherwise) with its standard error on a pipe; killed and
// reaped at the end.
class Host {
 public:
  explicit Host(std::vector<std::string> args, std::string program = lan_host()) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err_ = fds[0];
  }
  ~Host() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(err_);
  }

  // Standard error until it holds `needle` or the time-out passes.
  bool wait_for_output(std::string_view needle, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(needle) == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) return output_.find(needle) != std::string::npos;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // The exit status, or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }
  void signal(int sig) { kill(pid_, sig); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string output_;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class ScopedPort {
 public:
  explicit ScopedPort(std::uint16_t port) { setenv("TOLVEX_PORT", std::to_string(port).c_str(), 1); }
  ~ScopedPort() { unsetenv("TOLVEX_PORT"); }
};

TEST(LanHost, ServesItsHomeUntilSigterm) {
  TempHome home;
  std::filesystem::create_directories(home.home() / "web");
  write_file(home.home() / "web/index.html", "panel");
  std::uint16_t port = free_port();
  ScopedPort env(port);
  Host host({"--web-dir", (home.home() / "web").string()});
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

  ASSERT_TRUE(wait_for([&] { return http_request(port, "GET", "/").status == 200; }));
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
  std::uint16_t port = free_port();
  ScopedPort env(port);
  Host host({"--backlight-root", sysfs.path().string()});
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

TEST(LanHost, FailedSetupEndsWithStatus101) {
  TempHome home;
  std::filesystem::create_directories(home.config_dir().parent_path());
  write_file(home.config_dir(), "not a folder");
  Host host({});
  EXPECT_EQ(host.wait_exit(), 101);
  ASSERT_TRUE(host.wait_for_output("\n"));
  EXPECT_TRUE(host.output().starts_with("Failed to setup app: ")) << host.output();
  EXPECT_NE(host.output().find("(os error"), std::string::npos);
}

TEST(LanHost, ATakenPortIsReported) {
  TempHome home;
  std::uint16_t port = free_port();
  ScopedPort env(port);
  Host first({});
  ASSERT_TRUE(first.wait_for_output(" (local)"));
  ASSERT_TRUE(wait_for([&] { return http_request(port, "GET", "/").status != 0; }));
  Host second({});
  EXPECT_EQ(second.wait_exit(), 1);
  ASSERT_TRUE(second.wait_for_output("failed: "));
  EXPECT_NE(second.output().find("tolvex LAN server failed: Address already in use (os error 98)\n"),
            std::string::npos)
      << second.output();
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

// URL discovery inside a network namespace of the test's own: an interface with an address and a
// default route gives a LAN URL that is known in advance; loopback alone gives the single-URL line.
constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kWithDefaultRoute =
    "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up && "
    // Kernels without the dummy driver still have bridges: an interface with nothing behind it.
    "{ ip link add tv0 type dummy 2>/dev/null || ip link add tv0 type bridge; } && "
    "ip addr add 198.51.100.7/24 dev tv0 && ip link set tv0 up && ip route add default via 198.51.100.1 dev "
    "tv0";
constexpr const char* kLoopbackOnly = "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up";

// Why the namespace cannot be made here, or empty when it can.
std::string namespace_refused(const std::string& script) {
  Host probe({"--net", "sh", "-c", script + " && echo ready >&2"}, kUnshare);
  int status = probe.wait_exit();
  probe.wait_for_output("ready", 1s);
  if (status == 0 && probe.output().find("ready") != std::string::npos) return {};
  return "network namespaces are refused here (unshare --net with ip, status " + std::to_string(status) +
         "): " + probe.output();
}

std::string url_line_in_namespace(const std::string& script, std::uint16_t port) {
  Host host({"--net", "sh", "-c", script + " && exec \"$0\"", lan_host()}, kUnshare);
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
  std::uint16_t port = free_port();
  ScopedPort env(port);
  std::string p = std::to_string(port);
  EXPECT_EQ(
      url_line_in_namespace(kWithDefaultRoute, port),
      "tolvex LAN server URLs: http://127.0.0.1:" + p + " (local), http://198.51.100.7:" + p + " (LAN)");
}

TEST(LanHost, LoopbackAloneGivesTheLocalUrlOnly) {
  if (std::string why = namespace_refused(kLoopbackOnly); !why.empty()) GTEST_SKIP() << why;
  TempHome home;
  std::uint16_t port = free_port();
  ScopedPort env(port);
  EXPECT_EQ(url_line_in_namespace(kLoopbackOnly, port),
            "tolvex LAN server URL: http://127.0.0.1:" + std::to_string(port) + " (local)");
}

}  // namespace
}  // namespace tolvex::testing
