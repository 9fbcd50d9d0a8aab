// The awaitable side of the action log's group commit.
#include "server/press/log_turn.hpp"

#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/press/wake_signal.hpp"

namespace tolvex::server::press {

namespace {

namespace asio = boost::asio;
using action_logs::ActionLog;

// The owner of one queued entry, living in the press's coroutine frame. The log tells it from the
// writing thread; the news is posted to the press's executor and only handled there. A posted
// notice runs before the frame can end (the frame waits for it), or never (the executor's
// io_context goes away with the parked frame and drops it), so it may carry a plain pointer.
class LogTurn final : public ActionLog::Waiter {
 public:
  LogTurn(ActionLog& log, asio::any_io_executor executor) : log_(log), executor_(std::move(executor)) {}
  LogTurn(const LogTurn&) = delete;
  LogTurn& operator=(const LogTurn&) = delete;
  ~LogTurn() {
    if (signal_ && !told_) log_.withdraw(*this);
  }

  // Only a queued entry needs the signal. Made after the entry was offered, which is early enough:
  // the notice is posted to this thread, and runs only once the press has parked.
  void expect() { signal_.emplace(io_context_of(executor_)); }

  asio::awaitable<void> wait() {
    while (!told_) co_await signal_->async_wait(asio::use_awaitable);
  }

  void written() override {
    asio::post(executor_, [this] {
      told_ = true;
      signal_->notify();
    });
  }

 private:
  ActionLog& log_;
  asio::any_io_executor executor_;
  std::optional<WakeSignal> signal_;
  bool told_ = false;
};

// Writes the groups that queue while this thread holds the lead, a few at each turn of its event
// loop, so that the replies of its own connections go out in between and no other thread has to
// wake up to take the lead over.
void keep_writing(const asio::any_io_executor& executor, ActionLog::Lead lead) {
  asio::post(executor, [executor, lead = std::move(lead)]() mutable {
    if (lead.write_next()) keep_writing(executor, std::move(lead));
  });
}

}  // namespace

asio::awaitable<void> record_entry(ActionLog& log, action_logs::ActionLogEntry entry) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  LogTurn turn(log, executor);
  ActionLog::Recorded recorded = log.record(entry, turn);
  if (recorded.lead) keep_writing(executor, std::move(recorded.lead));
  if (!recorded.queued) co_return;
  turn.expect();
  co_await turn.wait();
}

}  // namespace tolvex::server::press
