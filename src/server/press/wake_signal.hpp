// A signal between the coroutines and handlers of one executor (a connection's thread): one waits
// until another calls notify(). It is a steady_timer set to the end of time, so it never expires
// on its own: a notify cancels the waits on it (every one; the expiry stays). The waiter resumes
// through the executor's queue, never inside notify(), so a caller inside a Beast operation may
// notify too. A notify with nobody waiting is lost: waiters check their condition before they
// wait. A coroutine still parked here when its io_context goes away is destroyed with it, as any
// pending timer wait is.
#pragma once

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

namespace tolvex::server::press {

class WakeSignal {
 public:
  // On the io_context's own executor type: a smaller timer than one on any executor.
  explicit WakeSignal(boost::asio::io_context& context) : timer_(context, Timer::time_point::max()) {}
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Completes at the next notify(), with no error code to look at.
  template <typename Token>
  auto async_wait(Token&& token) {
    return timer_.async_wait(boost::asio::as_tuple(std::forward<Token>(token)));
  }

  void notify() { timer_.cancel(); }

 private:
  using Timer = boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                                  boost::asio::wait_traits<std::chrono::steady_clock>,
                                                  boost::asio::io_context::executor_type>;
  Timer timer_;
};

// The io_context behind an executor made from one.
inline boost::asio::io_context& io_context_of(const boost::asio::any_io_executor& executor) {
  return static_cast<boost::asio::io_context&>(boost::asio::query(executor, boost::asio::execution::context));
}

}  // namespace tolvex::server::press
