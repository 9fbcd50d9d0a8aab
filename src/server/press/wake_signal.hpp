// A signal between the coroutines and handlers of one executor (a connection's thread): one waits
// until another calls notify(). The waiter resumes in place (through dispatch, so inline when
// notify() already runs on that executor), so a message handed from the reader to the serving
// coroutine does not wait for another round of the event loop. A notify with nobody waiting is
// lost: waiters check their condition before they wait.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace tolvex::server::press {

class WakeSignal;

// A parked coroutine's completion handler, type-erased and move-only.
struct SignalWaiter {
  virtual ~SignalWaiter() = default;
  virtual void resume() = 0;
};

template <typename Handler>
struct SignalWaiterFor final : SignalWaiter {
  explicit SignalWaiterFor(Handler h) : handler(std::move(h)) {}
  void resume() override { std::move(handler)(); }
  Handler handler;
};

// Owns, per io_context, the list of signals, so that a coroutine still parked in one when the
// io_context goes away is destroyed with it (as a pending timer wait would be) instead of keeping
// its session alive forever.
class WakeSignalRegistry final : public boost::asio::execution_context::service {
 public:
  using key_type = WakeSignalRegistry;
  inline static boost::asio::execution_context::id id;

  explicit WakeSignalRegistry(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}

  void add(WakeSignal* signal);
  void remove(WakeSignal* signal);

 private:
  void shutdown() override;

  std::mutex mutex_;
  WakeSignal* first_ = nullptr;  // a list through the signals themselves: adding and removing cost O(1)
};

class WakeSignal {
 public:
  explicit WakeSignal(const boost::asio::any_io_executor& executor)
      : executor_(executor),
        registry_(&boost::asio::use_service<WakeSignalRegistry>(
            boost::asio::query(executor, boost::asio::execution::context))) {
    registry_->add(this);
  }
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal() { registry_->remove(this); }

  // Completes at the next notify() (one waiter at a time).
  template <typename Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          waiter_ = std::make_unique<SignalWaiterFor<decltype(handler)>>(std::move(handler));
        },
        token);
  }

  void notify() {
    if (!waiter_) return;
    // Taken out first: the resumed coroutine may wait here again before dispatch returns.
    std::unique_ptr<SignalWaiter> waiter = std::move(waiter_);
    boost::asio::dispatch(executor_, [waiter = std::move(waiter)] { waiter->resume(); });
  }

  // Resumes the waiter later, through the executor's queue: for callers inside a Beast operation,
  // where the waiter must not start its own operation on the stream re-entrantly.
  void notify_later() {
    if (!waiter_) return;
    std::unique_ptr<SignalWaiter> waiter = std::move(waiter_);
    boost::asio::post(executor_, [waiter = std::move(waiter)] { waiter->resume(); });
  }

 private:
  friend class WakeSignalRegistry;
  // Only for the registry's shutdown, when no thread runs the io_context any more.
  std::unique_ptr<SignalWaiter> release() { return std::move(waiter_); }

  boost::asio::any_io_executor executor_;
  WakeSignalRegistry* registry_;
  std::unique_ptr<SignalWaiter> waiter_;
  WakeSignal* previous_ = nullptr;  // the registry's list
  WakeSignal* next_ = nullptr;
};

}  // namespace tolvex::server::press
