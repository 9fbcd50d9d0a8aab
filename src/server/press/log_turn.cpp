// The awaitable side of the action log's group commit.
#include "server/press/log_turn.hpp"

#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/press/wake_signal.hpp"

namespace tolvex::server::press {

namespace {

namespace asio = boost::asio;
using action_logs::ActionLog;

// The owner of one queued entry, living in the press's coroutine frame. The log tells it from
// another thread; the news is posted to the press's executor and only handled there, so the turn's
// state is touched by one thread. A posted notice runs before the frame can end (the frame waits
// for it), or never (the executor's io_context goes away with the parked frame and drops it), so it
// may carry a plain pointer.
class LogTurn final : public ActionLog::Waiter {
 public:
  LogTurn(ActionLog& log, asio::any_io_executor executor) : log_(log), executor_(std::move(executor)) {}
  LogTurn(const LogTurn&) = delete;
  LogTurn& operator=(const LogTurn&) = delete;
  ~LogTurn() {
    if (queued_ && !told_) log_.withdraw(*this);
  }

  bool record(action_logs::ActionLogEntry entry) {
    if (log_.record(std::move(entry), *this)) return true;
    queued_ = true;
    signal_.emplace(executor_);  // before any notice can run: they are posted to this thread
    return false;
  }

  asio::awaitable<void> wait() {
    while (!told_) co_await signal_->async_wait(asio::use_awaitable);
  }

  void written() override {
    asio::post(executor_, [this] { told(false); });
  }
  void lead() override {
    asio::post(executor_, [this] { told(true); });
  }

 private:
  void told(bool lead) {
    if (lead) log_.write_queued();
    told_ = true;
    signal_->notify();
  }

  ActionLog& log_;
  asio::any_io_executor executor_;
  std::optional<WakeSignal> signal_;  // made only when the entry queues
  bool queued_ = false;
  bool told_ = false;
};

}  // namespace

asio::awaitable<void> record_entry(ActionLog& log, action_logs::ActionLogEntry entry) {
  LogTurn turn(log, co_await asio::this_coro::executor);
  const bool written = turn.record(std::move(entry));
  if (written) co_return;
  co_await turn.wait();
}

}  // namespace tolvex::server::press
