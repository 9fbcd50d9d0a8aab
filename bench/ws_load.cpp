// Load figures for the LAN server beside a bare WebSocket echo server, both on loopback: round-trip
// latency with 1 and 16 clients, throughput at 16 clients, memory per idle connection and the time a
// layout broadcast takes to reach 500 clients. One run, one plain report on standard error; every
// phase has a deadline and the whole run an alarm, so the tool always stops by itself.
//
// The clients are Beast WebSocket clients written as coroutines on a two-thread io_context, one
// strand each, so a thousand connections need no thousand threads.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "variables/variables.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The whole run must end well within this; the default action of SIGALRM ends the process.
constexpr unsigned kRunBudgetSeconds = 240;
constexpr auto kPhaseDeadline = 60s;

// Threads of each server's pool: the LAN server's default, or --server-threads=N.
unsigned server_threads = tolvex::server::LanServer::kDefaultThreads;
constexpr unsigned kClientThreads = 2;

constexpr int kWarmupRoundTrips = 300;
constexpr int kSingleClientRoundTrips = 5000;
constexpr int kManyClients = 16;
constexpr int kManyClientRoundTrips = 2000;  // per client
constexpr int kIdleConnections = 1000;
constexpr int kConnectWorkers = 32;  // stays below the server's 64 connections awaiting authentication
// Clients come from this many loopback addresses in turn, as panels on a LAN do: the server lets at
// most 8 connections of one address wait for authentication.
constexpr unsigned kClientAddresses = 200;
constexpr int kBroadcastClients = 500;
constexpr int kBroadcastRounds = 20;

constexpr std::string_view kToken = "BENCH1";

// Button 9 of the starter layout (index 8) runs "none".
constexpr std::string_view kPressText = R"({"payload":{"index":8,"trigger":"tap"},"type":"grid/press"})";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ws_load: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::int64_t rss_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  if (!(statm >> size >> resident)) die("cannot read /proc/self/statm");
  return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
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
// The bare echo server: accept, then read a message and write it back, one strand per connection.

asio::awaitable<void> echo_session(tcp::socket socket) {
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = 10s;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  auto [aec] = co_await ws.async_accept(use_tuple);
  if (aec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    auto [rec, n] = co_await ws.async_read(buffer, use_tuple);
    if (rec) co_return;
    ws.text(ws.got_text());
    auto [wec, m] = co_await ws.async_write(buffer.data(), use_tuple);
    if (wec) co_return;
    buffer.consume(buffer.size());
  }
}

asio::awaitable<void> echo_accept_loop(tcp::acceptor& acceptor, asio::io_context& io) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), use_tuple);
    if (ec) {
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
      continue;
    }
    auto ex = socket.get_executor();
    asio::co_spawn(ex, echo_session(std::move(socket)), asio::detached);
  }
}

class EchoServer {
 public:
  explicit EchoServer(unsigned threads) : acceptor_(io_) {
    tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, echo_accept_loop(acceptor_, io_), asio::detached);
    pool_.emplace(io_, threads);
  }
  ~EchoServer() { pool_.reset(); }
  std::uint16_t port() const { return port_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::optional<ThreadPool> pool_;
};

// An echo server in a child process, so that the clients' own memory can be measured alone. The
// child ends when the parent closes the pipe or dies.
class ForkedEchoServer {
 public:
  // Must run before any thread is started.
  ForkedEchoServer() {
    int port_pipe[2], life_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(life_pipe) != 0) die("pipe failed");
    pid_ = fork();
    if (pid_ < 0) die("fork failed");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(port_pipe[0]);
      close(life_pipe[1]);
      {
        EchoServer server(server_threads);
        std::uint16_t port = server.port();
        if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
        char c;
        while (read(life_pipe[0], &c, 1) > 0) {
        }
      }
      _exit(0);
    }
    close(port_pipe[1]);
    close(life_pipe[0]);
    life_fd_ = life_pipe[1];
    if (read(port_pipe[0], &port_, sizeof port_) != sizeof port_) die("echo child did not start");
    close(port_pipe[0]);
  }
  ~ForkedEchoServer() {
    close(life_fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int life_fd_ = -1;
  std::uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The LAN server with the starter layout, its files in a temporary folder, a fixed brightness.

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
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvex-ws-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) die("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct LanUnderTest {
  TempFolder dir;
  std::shared_ptr<tolvex::server::ServerState> state;
  std::unique_ptr<tolvex::server::LanServer> server;

  LanUnderTest() {
    using namespace tolvex;
    auto scripts = std::make_shared<scripts::UserScriptsCell>(scripts::UserScriptsStore{});
    auto vars = std::make_shared<variables::UserVariablesCell>(variables::UserVariables{});
    state = server::create_server_state(std::string(kToken), std::make_shared<FakeBrightness>(), 0,
                                        grid::GridLayoutStore::default_store(), scripts, vars,
                                        dir.path() / "variables.json", dir.path() / "action-logs.jsonl");
    auto started = server::LanServer::start(state, std::nullopt, std::nullopt, server_threads);
    if (!started) die("LAN server did not start: " + started.error());
    server = std::move(*started);
  }
  ~LanUnderTest() {
    if (server) server->stop();
  }
  std::size_t clients() const { return state->runtime().websocket_client_count.load(); }
};

// ---------------------------------------------------------------------------------------------
// Clients.

// What a client talks to: the port, and for the LAN server the token to authenticate with.
struct Target {
  std::string name;
  std::uint16_t port = 0;
  std::optional<std::string> token;
};

// Arrival of broadcast layouts, counted over all idle clients.
struct BroadcastWatch {
  std::atomic<int> arrivals{0};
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

// Connects, upgrades and, for the LAN server, authenticates and takes the greeting
// ("grid/layout", then "brightness/state").
asio::awaitable<void> open_client(Client& c, const Target& target) {
  static std::atomic<unsigned> next_address{0};
  auto& stream = beast::get_lowest_layer(c.ws);
  const unsigned n = next_address.fetch_add(1) % kClientAddresses;
  stream.socket().open(tcp::v4());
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
  if (!target.token) co_return;
  std::string auth = R"({"token":")" + *target.token + R"(","type":"auth"})";
  co_await c.ws.async_write(asio::buffer(auth), asio::use_awaitable);
  std::string first = co_await c.read_text();
  if (!has_type(first, "grid/layout")) throw std::runtime_error("unexpected greeting: " + first);
  std::string second = co_await c.read_text();
  if (!has_type(second, "brightness/state")) throw std::runtime_error("unexpected greeting: " + second);
}

// One request and its reply; for the LAN server the reply must be a successful action result.
asio::awaitable<void> round_trip(Client& c, const Target& target, bool check) {
  co_await c.ws.async_write(asio::buffer(kPressText.data(), kPressText.size()), asio::use_awaitable);
  c.buffer.consume(c.buffer.size());
  co_await c.ws.async_read(c.buffer, asio::use_awaitable);
  if (!check) co_return;
  std::string reply = beast::buffers_to_string(c.buffer.data());
  if (target.token) {
    if (reply !=
        R"({"payload":{"index":8,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})")
      throw std::runtime_error("unexpected press reply: " + reply);
  } else if (reply != kPressText) {
    throw std::runtime_error("unexpected echo: " + reply);
  }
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

struct LatencyFigures {
  double p50_us = 0, p99_us = 0, per_second = 0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(std::llround(p * static_cast<double>(v.size() - 1)));
  return v[std::min(i, v.size() - 1)];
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
  LatencyFigures f;
  f.p50_us = percentile(all, 0.50);
  f.p99_us = percentile(all, 0.99);
  f.per_second = static_cast<double>(all.size()) / std::chrono::duration<double>(end - start).count();
  return f;
}

// Idle connections: each keeps one read pending, like a panel waiting for updates, and notes when a
// broadcast layout arrives.
class IdleClients {
 public:
  IdleClients(asio::io_context& io, Target target) : io_(io), target_(std::move(target)) {}
  // Closing fails only by dying (die), which ends the tool; nothing is thrown out of here.
  ~IdleClients() { close_all(); }  // NOLINT(bugprone-exception-escape)

  // Opens `n` connections, a few at a time.
  void open(int n) {
    clients_.resize(static_cast<std::size_t>(n));
    std::atomic<int> next{0};
    Batch batch(kConnectWorkers);
    for (int w = 0; w < kConnectWorkers; ++w) asio::co_spawn(io_, connect_worker(next, n), batch.handler());
    batch.wait(target_.name + " opening " + std::to_string(n) + " idle connections");
  }

  int readers() const { return live_readers_.load(); }
  int arrivals() const { return watch_.arrivals.load(); }
  void reset_arrivals() {
    watch_.arrivals.store(0);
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
    if (!target.token) co_await round_trip(*c, target, true);  // the echo client also holds one message
  }

  asio::awaitable<void> idle_reader(std::shared_ptr<Client> c) {
    for (;;) {
      c->buffer.consume(c->buffer.size());
      c->buffer.shrink_to_fit();  // what the greeting left behind is not the connection's cost
      auto [ec, n] = co_await c->ws.async_read(c->buffer, use_tuple);
      if (ec) co_return;
      std::string_view text(static_cast<const char*>(c->buffer.cdata().data()), c->buffer.size());
      if (has_type(text, "grid/layout")) {
        c->layout_arrival_ns.store(now_ns());
        watch_.arrivals.fetch_add(1);
      }
    }
  }

  asio::io_context& io_;
  Target target_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::atomic<int> live_readers_{0};
  BroadcastWatch watch_;
};

struct MemoryFigures {
  double raw_per_conn = 0;      // bytes, RSS delta as it stands
  double trimmed_per_conn = 0;  // bytes, after returning free heap pages to the system
};

void settle() {
  std::this_thread::sleep_for(300ms);
}

MemoryFigures measure_idle_memory(IdleClients& idle, int n, const std::function<void()>& wait_server = {}) {
  malloc_trim(0);
  settle();
  std::int64_t before = rss_bytes();
  idle.open(n);
  if (wait_server) wait_server();
  settle();
  std::int64_t raw = rss_bytes();
  malloc_trim(0);
  std::int64_t trimmed = rss_bytes();
  return {static_cast<double>(raw - before) / n, static_cast<double>(trimmed - before) / n};
}

void print_latency(const std::string& name, int clients, const LatencyFigures& f) {
  std::fprintf(stderr, "%-6s %2d client(s): p50 %8.1f us  p99 %8.1f us  %9.0f msg/s\n", name.c_str(), clients,
               f.p50_us, f.p99_us, f.per_second);
}

void print_memory(const std::string& what, const MemoryFigures& m) {
  std::fprintf(stderr, "memory per idle connection, %-34s %6.1f KiB (after malloc_trim %6.1f KiB)\n",
               what.c_str(), m.raw_per_conn / 1024.0, m.trimmed_per_conn / 1024.0);
}

const char* verdict(bool ok) {
  return ok ? "ok" : "MISSED";
}

// The synchronous work a press does besides the network, timed directly on the main thread: the
// layout store copy and the action-log append (serialised by the log mutex across connections).
struct PressWorkFigures {
  double store_copy_us = 0, log_append_us = 0;
};

PressWorkFigures measure_press_work(LanUnderTest& lan) {
  constexpr int kCalls = 2000;
  auto t0 = Clock::now();
  std::size_t buttons = 0;
  for (int i = 0; i < kCalls; ++i)
    buttons += lan.state->current_grid_store().layouts.front().layout.buttons.size();
  auto t1 = Clock::now();
  tolvex::server::action_logs::ActionLogEntry entry;
  entry.layout_id = "default";
  entry.layout_name = "Default Layout";
  entry.button_index = 8;
  entry.button_label = "Button 9";
  entry.trigger = "tap";
  entry.action_type = "none";
  entry.ok = true;
  entry.result_message = "No action is assigned.";
  for (int i = 0; i < kCalls; ++i) lan.state->action_log().record(entry);
  auto t2 = Clock::now();
  if (buttons == 0) die("empty layout");
  return {std::chrono::duration<double, std::micro>(t1 - t0).count() / kCalls,
          std::chrono::duration<double, std::micro>(t2 - t1).count() / kCalls};
}

struct BroadcastFigures {
  double median_ms = 0, worst_ms = 0, call_median_us = 0;
};

// From just before ServerState::broadcast_grid_layout until the last of the idle clients has read
// the layout; the call's own duration is noted too.
BroadcastFigures measure_broadcast(LanUnderTest& lan, IdleClients& idle, int clients) {
  std::vector<double> reach_ms, call_us;
  for (int round = 0; round < kBroadcastRounds; ++round) {
    idle.reset_arrivals();
    std::int64_t t0 = now_ns();
    lan.state->broadcast_grid_layout();
    std::int64_t t1 = now_ns();
    wait_until(
        "broadcast to " + std::to_string(clients) + " clients", [&] { return idle.arrivals() == clients; },
        5s);
    reach_ms.push_back(static_cast<double>(idle.last_arrival_ns() - t0) / 1e6);
    call_us.push_back(static_cast<double>(t1 - t0) / 1e3);
    std::this_thread::sleep_for(20ms);
  }
  return {percentile(reach_ms, 0.5), *std::max_element(reach_ms.begin(), reach_ms.end()),
          percentile(call_us, 0.5)};
}

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    constexpr std::string_view kThreadsArg = "--server-threads=";
    unsigned n = 0;
    if (arg.starts_with(kThreadsArg) && std::sscanf(argv[i] + kThreadsArg.size(), "%u", &n) == 1 && n >= 1 &&
        n <= 64) {
      server_threads = n;
    } else {
      die("usage: bench_ws_load [--server-threads=N]");
    }
  }
  alarm(kRunBudgetSeconds);
  signal(SIGPIPE, SIG_IGN);
  raise_fd_limit();
  // Before any thread exists.
  ForkedEchoServer forked_echo;

  EchoServer echo(server_threads);
  LanUnderTest lan;
  asio::io_context client_io;
  ThreadPool clients(client_io, kClientThreads);

  Target echo_target{"echo", echo.port(), std::nullopt};
  Target lan_target{"lan", lan.server->port(), std::string(kToken)};

  std::fprintf(stderr,
               "ws_load: loopback, %u threads per server, %u client threads, %d round trips (1 client), "
               "%d x %d (16 clients)\n",
               server_threads, kClientThreads, kSingleClientRoundTrips, kManyClients, kManyClientRoundTrips);

  // Latency and throughput; the first runs also warm up both servers' threads and heaps.
  LatencyFigures echo1 = measure_round_trips(client_io, echo_target, 1, kSingleClientRoundTrips);
  LatencyFigures lan1 = measure_round_trips(client_io, lan_target, 1, kSingleClientRoundTrips);
  LatencyFigures echo16 = measure_round_trips(client_io, echo_target, kManyClients, kManyClientRoundTrips);
  LatencyFigures lan16 = measure_round_trips(client_io, lan_target, kManyClients, kManyClientRoundTrips);
  PressWorkFigures press_work = measure_press_work(lan);

  // Memory: the clients alone (echo server in the child process), clients with the echo server,
  // clients with the LAN server.
  MemoryFigures client_only;
  {
    IdleClients idle(client_io, Target{"forked echo", forked_echo.port(), std::nullopt});
    client_only = measure_idle_memory(idle, kIdleConnections);
  }
  MemoryFigures echo_mem;
  {
    IdleClients idle(client_io, echo_target);
    echo_mem = measure_idle_memory(idle, kIdleConnections);
  }
  MemoryFigures lan_mem;
  BroadcastFigures broadcast;
  {
    IdleClients idle(client_io, lan_target);
    lan_mem = measure_idle_memory(idle, kIdleConnections, [&] {
      wait_until("LAN client count",
                 [&] { return lan.clients() == static_cast<std::size_t>(kIdleConnections); });
    });
    idle.close_from(kBroadcastClients);
    wait_until("LAN clients leaving", [&] {
      return lan.clients() == static_cast<std::size_t>(kBroadcastClients) &&
             lan.state->events().subscriber_count() == static_cast<std::size_t>(kBroadcastClients);
    });
    broadcast = measure_broadcast(lan, idle, kBroadcastClients);
  }
  wait_until("LAN clients gone", [&] { return lan.clients() == 0; });
  clients.stop();

  std::fprintf(
      stderr,
      "\nround trips (LAN: grid/press on a \"none\" button -> grid/action_result; echo: the same text)\n");
  print_latency("echo", 1, echo1);
  print_latency("lan", 1, lan1);
  print_latency("echo", kManyClients, echo16);
  print_latency("lan", kManyClients, lan16);
  std::fprintf(stderr,
               "press work without the network: layout store copy %.1f us, action-log append %.1f us\n",
               press_work.store_copy_us, press_work.log_append_us);
  std::fprintf(stderr, "\nidle connections (%d, RSS delta of this process / %d)\n", kIdleConnections,
               kIdleConnections);
  print_memory("clients only (echo server in a child)", client_only);
  print_memory("echo server + clients", echo_mem);
  print_memory("LAN server + clients", lan_mem);
  double lan_server_share = lan_mem.raw_per_conn - client_only.raw_per_conn;
  double echo_server_share = echo_mem.raw_per_conn - client_only.raw_per_conn;
  std::fprintf(stderr, "  server share (total - clients only): LAN %.1f KiB, echo %.1f KiB\n",
               lan_server_share / 1024.0, echo_server_share / 1024.0);
  std::fprintf(stderr,
               "\nlayout broadcast to %d clients (%d rounds): median %.2f ms, worst %.2f ms; "
               "broadcast_grid_layout() call itself median %.1f us\n",
               kBroadcastClients, kBroadcastRounds, broadcast.median_ms, broadcast.worst_ms,
               broadcast.call_median_us);

  bool all = true;
  auto check = [&](const char* what, double value, const char* op, double target, bool ok) {
    all = all && ok;
    std::fprintf(stderr, "  %-44s %9.2f %s %-7.2f %s\n", what, value, op, target, verdict(ok));
  };
  std::fprintf(stderr, "\ntargets\n");
  for (auto [n, e, l] : {std::tuple{1, echo1, lan1}, std::tuple{kManyClients, echo16, lan16}}) {
    std::string p50 = "press/echo p50, " + std::to_string(n) + " client(s)";
    std::string p99 = "press/echo p99, " + std::to_string(n) + " client(s)";
    check(p50.c_str(), l.p50_us / e.p50_us, "<=", 2.0, l.p50_us <= 2.0 * e.p50_us);
    check(p99.c_str(), l.p99_us / e.p99_us, "<=", 3.0, l.p99_us <= 3.0 * e.p99_us);
  }
  check("press/echo throughput, 16 clients", lan16.per_second / echo16.per_second, ">=", 0.40,
        lan16.per_second >= 0.40 * echo16.per_second);
  check("KiB per idle LAN connection (with clients)", lan_mem.raw_per_conn / 1024.0, "<=", 48.0,
        lan_mem.raw_per_conn <= 48.0 * 1024.0);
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
