// The LAN guard measured from outside: the LAN host (`tolvex-lan`) in a child process, beside N
// loopback addresses that each keep 8 WebSocket upgrades open without sending anything (each one
// renewed as soon as the server refuses or closes it, else after 15 s), and an honest phone from
// another address that upgrades and sends its token at once, once a second. For each N: the phone's
// tries, how many authenticated, how many upgrades were answered 503, and how many of those 503s
// came while one of the silent connections had held its place for longer than the server's grace
// (2 s), so that the phone could have taken it. A fresh host serves each N. One plain report on
// standard error; every wait has a deadline and the whole run an alarm, so the tool always stops.
//
//   bench_lan_guard [--program=PATH] [--seconds=S] [--addresses=8,16,32,64] [--renew-pause=MS] [--deaf]
//
// PATH is a LAN host (default: this build's tests/programs/tolvex-lan); S the length of each case
// (default 40); MS a pause before each renewal (default none: a refused upgrade is renewed at once).
// --deaf: an upgrade answered 101 is renewed only after its 15 s, whatever the server does to it.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "support/child.hpp"
#include "support/silent_upgrades.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr int kUpgradesPerAddress = 8;
constexpr auto kSilentRenewal = 15s;
// The server's grace of a new waiting place: past it, a silent connection may be displaced.
constexpr auto kGrace = 2s;
constexpr auto kAnswerSlack = 250ms;
constexpr auto kTryDeadline = 15s;
constexpr std::string_view kToken = "ABC123";
constexpr std::string_view kPhoneAddress = "127.0.0.200";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "lan_guard: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::string upgrade_request(std::uint16_t port) {
  return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

// A socket from `source` whose close is a reset, so that thousands of renewals leave no TIME_WAIT.
bool open_from(tcp::socket& socket, const std::string& source) {
  beast::error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) socket.set_option(asio::socket_base::linger(true, 0), ec);
  if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address_v4(source), 0), ec);
  return !ec;
}

// The outcome of one try of the honest phone.
enum class Outcome { In, Refused503, Other };

// A masked final text frame, the way a browser sends its first message.
std::string masked_text(std::string_view text) {
  std::string frame{static_cast<char>(0x81), static_cast<char>(0x80 | text.size())};
  frame.append(4, '\0');
  frame.append(text);
  return frame;
}

Outcome phone_try(std::uint16_t port) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  if (!open_from(stream.socket(), std::string(kPhoneAddress))) die("cannot bind the phone's address");
  Outcome outcome = Outcome::Other;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        stream.expires_after(kTryDeadline);
        auto [connected] =
            co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), use_tuple);
        if (connected) co_return;
        const std::string request = upgrade_request(port);
        auto [wrote, w] = co_await asio::async_write(stream, asio::buffer(request), use_tuple);
        if (wrote) co_return;
        std::string in;
        auto [read, head_end] =
            co_await asio::async_read_until(stream, asio::dynamic_buffer(in), "\r\n\r\n", use_tuple);
        if (read) co_return;
        if (in.starts_with("HTTP/1.1 503")) {
          outcome = Outcome::Refused503;
          co_return;
        }
        if (!in.starts_with("HTTP/1.1 101")) co_return;
        in.erase(0, head_end);
        const std::string auth = masked_text(R"({"type":"auth","token":")" + std::string(kToken) + "\"}");
        auto [sent, s] = co_await asio::async_write(stream, asio::buffer(auth), use_tuple);
        if (sent) co_return;
        // The greeting's first frame is "grid/layout"; its type is at the end of its text.
        const std::string wanted = R"("type":"grid/layout"})";
        while (in.find(wanted) == std::string::npos && in.find("\"type\":\"error\"") == std::string::npos) {
          char chunk[16384];
          auto [got, k] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
          if (got) co_return;
          in.append(chunk, k);
        }
        if (in.find(wanted) != std::string::npos) outcome = Outcome::In;
      },
      asio::detached);
  io.run();
  return outcome;
}

struct CaseResult {
  int addresses = 0;
  int tries = 0;
  int in = 0;
  int refused = 0;
  int refused_past_grace = 0;
  long silent_upgraded = 0;
  long silent_refused = 0;
};

CaseResult run_case(const std::string& program, int addresses, std::chrono::seconds length,
                    std::chrono::milliseconds pause, bool hears_its_end) {
  tolvex::testing::TempDir home, web, no_backlight;
  const fs::path token = home / ".config/app.tolvex.desktop/lan-token.txt";
  fs::create_directories(token.parent_path());
  tolvex::testing::write_file(token, kToken);
  fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
  tolvex::testing::write_file(web / "index.html", "panel");
  tolvex::testing::ServerChild started = tolvex::testing::start_server_child(
      program, {"--web-dir", web.path().string(), "--backlight-root", no_backlight.path().string()},
      {{"HOME", home.path().string()},
       {"XDG_CONFIG_HOME", (home / ".config").string()},
       {"XDG_DATA_HOME", (home / ".local/share").string()}});
  if (!started.child->wait_for_output(" (local)")) die("the host did not start: " + started.child->output());
  const std::uint16_t port = started.port;

  tolvex::testing::SilentUpgrades attack(port, tolvex::testing::SilentUpgrades::addresses(addresses),
                                         {.per_address = kUpgradesPerAddress,
                                          .renewal = kSilentRenewal,
                                          .pause = pause,
                                          .hears_its_end = hears_its_end});

  // Until every place is taken (the first renewals have then begun), then the phone's tries.
  std::this_thread::sleep_for(3s);
  CaseResult result;
  result.addresses = addresses;
  const auto end = Clock::now() + length;
  while (Clock::now() < end) {
    const auto next = Clock::now() + 1s;
    const Outcome outcome = phone_try(port);
    ++result.tries;
    if (outcome == Outcome::In) ++result.in;
    if (outcome == Outcome::Refused503) {
      ++result.refused;
      // Past the grace, and the time the answer took to come here.
      if (attack.one_open_longer_than(kGrace + kAnswerSlack)) ++result.refused_past_grace;
    }
    std::this_thread::sleep_until(next);
  }
  result.silent_upgraded = attack.upgraded();
  result.silent_refused = attack.refused();
  if (started.child->wait_exit(0ms) != -1) die("the host ended: " + started.child->output());
  return result;
}

std::vector<int> parse_list(std::string_view text) {
  std::vector<int> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    out.push_back(std::stoi(std::string(text.substr(0, comma))));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return out;
}

int run(int argc, char** argv) {
  std::string program = TOLVEX_LAN_PROGRAM;
  std::chrono::seconds length = 40s;
  std::vector<int> cases = {8, 16, 32, 64};
  std::chrono::milliseconds pause = 0ms;
  bool hears_its_end = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--program=")) {
      program = std::string(arg.substr(10));
    } else if (arg.starts_with("--seconds=")) {
      length = std::chrono::seconds(std::stoi(std::string(arg.substr(10))));
    } else if (arg == "--deaf") {
      hears_its_end = false;
    } else if (arg.starts_with("--renew-pause=")) {
      pause = std::chrono::milliseconds(std::stoi(std::string(arg.substr(14))));
    } else if (arg.starts_with("--addresses=")) {
      cases = parse_list(arg.substr(12));
    } else {
      die("usage: bench_lan_guard [--program=PATH] [--seconds=S] [--addresses=8,16,32,64] "
          "[--renew-pause=MS] [--deaf]");
    }
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Each case's attack, the host's start and its tries, with room to spare.
  alarm(static_cast<unsigned>(cases.size() * (length.count() + 60)));

  std::fprintf(stderr, "LAN guard beside silent upgrades (%d per address), a phone try a second for %llds\n",
               kUpgradesPerAddress, static_cast<long long>(length.count()));
  std::fprintf(stderr, "%-10s %6s %6s %6s %18s %14s %14s\n", "addresses", "tries", "in", "503",
               "503 past a grace", "silent 101s", "silent 503s");
  for (int addresses : cases) {
    const CaseResult r = run_case(program, addresses, length, pause, hears_its_end);
    std::fprintf(stderr, "%-10d %6d %6d %6d %18d %14ld %14ld\n", r.addresses, r.tries, r.in, r.refused,
                 r.refused_past_grace, r.silent_upgraded, r.silent_refused);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    die(e.what());
  }
}
