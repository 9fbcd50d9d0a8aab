// A signal between the coroutines and handlers of one executor (a connection's thread): one waits
// until another calls notify(). notify() resumes the waiters in place (through dispatch, so inline
// on that executor's thread, where every caller runs), so a message handed from the reader to the
// serving coroutine, or a written reply handed back to its sender, costs no further turn of the
// event loop. A notify with nobody waiting is lost: waiters check their condition before they wait.
//
// The parked waiters belong to one wait on an Asio timer set to the end of time, started with the
// signal: a coroutine still parked here when its io_context goes away is destroyed with that wait,
// as with any pending operation, even though its own frame keeps the signal alive.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

namespace tolvex::server::press {

class WakeSignal {
 public:
  explicit WakeSignal(boost::asio::io_context& context) : anchor_(context, Timer::time_point::max()) {
    anchor_.async_wait(Parked(this));
  }
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  // The anchor's destructor then ends its wait, and with it the list.
  ~WakeSignal() {
    if (parked_) parked_->signal = nullptr;
  }

  // Completes at the next notify().
  template <typename Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          // Gone only while the io_context shuts down: the waiter is dropped with it.
          if (parked_) parked_->append(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler)));
        },
        token);
  }

  // Resumes every waiter parked now, oldest first; one that waits again waits for a later notify.
  // A resumed waiter may end the signal's owner, so nothing of this object is read after the first.
  void notify() {
    if (!parked_ || !parked_->first) return;
    std::unique_ptr<Waiter> waiter = std::move(parked_->first);
    parked_->last = nullptr;
    const Executor executor = anchor_.get_executor();
    while (waiter) {
      std::unique_ptr<Waiter> next = std::move(waiter->next);
      boost::asio::dispatch(executor, [waiter = std::move(waiter)] { waiter->resume(); });
      waiter = std::move(next);
    }
  }

 private:
  using Executor = boost::asio::io_context::executor_type;
  using Timer =
      boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                        boost::asio::wait_traits<std::chrono::steady_clock>, Executor>;

  // A parked coroutine's completion handler, type-erased and move-only, in a list of the waiters.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
    std::unique_ptr<Waiter> next;
  };

  template <typename Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void resume() override { std::move(handler)(); }
    Handler handler;
  };

  // The parked waiters, held by the anchor's wait as its handler: wherever Asio moves the handler,
  // the signal follows it, and either one that ends first lets go of the other.
  struct Parked {
    explicit Parked(WakeSignal* owner) : signal(owner) { signal->parked_ = this; }
    Parked(Parked&& other) noexcept
        : signal(std::exchange(other.signal, nullptr)),
          first(std::move(other.first)),
          last(std::exchange(other.last, nullptr)) {
      if (signal) signal->parked_ = this;
    }
    Parked& operator=(Parked&&) = delete;
    ~Parked() {
      if (signal) signal->parked_ = nullptr;
    }

    // The wait ends only when the signal goes.
    void operator()(const boost::system::error_code&) const {}

    void append(std::unique_ptr<Waiter> waiter) {
      Waiter* added = waiter.get();
      if (last) {
        last->next = std::move(waiter);
      } else {
        first = std::move(waiter);
      }
      last = added;
    }

    WakeSignal* signal;
    std::unique_ptr<Waiter> first;
    Waiter* last = nullptr;
  };

  Parked* parked_ = nullptr;  // in the anchor's wait; none once the io_context let go of it
  Timer anchor_;
};

// The io_context behind an executor made from one.
inline boost::asio::io_context& io_context_of(const boost::asio::any_io_executor& executor) {
  return static_cast<boost::asio::io_context&>(boost::asio::query(executor, boost::asio::execution::context));
}

}  // namespace tolvex::server::press
