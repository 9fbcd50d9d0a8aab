// The group commit: a lone line written at once, lines that come during a write going together in
// the next one, the lead and its duty, withdrawn owners, and many callers that simply wait.
#include "server/action_logs/group_commit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::server::action_logs {
namespace {

using Group = std::vector<std::string>;

// A writer that notes each group and can hold the next write until it is let go, so a test knows
// that a write is in progress while it submits more.
class Writer {
 public:
  GroupCommit::WriteGroup function() {
    return [this](std::span<const std::string> lines) { write(lines); };
  }

  void hold_next() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Waits until a held write has begun.
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    cv_.notify_all();
  }

  std::vector<Group> groups() {
    std::lock_guard lock(mutex_);
    return groups_;
  }

 private:
  void write(std::span<const std::string> lines) {
    std::unique_lock lock(mutex_);
    groups_.emplace_back(lines.begin(), lines.end());
    if (!hold_) return;
    holding_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_; });
    holding_ = false;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool holding_ = false;
  std::vector<Group> groups_;
};

// Notes how often it was told and how many groups were written by then.
class NotingWaiter final : public GroupCommit::Waiter {
 public:
  explicit NotingWaiter(Writer& writer) : writer_(writer) {}
  void written() override {
    groups_when_told = writer_.groups().size();
    told.fetch_add(1);
  }
  std::atomic<int> told{0};
  std::size_t groups_when_told = 0;

 private:
  Writer& writer_;
};

auto line(std::string text) {
  return [text = std::move(text)] { return text; };
}

// Submits "a" on a thread of its own and returns once its write is held in progress.
std::thread write_held(GroupCommit& commit, Writer& writer, NotingWaiter& waiter, GroupCommit::Lead& lead) {
  writer.hold_next();
  std::thread first([&] {
    GroupCommit::Submitted submitted = commit.submit(line("a"), waiter);
    EXPECT_FALSE(submitted.queued);
    lead = std::move(submitted.lead);
  });
  EXPECT_TRUE(writer.wait_until_held());
  return first;
}

TEST(GroupCommit, ALoneLineIsWrittenAtOnceAndLeavesNoLead) {
  Writer writer;
  GroupCommit commit(writer.function());
  NotingWaiter waiter(writer);
  GroupCommit::Submitted submitted = commit.submit(line("a"), waiter);
  EXPECT_FALSE(submitted.queued);
  EXPECT_FALSE(submitted.lead);
  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}}));
  EXPECT_EQ(waiter.told.load(), 0) << "the writer of its own line is not told";

  commit.submit(line("b"), waiter);
  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}, {"b"}}));
}

TEST(GroupCommit, LinesThatComeDuringAWriteGoTogetherInTheNext) {
  Writer writer;
  GroupCommit commit(writer.function());
  NotingWaiter first_waiter(writer), b(writer), c(writer);
  GroupCommit::Lead lead;
  std::thread first = write_held(commit, writer, first_waiter, lead);

  EXPECT_TRUE(commit.submit(line("b"), b).queued);
  EXPECT_TRUE(commit.submit(line("c"), c).queued);
  EXPECT_EQ(writer.groups().size(), 1u) << "queued lines wait for the write in progress";
  writer.release();
  first.join();

  // The first caller wrote the queued group in place, told its owners after it, and let go.
  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}, {"b", "c"}}));
  EXPECT_FALSE(lead);
  for (NotingWaiter* w : {&b, &c}) {
    EXPECT_EQ(w->told.load(), 1);
    EXPECT_EQ(w->groups_when_told, 2u);
  }
  EXPECT_EQ(first_waiter.told.load(), 0);
  EXPECT_FALSE(commit.submit(line("d"), b).queued) << "the log is free again";
}

TEST(GroupCommit, TheLeadWritesWhatQueuedUntilNothingIsLeft) {
  Writer writer;
  GroupCommit commit(writer.function(), 0);  // nothing written in place: the lead does it all
  NotingWaiter first_waiter(writer), b(writer), c(writer);
  GroupCommit::Lead lead;
  std::thread first = write_held(commit, writer, first_waiter, lead);
  EXPECT_TRUE(commit.submit(line("b"), b).queued);
  writer.release();
  first.join();
  ASSERT_TRUE(lead) << "a line queued during the write: its writer holds the lead";

  // While the lead is held, lines queue.
  EXPECT_TRUE(commit.submit(line("c"), c).queued);
  EXPECT_EQ(b.told.load(), 0);
  // A line that queues while the lead writes keeps it held.
  writer.hold_next();
  NotingWaiter d(writer);
  bool still_held = false;
  std::thread leading([&] { still_held = lead.write_next(); });
  const bool held = writer.wait_until_held();
  if (!held) {
    writer.release();
    leading.join();
  }
  ASSERT_TRUE(held);
  EXPECT_TRUE(commit.submit(line("d"), d).queued);
  writer.release();
  leading.join();
  EXPECT_TRUE(still_held);
  EXPECT_EQ(b.told.load(), 1);
  EXPECT_EQ(c.told.load(), 1);
  EXPECT_EQ(d.told.load(), 0);

  EXPECT_FALSE(lead.write_next()) << "nothing was left after this group";
  EXPECT_FALSE(lead);
  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}, {"b", "c"}, {"d"}}));
  EXPECT_EQ(d.told.load(), 1);
  EXPECT_FALSE(commit.submit(line("e"), b).queued);
}

TEST(GroupCommit, ALeadThatIsDroppedWritesTheQueueAsItGoes) {
  Writer writer;
  GroupCommit commit(writer.function(), 0);
  NotingWaiter first_waiter(writer), b(writer);
  {
    GroupCommit::Lead lead;
    std::thread first = write_held(commit, writer, first_waiter, lead);
    EXPECT_TRUE(commit.submit(line("b"), b).queued);
    writer.release();
    first.join();
    ASSERT_TRUE(lead);
  }
  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}, {"b"}}));
  EXPECT_EQ(b.told.load(), 1);
  EXPECT_FALSE(commit.submit(line("c"), b).queued);
}

TEST(GroupCommit, AWithdrawnOwnerIsNotToldButItsLineIsWritten) {
  Writer writer;
  GroupCommit commit(writer.function());
  NotingWaiter first_waiter(writer), gone(writer), staying(writer);
  GroupCommit::Lead lead;
  std::thread first = write_held(commit, writer, first_waiter, lead);
  EXPECT_TRUE(commit.submit(line("b"), gone).queued);
  EXPECT_TRUE(commit.submit(line("c"), staying).queued);
  commit.withdraw(gone);
  writer.release();
  first.join();
  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}, {"b", "c"}}));
  EXPECT_EQ(gone.told.load(), 0);
  EXPECT_EQ(staying.told.load(), 1);
}

TEST(GroupCommit, CallersThatWaitFindTheirLineWrittenExactlyOnceInTheOrderOfTheirNumbers) {
  constexpr int kThreads = 16;
  constexpr int kEach = 200;
  std::mutex mutex;
  std::vector<int> written;
  std::vector<std::size_t> group_sizes;
  std::atomic<int> made{0};
  GroupCommit commit([&](std::span<const std::string> lines) {
    // The first write is held until every other thread has made its first line, so those lines
    // queue behind it and must go together in the next group.
    bool first = false;
    {
      std::lock_guard lock(mutex);
      first = group_sizes.empty();
    }
    if (first) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (made.load() < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    group_sizes.push_back(lines.size());
    for (const std::string& l : lines) written.push_back(std::stoi(l));
  });
  int next_number = 0;  // counted under the commit's lock, as the action log counts its ids
  std::atomic<int> late{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        int mine = -1;
        commit.submit_and_wait([&] {
          mine = next_number++;
          made.fetch_add(1);
          return std::to_string(mine);
        });
        std::lock_guard lock(mutex);
        if (std::find(written.begin(), written.end(), mine) == written.end()) late.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(late.load(), 0) << "a caller returned before its line was written";
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kEach));
  for (std::size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], static_cast<int>(i));
  ASSERT_GE(group_sizes.size(), 2u);
  EXPECT_EQ(group_sizes[0], 1u);
  EXPECT_EQ(group_sizes[1], static_cast<std::size_t>(kThreads - 1))
      << "the lines that queued went one by one";
}

}  // namespace
}  // namespace tolvex::server::action_logs
