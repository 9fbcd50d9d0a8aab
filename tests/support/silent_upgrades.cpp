// Silent upgrades as coroutines on two threads of their own, so hundreds of them need no hundreds of
// threads and each is renewed the moment its answer comes.
#include "support/silent_upgrades.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace tolvex::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Errors come back as values instead of exceptions, so a failed step can go on to the next
// renewal.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr unsigned kThreads = 2;
// Longer than the server holds an upgrade that waits for a place.
constexpr auto kAnswerDeadline = std::chrono::seconds(30);

}  // namespace

struct SilentUpgrades::Impl {
  asio::io_context io;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::atomic<long> upgraded{0};
  std::atomic<long> refused{0};
  mutable std::mutex mutex;
  // When each open upgrade was answered, oldest first, guarded by `mutex`. A multiset, since two
  // may share a time; its iterators outlive other inserts and erases, so each coroutine can erase
  // its own entry.
  std::multiset<Clock::time_point> open_since;

  // One upgrade slot, renewed until `stop`. The parameters are copies because the coroutine runs
  // on after the constructor's arguments are gone.
  asio::awaitable<void> keep_one(std::string source, std::uint16_t port, Options options) {
    const std::string request =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::steady_timer pause(io);
    for (bool first = true; !stop; first = false) {
      if (!first && options.pause.count() > 0) {
        pause.expires_after(options.pause);
        co_await pause.async_wait(use_tuple);
      }
      beast::tcp_stream stream(io);
      // Closed with a reset, so thousands of renewals leave no TIME_WAIT behind.
      beast::error_code ec;
      stream.socket().open(tcp::v4(), ec);
      if (!ec) stream.socket().set_option(asio::socket_base::linger(true, 0), ec);
      if (!ec) stream.socket().bind(tcp::endpoint(asio::ip::make_address_v4(source), 0), ec);
      // Without its source address the slot is given up for good; a failure from the connect on is
      // only tried again.
      if (ec) co_return;
      // One deadline for the connect, the write and the read of the head together.
      stream.expires_after(kAnswerDeadline);
      auto [connected] =
          co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), use_tuple);
      // `connected`, `wrote` and `read` hold error codes: true means that the step failed.
      if (connected) continue;
      auto [wrote, w] = co_await asio::async_write(stream, asio::buffer(request), use_tuple);
      if (wrote) continue;
      std::string head;
      auto [read, n] =
          co_await asio::async_read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n", use_tuple);
      if (read) continue;
      if (!head.starts_with("HTTP/1.1 101")) {
        ++refused;
        continue;
      }
      ++upgraded;
      std::multiset<Clock::time_point>::iterator since;
      {
        // Released before the next co_await, which may resume on the other thread.
        std::lock_guard lock(mutex);
        since = open_since.insert(Clock::now());
      }
      // Anything the server sends a silent connection is its end; its place went as that left.
      if (options.hears_its_end) {
        // A byte, a close, an error or the passing of `renewal` ends this wait, and each leads to
        // the same renewal.
        stream.expires_after(options.renewal);
        char byte = 0;
        auto [ended, m] = co_await stream.async_read_some(asio::buffer(&byte, 1), use_tuple);
        (void)ended;
      } else {
        // Nothing is read here, so a close by the server goes unnoticed and the entry stays in
        // open_since until `renewal` is over.
        pause.expires_after(options.renewal);
        co_await pause.async_wait(use_tuple);
      }
      std::lock_guard lock(mutex);
      open_since.erase(since);
    }
  }
};

SilentUpgrades::SilentUpgrades(std::uint16_t port, const std::vector<std::string>& sources, Options options)
    : impl_(std::make_unique<Impl>()) {
  // Spawned before the threads start: run() returns at once when the context has no work. Two
  // sources with per_address 8 make 16 coroutines.
  for (const std::string& source : sources)
    for (int i = 0; i < options.per_address; ++i)
      asio::co_spawn(impl_->io, impl_->keep_one(source, port, options), asio::detached);
  for (unsigned t = 0; t < kThreads; ++t) impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

SilentUpgrades::~SilentUpgrades() {
  // The threads are joined before impl_ goes, since they run on its io and the coroutines use its
  // members.
  impl_->stop = true;
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::vector<std::string> SilentUpgrades::addresses(int count, int first) {
  std::vector<std::string> out;
  for (int a = 0; a < count; ++a) out.push_back("127.0.1." + std::to_string(first + a));
  return out;
}

long SilentUpgrades::upgraded() const {
  return impl_->upgraded;
}

long SilentUpgrades::refused() const {
  return impl_->refused;
}

bool SilentUpgrades::one_open_longer_than(Clock::duration age) const {
  std::lock_guard lock(impl_->mutex);
  // The first entry is the oldest, so it alone decides: with upgrades open for 12 s and 3 s, an
  // age of 10 s gives true.
  return !impl_->open_since.empty() && Clock::now() - *impl_->open_since.begin() > age;
}

}  // namespace tolvex::testing
