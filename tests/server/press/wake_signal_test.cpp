// The wake signal between the coroutines of one executor: resuming in place, lost notifies, a
// waiter that ends the signal's owner, and a parked coroutine that goes with its io_context.
#include "server/press/wake_signal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tolvex::server::press {
namespace {

namespace asio = boost::asio;

// Runs every handler that is ready; a parked waiter keeps the io_context from running out of work.
void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

// A coroutine that waits on `signal` `times` times and writes down each wake-up.
asio::awaitable<void> waiter(WakeSignal& signal, std::vector<int>& log, int times) {
  for (int i = 1; i <= times; ++i) {
    co_await signal.async_wait(asio::use_awaitable);
    log.push_back(i);
  }
}

TEST(WakeSignal, NotifyResumesTheWaiterInPlaceAndItMayWaitAgain) {
  asio::io_context io;
  auto executor = io.get_executor();
  WakeSignal signal(io);
  std::vector<int> log;
  asio::co_spawn(executor, waiter(signal, log, 3), asio::detached);
  settle(io);  // the waiter parks

  std::optional<std::vector<int>> seen_after_notify;
  asio::post(executor, [&] {
    signal.notify();
    seen_after_notify = log;
  });
  settle(io);
  EXPECT_EQ(seen_after_notify, std::vector<int>{1}) << "resumed before notify() returns";
  // The resumed waiter waits again: each later notify reaches it.
  asio::post(executor, [&] { signal.notify(); });
  settle(io);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  asio::post(executor, [&] { signal.notify(); });
  settle(io);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(WakeSignal, ANotifyWakesEveryWaiterOnce) {
  asio::io_context io;
  auto executor = io.get_executor();
  WakeSignal signal(io);
  std::vector<int> first;
  std::vector<int> second;
  asio::co_spawn(executor, waiter(signal, first, 2), asio::detached);
  asio::co_spawn(executor, waiter(signal, second, 2), asio::detached);
  settle(io);
  asio::post(executor, [&] { signal.notify(); });
  settle(io);
  // Neither wait cancels the other when it starts again.
  EXPECT_EQ(first, std::vector<int>{1});
  EXPECT_EQ(second, std::vector<int>{1});
}

TEST(WakeSignal, ANotifyWithNobodyWaitingIsLost) {
  asio::io_context io;
  auto executor = io.get_executor();
  WakeSignal signal(io);
  std::vector<int> log;
  asio::post(executor, [&] { signal.notify(); });
  settle(io);

  asio::co_spawn(executor, waiter(signal, log, 1), asio::detached);
  settle(io);
  EXPECT_TRUE(log.empty()) << "the earlier notify must not wake a later waiter";
  asio::post(executor, [&] { signal.notify(); });
  settle(io);
  EXPECT_EQ(log, std::vector<int>{1});
}

// Waits once on a signal that only its frame keeps alive, then ends, and the signal with it.
asio::awaitable<void> wait_once_and_end(std::shared_ptr<WakeSignal> signal, std::vector<int>& log, int mark) {
  co_await signal->async_wait(asio::use_awaitable);
  signal.reset();
  log.push_back(mark);
}

TEST(WakeSignal, AWaiterThatEndsTheSignalLetsTheOthersResume) {
  asio::io_context io;
  auto executor = io.get_executor();
  auto signal = std::make_shared<WakeSignal>(io);
  std::weak_ptr<WakeSignal> watch = signal;
  std::vector<int> log;
  asio::co_spawn(executor, wait_once_and_end(signal, log, 1), asio::detached);
  asio::co_spawn(executor, waiter(*signal, log, 1), asio::detached);
  settle(io);
  // From here on the first waiter's frame is the signal's one owner: resuming it ends the signal
  // inside notify(), and the second waiter is still resumed.
  asio::post(executor, [&, raw = signal.get()] {
    signal.reset();
    raw->notify();
  });
  settle(io);
  EXPECT_EQ(log, (std::vector<int>{1, 1}));
  EXPECT_TRUE(watch.expired());
}

// Parks on a signal that its own frame keeps alive, as a connection's coroutines keep their session.
asio::awaitable<void> park(std::shared_ptr<WakeSignal> signal) {
  co_await signal->async_wait(asio::use_awaitable);
}

TEST(WakeSignal, AParkedCoroutineGoesWithItsIoContext) {
  std::weak_ptr<WakeSignal> watch;
  {
    asio::io_context io;
    auto signal = std::make_shared<WakeSignal>(io);
    watch = signal;
    asio::co_spawn(io, park(std::move(signal)), asio::detached);
    settle(io);
    EXPECT_FALSE(watch.expired()) << "the frame holds the signal, the signal holds the frame";
  }
  EXPECT_TRUE(watch.expired()) << "the io_context's end destroys the parked coroutine";
}

}  // namespace
}  // namespace tolvex::server::press
