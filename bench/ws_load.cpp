// Load figures for the LAN server side by side with a bare WebSocket echo server on one thread and
// on several, and with the bench kit's Node.js peer when `node` and the kit are at hand, all on
// loopback and measured by the same client in one run: the greeting after the auth message, the
// round trip of a press with 1 and 16 clients, throughput at 16 clients, memory per idle
// authenticated connection (the growth of the server process's PSS over 1,000 connections), the
// CPU time the server spends while it holds them and nothing is said (the LAN server watches each
// for its keep-alive) and, for the LAN server, the time a layout broadcast takes to reach 500
// clients. Each server runs in a
// child process of its own, so its memory is its own. One plain report on standard error; every
// phase has a deadline and the whole run an alarm, so the tool always stops by itself.
//
//   bench_ws_load [--server-threads=N] [--bench-kit=DIR]
//
// The Node peer is DIR/peer-node/server.js of the bench kit (--bench-kit, else $TOLVEX_BENCH_KIT,
// else ../shared/bench-kit beside the source tree). Its `ws` package is looked for beside it, then
// where the kit's run.sh installs it ($BENCH_BUILD/peer-node, default
// ${TMPDIR:-/tmp}/tolvex-bench-build/peer-node); when it is in neither, it is installed there with
// `npm ci` as run.sh does. Without node or the kit the Node row is left out.
//
// The clients are Beast WebSocket clients written as coroutines on a two-thread io_context, one
// strand each, so a thousand connections need no thousand threads.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "scripts/scripts.hpp"
#include "server/http/server.hpp"
#include "server/state/state.hpp"
#include "server/wire/messages.hpp"
#include "smart_layout/storage.hpp"
#include "support/child.hpp"
#include "token/token.hpp"
#include "util/store.hpp"
#include "variables/variables.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using tolvex::testing::Child;
using namespace std::chrono_literals;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The whole run must end well within this; the default action of SIGALRM ends the process.
constexpr unsigned kRunBudgetSeconds = 420;
constexpr auto kPhaseDeadline = 60s;
constexpr auto kStartDeadline = 10s;

// Threads of the LAN server and of the multi-thread echo: the LAN server's default, or
// --server-threads=N.
unsigned server_threads = tolvex::server::LanServer::kDefaultThreads;
constexpr unsigned kClientThreads = 2;

constexpr int kWarmupRoundTrips = 300;
constexpr int kSingleClientRoundTrips = 20000;
constexpr int kManyClients = 16;
constexpr int kManyClientRoundTrips = 5000;  // per client
constexpr int kLogins = 200;
constexpr int kIdleConnections = 1000;
constexpr int kConnectWorkers = 32;  // stays below the server's 64 connections awaiting authentication
// Clients come from this many loopback addresses in turn, as panels on a LAN do: the server lets at
// most 8 connections of one address wait for authentication.
constexpr unsigned kClientAddresses = 200;
constexpr int kBroadcastClients = 500;
constexpr int kBroadcastRounds = 20;

// The bench kit's token, which its Node peer expects.
constexpr std::string_view kToken = "ABC123";

// Button 9 of the starter layout (index 8) runs "none".
constexpr std::string_view kPressText = R"({"payload":{"index":8,"trigger":"tap"},"type":"grid/press"})";
constexpr std::string_view kPressReply =
    R"({"payload":{"index":8,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ws_load: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void raise_fd_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) die("getrlimit failed");
  lim.rlim_cur = lim.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) die("setrlimit failed");
  if (lim.rlim_cur < 2 * static_cast<rlim_t>(kIdleConnections) + 256)
    die("RLIMIT_NOFILE hard limit " + std::to_string(lim.rlim_cur) + " is too low for " +
        std::to_string(kIdleConnections) + " connections");
}

// The proportional set size of a process in KiB, as the bench kit reads it.
double pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (rollup >> key) {
    if (key == "Pss:" && rollup >> value) return value;
    rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  die("cannot read the PSS of process " + std::to_string(pid));
}

// The CPU time all threads of a process have had, in nanoseconds, from the scheduler's counts.
double cpu_ns(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double on_cpu = 0;
    if (schedstat >> on_cpu) total += on_cpu;
  }
  if (ec) die("cannot read the threads of process " + std::to_string(pid));
  return total;
}

// ---------------------------------------------------------------------------------------------
// Completion counting between the client coroutines and the main thread.

class Batch {
 public:
  explicit Batch(int tasks) : left_(tasks) {}

  void done(const std::exception_ptr& error) {
    std::lock_guard lock(mutex_);
    if (error && first_error_.empty()) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        first_error_ = e.what();
      } catch (...) {
        first_error_ = "unknown failure";
      }
    }
    if (--left_ == 0) cv_.notify_all();
  }

  // Waits for every task; a time-out or a failed task ends the run.
  void wait(const std::string& phase) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kPhaseDeadline, [&] { return left_ == 0; })) die(phase + ": timed out");
    if (!first_error_.empty()) die(phase + ": " + first_error_);
  }

  auto handler() {
    return [this](const std::exception_ptr& e) { done(e); };
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
  std::string first_error_;
};

// Polls `done` on the main thread until it holds; the deadline ends the run.
void wait_until(const std::string& phase, const std::function<bool()>& done,
                std::chrono::milliseconds deadline = kPhaseDeadline) {
  auto end = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() > end) die(phase + ": timed out");
    std::this_thread::sleep_for(100us);
  }
}

class ThreadPool {
 public:
  ThreadPool(asio::io_context& io, unsigned threads) : io_(io), guard_(asio::make_work_guard(io)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~ThreadPool() { stop(); }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  void stop() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------------------------
// The servers, each in a child process.

// A server in a child process. The child serves until the parent closes the control socket or
// dies; the parent sends one-byte commands and reads a one-line answer to each.
class ChildServer {
 public:
  // In the child: the server's port and its command handler, which keeps the server alive.
  struct Served {
    std::uint16_t port = 0;
    std::function<std::string(char)> command;
  };

  // Must run before the parent starts any thread. `serve` runs in the child.
  static std::unique_ptr<ChildServer> fork(const std::function<Served()>& serve) {
    int control[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) die("socketpair failed");
    pid_t pid = ::fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(control[0]);
      Served served = serve();
      std::string port = std::to_string(served.port) + "\n";
      if (write(control[1], port.data(), port.size()) != static_cast<ssize_t>(port.size())) _exit(1);
      char c = 0;
      while (read(control[1], &c, 1) == 1) {
        std::string answer = (served.command ? served.command(c) : std::string()) + "\n";
        if (write(control[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
      }
      _exit(0);  // the server's threads go with the process
    }
    close(control[1]);
    auto child = std::unique_ptr<ChildServer>(new ChildServer(pid, control[0]));
    child->port_ = static_cast<std::uint16_t>(std::stoul(child->read_line()));
    return child;
  }

  ~ChildServer() {
    close(control_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string command(char c) {
    if (write(control_, &c, 1) != 1) die("the server child went away");
    return read_line();
  }

 private:
  ChildServer(pid_t pid, int control) : pid_(pid), control_(control) {}
  std::string read_line() {
    std::string line;
    char c = 0;
    for (;;) {
      ssize_t n = read(control_, &c, 1);
      if (n != 1) die("the server child did not answer");
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  pid_t pid_;
  int control_;
  std::uint16_t port_ = 0;
};

// The bare echo server: accept, then read a message and write it back, one strand per connection;
// the first message (the auth) is answered with the starter layout's "grid/layout" text, as the
// bench kit's echo server does.
asio::awaitable<void> echo_session(tcp::socket socket, std::shared_ptr<const std::string> greeting) {
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = 10s;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  auto [aec] = co_await ws.async_accept(use_tuple);
  if (aec) co_return;
  beast::flat_buffer buffer;
  bool greeted = false;
  for (;;) {
    auto [rec, n] = co_await ws.async_read(buffer, use_tuple);
    if (rec) co_return;
    beast::error_code wec;
    if (greeted) {
      ws.text(ws.got_text());
      std::tie(wec, std::ignore) = co_await ws.async_write(buffer.data(), use_tuple);
    } else {
      ws.text(true);
      std::tie(wec, std::ignore) = co_await ws.async_write(asio::buffer(*greeting), use_tuple);
    }
    if (wec) co_return;
    greeted = true;
    buffer.consume(buffer.size());
  }
}

asio::awaitable<void> echo_accept_loop(tcp::acceptor& acceptor, asio::io_context& io,
                                       std::shared_ptr<const std::string> greeting) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), use_tuple);
    if (ec) {
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
      continue;
    }
    auto ex = socket.get_executor();
    asio::co_spawn(ex, echo_session(std::move(socket), greeting), asio::detached);
  }
}

// The starter layout's "grid/layout" message, as the LAN server sends it.
std::string starter_layout_message() {
  return tolvex::server::wire::grid_layout_message(
      tolvex::grid::GridLayoutStore::default_store().layouts.front().layout);
}

ChildServer::Served serve_echo(unsigned threads) {
  struct Echo {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> pool;
  };
  auto echo = std::make_shared<Echo>();
  tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
  echo->acceptor.open(ep.protocol());
  echo->acceptor.set_option(asio::socket_base::reuse_address(true));
  echo->acceptor.bind(ep);
  echo->acceptor.listen(asio::socket_base::max_listen_connections);
  auto greeting = std::make_shared<const std::string>(starter_layout_message());
  asio::co_spawn(echo->io, echo_accept_loop(echo->acceptor, echo->io, greeting), asio::detached);
  for (unsigned i = 0; i < threads; ++i) echo->pool.emplace_back([io = &echo->io] { io->run(); });
  return {echo->acceptor.local_endpoint().port(), [echo](char) { return std::string(); }};
}

class FakeBrightness : public tolvex::brightness::BrightnessController {
 public:
  tolvex::brightness::BrightnessResult<std::uint8_t> get_primary() override { return level_.load(); }
  tolvex::brightness::BrightnessResult<std::uint8_t> set_primary(std::uint8_t level) override {
    level_.store(level);
    return level;
  }

 private:
  std::atomic<std::uint8_t> level_{60};
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tolvex-ws-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) die("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::shared_ptr<tolvex::server::ServerState> lan_state(const fs::path& dir) {
  using namespace tolvex;
  auto token =
      std::make_shared<Store<std::string>>(dir / "lan-token.txt", std::string(kToken), token::save_token);
  auto scripts = std::make_shared<scripts::UserScriptsHome>(dir / "scripts.json", scripts::UserScriptsStore{},
                                                            scripts::save_scripts_store);
  auto vars = std::make_shared<variables::UserVariablesHome>(
      dir / "variables.json", variables::UserVariables{}, variables::save_user_variables);
  auto rules = std::make_shared<smart_layout::SmartLayoutHome>(
      dir / "smart-layout.json", smart_layout::default_config(), smart_layout::save_config);
  return server::create_server_state(token, std::make_shared<FakeBrightness>(), 0, dir / "grid-layout.json",
                                     grid::GridLayoutStore::default_store(), scripts, vars, rules,
                                     dir / "action-logs.jsonl");
}

// The LAN server with the starter layout and its files in `dir`. Commands: 'b' broadcasts the
// layout, 'n' answers the number of subscribers to the broadcasts.
ChildServer::Served serve_lan(const fs::path& dir) {
  auto state = lan_state(dir);
  auto started = tolvex::server::LanServer::start(state, std::nullopt, std::nullopt, server_threads);
  if (!started) die("LAN server did not start: " + started.error());
  std::shared_ptr<tolvex::server::LanServer> server = std::move(*started);
  return {server->port(), [state, server](char c) {
            if (c == 'b') state->broadcast_grid_layout();
            if (c == 'n') return std::to_string(state->events().subscriber_count());
            return std::string();
          }};
}

// The bench kit's Node.js peer, started with `node`; ends with its object.
class NodePeer {
 public:
  static std::unique_ptr<NodePeer> start(const fs::path& server_js, const fs::path& node_modules,
                                         const fs::path& log_file) {
    Child::Options options;
    options.env = {{"NODE_PATH", node_modules.string()}, {"PEER_TOKEN", std::string(kToken)}};
    options.out = Child::Stream::Discard;
    options.err = Child::Stream::Inherit;
    // A peer that ends before it listens most likely found its port taken: another one, then.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::uint16_t port = tolvex::testing::free_port();
      std::unique_ptr<NodePeer> peer;
      try {
        peer = std::make_unique<NodePeer>(
            Started{}, port, "node",
            std::vector<std::string>{server_js.string(), std::to_string(port), log_file.string()}, options);
      } catch (const std::exception&) {
        return nullptr;
      }
      const auto deadline = Clock::now() + kStartDeadline;
      while (!tolvex::testing::listens_on(peer->pid(), port)) {
        if (peer->child_.wait_exit(0ms) >= 0) break;
        if (Clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(20ms);
      }
      if (tolvex::testing::listens_on(peer->pid(), port)) return peer;
    }
    return nullptr;
  }
  ~NodePeer() {
    child_.signal(SIGTERM);
    child_.wait_exit(kStartDeadline);
  }
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return child_.pid(); }

  // Only start() makes one: it is handed out once its port accepts.
  struct Started {};
  NodePeer(Started, std::uint16_t port, std::string program, std::vector<std::string> args,
           const Child::Options& options)
      : child_(std::move(program), std::move(args), options), port_(port) {}

 private:
  Child child_;
  std::uint16_t port_;
};

// Runs a command in `dir` with its output on standard error, and waits for it; -1 when it did not
// start or did not end by itself.
int run_command(const std::string& program, std::vector<std::string> args, const fs::path& dir) {
  Child::Options options;
  options.dir = dir.string();
  options.out = Child::Stream::ToStderr;
  options.err = Child::Stream::Inherit;
  try {
    Child child(program, std::move(args), options);
    const int status = child.wait_exit(std::chrono::seconds(kRunBudgetSeconds));
    return status >= 0 && status < 128 ? status : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

fs::path default_bench_kit() {
#ifdef TOLVEX_SOURCE_DIR
  return fs::path(TOLVEX_SOURCE_DIR) / ".." / "shared" / "bench-kit";
#else
  return {};
#endif
}

// The peer's `ws` package: beside it, where run.sh installs it, or installed there now.
std::optional<fs::path> peer_node_modules(const fs::path& kit, std::string& why_not) {
  const fs::path own = kit / "peer-node" / "node_modules";
  if (fs::exists(own / "ws")) return own;
  const char* bench_build = std::getenv("BENCH_BUILD");
  const fs::path build =
      bench_build != nullptr ? fs::path(bench_build) : fs::temp_directory_path() / "tolvex-bench-build";
  const fs::path install = build / "peer-node";
  if (fs::exists(install / "node_modules" / "ws")) return install / "node_modules";
  std::error_code ec;
  fs::create_directories(install, ec);
  for (const char* name : {"package.json", "package-lock.json"})
    fs::copy_file(kit / "peer-node" / name, install / name, fs::copy_options::overwrite_existing, ec);
  std::fprintf(stderr, "ws_load: installing the Node peer's packages in %s\n", install.c_str());
  if (run_command("npm", {"ci", "--no-audit", "--no-fund", "--loglevel=error"}, install) != 0 ||
      !fs::exists(install / "node_modules" / "ws")) {
    why_not = "its ws package could not be installed in " + install.string();
    return std::nullopt;
  }
  return install / "node_modules";
}

// ---------------------------------------------------------------------------------------------
// Clients.

// What a client talks to: the port, and whether the greeting is "grid/layout" and
// "brightness/state" (the LAN server) or the layout alone. Every server gets the same auth message.
struct Target {
  std::string name;
  std::uint16_t port = 0;
  pid_t pid = 0;
  bool brightness_in_greeting = false;
  bool echoes = false;  // answers a press with the press itself
};

struct Client {
  explicit Client(asio::io_context& io) : ws(asio::make_strand(io)) {}
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  std::atomic<std::int64_t> layout_arrival_ns{0};

  asio::awaitable<std::string> read_text() {
    buffer.consume(buffer.size());
    co_await ws.async_read(buffer, asio::use_awaitable);
    co_return beast::buffers_to_string(buffer.data());
  }

  void close_from_outside() {
    asio::post(ws.get_executor(), [this] {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  }
};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool has_type(std::string_view text, std::string_view type) {
  std::string tail = "\"type\":\"" + std::string(type) + "\"}";
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Connects from one of the client addresses and upgrades.
asio::awaitable<void> connect_client(Client& c, const Target& target) {
  static std::atomic<unsigned> next_address{0};
  auto& stream = beast::get_lowest_layer(c.ws);
  const unsigned n = next_address.fetch_add(1) % kClientAddresses;
  stream.socket().open(tcp::v4());
  stream.socket().set_option(tcp::no_delay(true));
  stream.socket().bind(tcp::endpoint(asio::ip::address_v4((127u << 24) | (1u << 8) | (n + 1)), 0));
  stream.expires_after(10s);
  co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), target.port),
                                asio::use_awaitable);
  stream.expires_never();
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
  timeouts.handshake_timeout = 10s;
  c.ws.set_option(timeouts);
  co_await c.ws.async_handshake("127.0.0.1:" + std::to_string(target.port), "/ws", asio::use_awaitable);
  c.ws.text(true);
}

// Sends the auth message and reads the greeting; returns the time from the auth's write to the
// layout's arrival.
asio::awaitable<Clock::duration> authenticate(Client& c, const Target& target) {
  const std::string auth = R"({"token":")" + std::string(kToken) + R"(","type":"auth"})";
  const auto t0 = Clock::now();
  co_await c.ws.async_write(asio::buffer(auth), asio::use_awaitable);
  std::string first = co_await c.read_text();
  const auto took = Clock::now() - t0;
  if (!has_type(first, "grid/layout")) throw std::runtime_error("unexpected greeting: " + first);
  if (target.brightness_in_greeting) {
    std::string second = co_await c.read_text();
    if (!has_type(second, "brightness/state")) throw std::runtime_error("unexpected greeting: " + second);
  }
  co_return took;
}

asio::awaitable<void> open_client(Client& c, const Target& target) {
  co_await connect_client(c, target);
  co_await authenticate(c, target);
}

// One press and its reply: a successful action result, or the press itself from the echo.
asio::awaitable<void> round_trip(Client& c, const Target& target, bool check) {
  co_await c.ws.async_write(asio::buffer(kPressText.data(), kPressText.size()), asio::use_awaitable);
  c.buffer.consume(c.buffer.size());
  co_await c.ws.async_read(c.buffer, asio::use_awaitable);
  if (!check) co_return;
  std::string reply = beast::buffers_to_string(c.buffer.data());
  if (reply != (target.echoes ? kPressText : kPressReply))
    throw std::runtime_error("unexpected press reply: " + reply);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(std::llround(p * static_cast<double>(v.size() - 1)));
  return v[std::min(i, v.size() - 1)];
}

struct LatencyFigures {
  double p50_us = 0, p99_us = 0, per_second = 0;
};

LatencyFigures figures_of(const std::vector<double>& samples_us, Clock::duration span) {
  return {percentile(samples_us, 0.50), percentile(samples_us, 0.99),
          static_cast<double>(samples_us.size()) / std::chrono::duration<double>(span).count()};
}

// Logins one after another: connect, upgrade, auth and greeting; the figures are the times from
// the auth message to the layout.
LatencyFigures measure_greetings(asio::io_context& io, const Target& target) {
  std::vector<double> samples;
  Batch batch(1);
  const auto start = Clock::now();
  asio::co_spawn(
      io,
      [&io, &target, &samples]() -> asio::awaitable<void> {
        for (int i = 0; i < kLogins; ++i) {
          Client login(io);
          co_await connect_client(login, target);
          Clock::duration took = co_await authenticate(login, target);
          samples.push_back(std::chrono::duration<double, std::micro>(took).count());
          auto [ec] = co_await login.ws.async_close(websocket::close_code::normal, use_tuple);
          (void)ec;
        }
      },
      batch.handler());
  batch.wait(target.name + " logins");
  return figures_of(samples, Clock::now() - start);
}

struct StartLine {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
};

struct RoundTripRun {
  std::vector<double> samples_us;
  Clock::time_point start, end;
};

// Runs on the client's strand, like every coroutine that touches a client.
asio::awaitable<void> round_trip_client(std::shared_ptr<Client> c, const Target& target, int count,
                                        StartLine& line, RoundTripRun& out) {
  co_await open_client(*c, target);
  for (int i = 0; i < kWarmupRoundTrips; ++i) co_await round_trip(*c, target, i == 0);
  line.ready.fetch_add(1);
  asio::steady_timer timer(c->ws.get_executor());
  while (!line.go.load()) {
    timer.expires_after(200us);
    co_await timer.async_wait(use_tuple);
  }
  out.samples_us.reserve(static_cast<std::size_t>(count));
  out.start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    co_await round_trip(*c, target, false);
    out.samples_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  out.end = Clock::now();
  auto [ec] = co_await c->ws.async_close(websocket::close_code::normal, use_tuple);
  (void)ec;
}

LatencyFigures measure_round_trips(asio::io_context& io, const Target& target, int clients, int count) {
  StartLine line;
  std::vector<RoundTripRun> runs(static_cast<std::size_t>(clients));
  Batch batch(clients);
  for (auto& run : runs) {
    auto c = std::make_shared<Client>(io);
    auto ex = c->ws.get_executor();
    asio::co_spawn(ex, round_trip_client(std::move(c), target, count, line, run), batch.handler());
  }
  std::string phase = target.name + " round trips with " + std::to_string(clients) + " clients";
  wait_until(phase, [&] { return line.ready.load() == clients; });
  line.go.store(true);
  batch.wait(phase);

  std::vector<double> all;
  auto start = runs.front().start;
  auto end = runs.front().end;
  for (const auto& run : runs) {
    all.insert(all.end(), run.samples_us.begin(), run.samples_us.end());
    start = std::min(start, run.start);
    end = std::max(end, run.end);
  }
  return figures_of(all, end - start);
}

// Idle connections: each keeps one read pending, like a panel waiting for updates, and notes when a
// broadcast layout arrives.
class IdleClients {
 public:
  IdleClients(asio::io_context& io, Target target) : io_(io), target_(std::move(target)) {}
  // Closing fails only by dying (die), which ends the tool; nothing is thrown out of here.
  ~IdleClients() { close_all(); }  // NOLINT(bugprone-exception-escape)
  IdleClients(const IdleClients&) = delete;
  IdleClients& operator=(const IdleClients&) = delete;

  // Opens `n` connections, a few at a time.
  void open(int n) {
    clients_.resize(static_cast<std::size_t>(n));
    std::atomic<int> next{0};
    Batch batch(kConnectWorkers);
    for (int w = 0; w < kConnectWorkers; ++w) asio::co_spawn(io_, connect_worker(next, n), batch.handler());
    batch.wait(target_.name + " opening " + std::to_string(n) + " idle connections");
  }

  int arrivals() const { return arrivals_.load(); }
  void reset_arrivals() {
    arrivals_.store(0);
    for (auto& c : clients_)
      if (c) c->layout_arrival_ns.store(0);
  }
  std::int64_t last_arrival_ns() const {
    std::int64_t last = 0;
    for (const auto& c : clients_)
      if (c) last = std::max(last, c->layout_arrival_ns.load());
    return last;
  }

  // Closes the connections from `first` on and waits until their readers ended.
  void close_from(std::size_t first) {
    for (std::size_t i = first; i < clients_.size(); ++i) clients_[i]->close_from_outside();
    wait_until(target_.name + " closing idle connections",
               [&] { return live_readers_.load() == static_cast<int>(first); });
    clients_.resize(first);
  }
  void close_all() {
    if (!clients_.empty()) close_from(0);
  }

 private:
  asio::awaitable<void> connect_worker(std::atomic<int>& next, int n) {
    for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      auto c = std::make_shared<Client>(io_);
      co_await asio::co_spawn(c->ws.get_executor(), open_idle(c, target_), asio::use_awaitable);
      clients_[static_cast<std::size_t>(i)] = c;
      live_readers_.fetch_add(1);
      asio::co_spawn(c->ws.get_executor(), idle_reader(c),
                     [this](const std::exception_ptr&) { live_readers_.fetch_sub(1); });
    }
  }

  static asio::awaitable<void> open_idle(std::shared_ptr<Client> c, const Target& target) {
    co_await open_client(*c, target);
    if (target.echoes) co_await round_trip(*c, target, true);  // the echo client also holds one message
  }

  asio::awaitable<void> idle_reader(std::shared_ptr<Client> c) {
    for (;;) {
      c->buffer.consume(c->buffer.size());
      c->buffer.shrink_to_fit();
      auto [ec, n] = co_await c->ws.async_read(c->buffer, use_tuple);
      if (ec) co_return;
      std::string_view text(static_cast<const char*>(c->buffer.cdata().data()), c->buffer.size());
      if (has_type(text, "grid/layout")) {
        c->layout_arrival_ns.store(now_ns());
        arrivals_.fetch_add(1);
      }
    }
  }

  asio::io_context& io_;
  Target target_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::atomic<int> live_readers_{0};
  std::atomic<int> arrivals_{0};
};

struct IdleFigures {
  double kib_per_connection = 0;  // the server's PSS growth
  double cpu_ms_per_s = 0;        // the server's CPU time while the connections say nothing
};

// Over kIdleConnections idle authenticated connections.
IdleFigures measure_idle(IdleClients& idle, pid_t server) {
  constexpr auto kQuiet = 10s;
  std::this_thread::sleep_for(500ms);
  const double before = pss_kib(server);
  idle.open(kIdleConnections);
  std::this_thread::sleep_for(1s);
  IdleFigures figures{(pss_kib(server) - before) / kIdleConnections, 0};
  const double cpu_before = cpu_ns(server);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kQuiet);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  figures.cpu_ms_per_s = (cpu_ns(server) - cpu_before) / 1e6 / seconds;
  return figures;
}

struct BroadcastFigures {
  double median_ms = 0, worst_ms = 0;
};

// From just before the LAN server is told to broadcast until the last of the idle clients has read
// the layout.
BroadcastFigures measure_broadcast(ChildServer& lan, IdleClients& idle, int clients) {
  std::vector<double> reach_ms;
  for (int round = 0; round < kBroadcastRounds; ++round) {
    idle.reset_arrivals();
    const std::int64_t t0 = now_ns();
    lan.command('b');
    wait_until(
        "broadcast to " + std::to_string(clients) + " clients", [&] { return idle.arrivals() == clients; },
        5s);
    reach_ms.push_back(static_cast<double>(idle.last_arrival_ns() - t0) / 1e6);
    std::this_thread::sleep_for(20ms);
  }
  return {percentile(reach_ms, 0.5), *std::max_element(reach_ms.begin(), reach_ms.end())};
}

// The action log's own cost, without the network: one entry, and entries of 8 threads at once.
struct LogFigures {
  double lone_us = 0, contended_per_entry_us = 0;
};

LogFigures measure_log(const fs::path& dir) {
  constexpr int kCalls = 5000;
  constexpr int kThreads = 8;
  auto state = lan_state(dir);
  tolvex::server::action_logs::ActionLogEntry entry;
  entry.layout_id = "default";
  entry.layout_name = "Default Layout";
  entry.button_index = 8;
  entry.button_label = "Button 9";
  entry.trigger = "tap";
  entry.action_type = "none";
  entry.ok = true;
  entry.result_message = "No action is assigned.";
  auto t0 = Clock::now();
  for (int i = 0; i < kCalls; ++i) state->action_log().record(entry);
  auto t1 = Clock::now();
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) state->action_log().record(entry);
    });
  for (auto& t : threads) t.join();
  auto t2 = Clock::now();
  return {std::chrono::duration<double, std::micro>(t1 - t0).count() / kCalls,
          std::chrono::duration<double, std::micro>(t2 - t1).count() / (kCalls * kThreads)};
}

// ---------------------------------------------------------------------------------------------
// The run.

struct Row {
  Target target;
  LatencyFigures greeting, one, many;
  IdleFigures idle;
};

Row measure(asio::io_context& client_io, const Target& target) {
  std::fprintf(stderr, "ws_load: %s ...\n", target.name.c_str());
  Row row{target, {}, {}, {}, {}};
  row.greeting = measure_greetings(client_io, target);
  row.one = measure_round_trips(client_io, target, 1, kSingleClientRoundTrips);
  row.many = measure_round_trips(client_io, target, kManyClients, kManyClientRoundTrips);
  IdleClients idle(client_io, target);
  row.idle = measure_idle(idle, target.pid);
  return row;
}

const char* verdict(bool ok) {
  return ok ? "ok" : "MISSED";
}

int run(int argc, char** argv) {
  fs::path kit = default_bench_kit();
  if (const char* env = std::getenv("TOLVEX_BENCH_KIT")) kit = env;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    constexpr std::string_view kThreadsArg = "--server-threads=";
    constexpr std::string_view kKitArg = "--bench-kit=";
    unsigned n = 0;
    if (arg.starts_with(kThreadsArg) && std::sscanf(argv[i] + kThreadsArg.size(), "%u", &n) == 1 && n >= 1 &&
        n <= 64) {
      server_threads = n;
    } else if (arg.starts_with(kKitArg)) {
      kit = std::string(arg.substr(kKitArg.size()));
    } else {
      die("usage: bench_ws_load [--server-threads=N] [--bench-kit=DIR]");
    }
  }
  alarm(kRunBudgetSeconds);
  signal(SIGPIPE, SIG_IGN);
  raise_fd_limit();
  const unsigned echo_threads = server_threads != 0 ? server_threads
                                                    : std::clamp(std::thread::hardware_concurrency(), 1u,
                                                                 tolvex::server::LanServer::kMaxThreads);

  TempFolder dir;
  // Before any thread exists.
  auto echo1 = ChildServer::fork([] { return serve_echo(1); });
  auto echo_n = ChildServer::fork([&] { return serve_echo(echo_threads); });
  auto lan = ChildServer::fork([&] { return serve_lan(dir.path() / "lan"); });

  std::unique_ptr<NodePeer> node;
  std::string node_missing = "no bench kit at " + kit.string() + " (--bench-kit=DIR)";
  if (!kit.empty() && fs::exists(kit / "peer-node" / "server.js")) {
    if (auto modules = peer_node_modules(kit, node_missing)) {
      node =
          NodePeer::start(kit / "peer-node" / "server.js", *modules, dir.path() / "peer-node-actions.jsonl");
      if (!node) node_missing = "node did not start or did not listen";
    }
  }

  std::vector<Target> targets = {
      {"echo, 1 thread", echo1->port(), echo1->pid(), false, true},
      {"echo, " + std::to_string(echo_threads) + (echo_threads == 1 ? " thread" : " threads"), echo_n->port(),
       echo_n->pid(), false, true},
  };
  if (node) targets.push_back({"Node.js peer", node->port(), node->pid(), false, false});
  targets.push_back({"Tolvex LAN server", lan->port(), lan->pid(), true, false});

  asio::io_context client_io;
  ThreadPool clients(client_io, kClientThreads);
  std::fprintf(stderr,
               "ws_load: loopback, LAN server and echo with %u threads, %u client threads; %d logins, "
               "%d round trips with 1 client, %d x %d with %d clients, %d idle connections\n",
               echo_threads, kClientThreads, kLogins, kSingleClientRoundTrips, kManyClients,
               kManyClientRoundTrips, kManyClients, kIdleConnections);

  std::vector<Row> rows;
  rows.reserve(targets.size());
  for (const Target& target : targets) rows.push_back(measure(client_io, target));

  // The broadcast, on the LAN server's idle connections.
  BroadcastFigures broadcast;
  {
    const Target& target = targets.back();
    IdleClients idle(client_io, target);
    idle.open(kBroadcastClients);
    wait_until("LAN subscribers", [&] { return lan->command('n') == std::to_string(kBroadcastClients); });
    broadcast = measure_broadcast(*lan, idle, kBroadcastClients);
  }
  clients.stop();
  const LogFigures log = measure_log(dir.path() / "log");

  std::fprintf(stderr,
               "\n| server | greeting after auth p50 / p99 | 1 client p50 / p99 | %d clients msg/s, p99 | "
               "idle KiB per connection | CPU ms/s holding %d idle |\n|---|---|---|---|---|---|\n",
               kManyClients, kIdleConnections);
  for (const Row& r : rows)
    std::fprintf(stderr, "| %s | %.0f / %.0f µs | %.0f / %.0f µs | %.0f/s, %.0f µs | %.1f | %.2f |\n",
                 r.target.name.c_str(), r.greeting.p50_us, r.greeting.p99_us, r.one.p50_us, r.one.p99_us,
                 r.many.per_second, r.many.p99_us, r.idle.kib_per_connection, r.idle.cpu_ms_per_s);
  if (!node) std::fprintf(stderr, "(Node.js peer left out: %s)\n", node_missing.c_str());
  std::fprintf(
      stderr,
      "\nLAN: layout broadcast to %d clients (%d rounds): median %.2f ms, worst %.2f ms\n"
      "action log without the network: a lone entry %.1f µs, entries of 8 threads at once %.1f µs each\n",
      kBroadcastClients, kBroadcastRounds, broadcast.median_ms, broadcast.worst_ms, log.lone_us,
      log.contended_per_entry_us);

  const Row& e1 = rows[0];
  const Row& en = rows[1];
  const Row& t = rows.back();
  const Row* peer = node ? &rows[2] : nullptr;
  bool all = true;
  auto check = [&](const std::string& what, double value, const char* op, double target, bool ok) {
    all = all && ok;
    std::fprintf(stderr, "  %-52s %9.2f %s %-8.2f %s\n", what.c_str(), value, op, target, verdict(ok));
  };
  std::fprintf(stderr, "\ntargets\n");
  check("greeting after auth, p99 ms", t.greeting.p99_us / 1000, "<=", 2.0, t.greeting.p99_us <= 2000);
  check("1 client p50 / 1-thread echo p50", t.one.p50_us / e1.one.p50_us, "<=", 2.0,
        t.one.p50_us <= 2.0 * e1.one.p50_us);
  check("1 client p99 / 1-thread echo p99", t.one.p99_us / e1.one.p99_us, "<=", 3.0,
        t.one.p99_us <= 3.0 * e1.one.p99_us);
  check("16 clients msg/s / multi-thread echo msg/s", t.many.per_second / en.many.per_second, ">=", 0.6,
        t.many.per_second >= 0.6 * en.many.per_second);
  if (peer) {
    check("1 client p50 / Node peer p50", t.one.p50_us / peer->one.p50_us, "<=", 0.5,
          t.one.p50_us <= 0.5 * peer->one.p50_us);
    check("16 clients msg/s / Node peer msg/s", t.many.per_second / peer->many.per_second, ">=", 3.0,
          t.many.per_second >= 3.0 * peer->many.per_second);
    check("16 clients p99 / Node peer p99", t.many.p99_us / peer->many.p99_us, "<=", 0.5,
          t.many.p99_us <= 0.5 * peer->many.p99_us);
  }
  check("idle KiB per connection / multi-thread echo's",
        t.idle.kib_per_connection / en.idle.kib_per_connection, "<=", 2.0,
        t.idle.kib_per_connection <= 2.0 * en.idle.kib_per_connection);
  check("ms for a broadcast to reach 500 (worst)", broadcast.worst_ms, "<=", 50.0,
        broadcast.worst_ms <= 50.0);
  std::fprintf(stderr, "ws_load: %s\n", all ? "all targets met" : "some targets missed");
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
