// Group commit of lines to one writer: while a group is being written, the lines of other callers
// queue, and the next write takes all of them at once. Nobody waits for a lock while another writes:
// a caller whose line queued is told later, from the writing thread, that its line is in; the caller
// that found no write in progress writes its own line at once and then holds the lead, the duty to
// write what queued meanwhile, on its own thread and at its own pace. So a lone line costs one write
// and no hand-off, and under load the groups follow each other on one thread without waiting for
// another thread to wake up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tolvex::server::action_logs {

class GroupCommit {
 public:
  // The owner of a queued line.
  class Waiter {
   public:
    virtual ~Waiter() = default;

    // Its line's group has been written (successfully or not). Called once, from the writing
    // thread, unless the owner withdrew first; it must only hand the news to its own thread.
    virtual void written() = 0;
  };

  // The duty to write what queued while the holder wrote. Move-only; one exists at a time.
  class Lead {
   public:
    Lead() = default;
    Lead(Lead&& other) noexcept;
    Lead& operator=(Lead&& other) noexcept;
    Lead(const Lead&) = delete;
    Lead& operator=(const Lead&) = delete;
    // A lead never taken up is done here: whatever is queued is written before it goes.
    ~Lead();

    explicit operator bool() const { return commit_ != nullptr; }
    // Writes every queued line as one group, and the groups that queue meanwhile as far as the
    // commit writes in place, then tells their owners. True while lines are still queued, so the
    // lead is still held; false once it is given up (nothing was left).
    bool write_next();

   private:
    friend class GroupCommit;
    explicit Lead(GroupCommit* commit) : commit_(commit) {}
    GroupCommit* commit_ = nullptr;
  };

  struct Submitted {
    bool queued = false;  // the waiter will be told; otherwise the line has been written
    Lead lead;            // held when lines queued while this one was written
  };

  // Writes one group of lines; the writer's own failures are its business.
  using WriteGroup = std::function<void(std::span<const std::string> lines)>;

  // A caller that wrote its own line while others queued writes up to `groups_in_place` more groups
  // at once before it leaves the rest to its lead (and a lead writes as many at each call): enough
  // that under load the log rarely waits for the holder's thread to come round, few enough that the
  // holder's own work is not held up long.
  static constexpr int kGroupsInPlace = 64;

  explicit GroupCommit(WriteGroup write, int groups_in_place = kGroupsInPlace);
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Makes the line under the queue's lock (so lines are made in the order they are written), then
  // writes it at once when no group is being written or led, or else queues it for `waiter`.
  Submitted submit(const std::function<std::string()>& make_line, Waiter& waiter);
  // The waiter goes away before it was told: it is never called once this returns (a telling in
  // progress is waited for). Its line stays queued.
  void withdraw(Waiter& waiter);
  // submit() for callers that may simply block: returns once the line is written, after writing
  // whatever queued meanwhile when the lead fell to this caller.
  void submit_and_wait(const std::function<std::string()>& make_line);

 private:
  // Writes the group in flight and, while lines keep queuing, up to `more` groups after it, then
  // tells their owners; true when nothing was left (the appending ended before they were told),
  // false when the lead is still held.
  bool write_groups(int more);

  WriteGroup write_;
  const int groups_in_place_;
  std::mutex mutex_;
  // Lines and their owners (null for the writer's own line and once withdrawn), side by side. The
  // lines in flight are touched only by the lead's holder, so they are written without the lock.
  std::vector<std::string> queued_lines_;
  std::vector<Waiter*> queued_waiters_;
  std::vector<std::string> in_flight_lines_;
  std::vector<Waiter*> in_flight_waiters_;
  bool appending_ = false;  // a group is being written, or its lead is held
  // The rounds of telling owners, outside the lock, that are in progress; withdrawals wait for them.
  std::uint64_t rounds_started_ = 0;
  std::vector<std::uint64_t> telling_rounds_;
  int withdrawing_ = 0;
  std::condition_variable told_;
};

}  // namespace tolvex::server::action_logs
