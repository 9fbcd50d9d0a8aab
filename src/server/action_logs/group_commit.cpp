// The queue, the group in flight and the lead of a group commit.
#include "server/action_logs/group_commit.hpp"

#include <algorithm>
#include <condition_variable>
#include <utility>

namespace tolvex::server::action_logs {

namespace {

// The owner of a queued line on a thread that may simply wait.
class BlockingWaiter final : public GroupCommit::Waiter {
 public:
  void written() override {
    // Notified under the lock: the waiter cannot return (and go away) before this is done.
    std::lock_guard lock(mutex_);
    told_ = true;
    cv_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return told_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool told_ = false;
};

}  // namespace

GroupCommit::Lead::Lead(Lead&& other) noexcept : commit_(std::exchange(other.commit_, nullptr)) {}

GroupCommit::Lead& GroupCommit::Lead::operator=(Lead&& other) noexcept {
  if (this != &other) {
    while (write_next()) {
    }
    commit_ = std::exchange(other.commit_, nullptr);
  }
  return *this;
}

GroupCommit::Lead::~Lead() {
  while (write_next()) {
  }
}

bool GroupCommit::Lead::write_next() {
  if (commit_ == nullptr) return false;
  {
    std::lock_guard lock(commit_->mutex_);
    commit_->in_flight_lines_.swap(commit_->queued_lines_);
    commit_->in_flight_waiters_.swap(commit_->queued_waiters_);
  }
  if (commit_->write_groups(commit_->groups_in_place_)) {
    commit_ = nullptr;
    return false;
  }
  return true;
}

GroupCommit::GroupCommit(WriteGroup write, int groups_in_place)
    : write_(std::move(write)), groups_in_place_(groups_in_place) {}

GroupCommit::Submitted GroupCommit::submit(const std::function<std::string()>& make_line, Waiter& waiter) {
  std::unique_lock lock(mutex_);
  std::string line = make_line();
  if (appending_) {
    queued_lines_.push_back(std::move(line));
    queued_waiters_.push_back(&waiter);
    return {true, {}};
  }
  appending_ = true;
  in_flight_lines_.push_back(std::move(line));
  in_flight_waiters_.push_back(nullptr);
  lock.unlock();
  Submitted submitted;
  if (!write_groups(groups_in_place_)) submitted.lead = Lead(this);
  return submitted;
}

bool GroupCommit::write_groups(int more) {
  // The owners are told once the groups are written, outside the lock (telling one may wake its
  // thread, a system call), and once the appending may have ended, so that new lines are written or
  // queued meanwhile; a withdrawal waits for the round of telling that may hold its waiter.
  std::vector<Waiter*> telling;
  std::uint64_t round = 0;
  bool ended = false;
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    write_(in_flight_lines_);
    in_flight_lines_.clear();
    lock.lock();
    if (round == 0) {
      round = ++rounds_started_;
      telling_rounds_.push_back(round);
    }
    telling.insert(telling.end(), in_flight_waiters_.begin(), in_flight_waiters_.end());
    in_flight_waiters_.clear();
    ended = queued_lines_.empty();
    if (ended) appending_ = false;
    if (ended || more-- <= 0) break;
    in_flight_lines_.swap(queued_lines_);
    in_flight_waiters_.swap(queued_waiters_);
    lock.unlock();
  }
  lock.unlock();
  for (Waiter* waiter : telling)
    if (waiter != nullptr) waiter->written();
  lock.lock();
  std::erase(telling_rounds_, round);
  if (withdrawing_ > 0) told_.notify_all();
  return ended;
}

void GroupCommit::withdraw(Waiter& waiter) {
  std::unique_lock lock(mutex_);
  for (Waiter*& queued : queued_waiters_)
    if (queued == &waiter) queued = nullptr;
  for (Waiter*& queued : in_flight_waiters_)
    if (queued == &waiter) queued = nullptr;
  // Rounds of telling that started before may still hold it; later ones cannot.
  const std::uint64_t last = rounds_started_;
  ++withdrawing_;
  told_.wait(lock, [&] {
    return std::none_of(telling_rounds_.begin(), telling_rounds_.end(),
                        [last](std::uint64_t round) { return round <= last; });
  });
  --withdrawing_;
}

void GroupCommit::submit_and_wait(const std::function<std::string()>& make_line) {
  BlockingWaiter waiter;
  Submitted submitted = submit(make_line, waiter);
  if (submitted.queued) waiter.wait();
  // A lead that fell to this caller writes what queued as it goes.
}

}  // namespace tolvex::server::action_logs
