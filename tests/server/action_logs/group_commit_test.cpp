// The group commit: a lone line written at once, lines that come during a write going together in
// the next one, the lead and its duty, withdrawn owners, each owner told its own group's outcome,
// and many callers that simply wait.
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
// that a write is in progress while it submits more; groups holding a line it is told to refuse
// fail with that line's text.
class Writer {
 public:
  GroupCommit::WriteGroup function() {
    return [this](std::span<const std::string> lines) { return write(lines); };
  }
  void refuse(std::string line) {
    std::lock_guard lock(mutex_);
    refused_.push_back(std::move(line));
  }

  // The next write that begins is held (once more for each call).
  void hold_next() {
    std::lock_guard lock(mutex_);
    ++to_hold_;
  }
  // Waits until a held write has begun that is not released yet.
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > released_; });
  }
  // Lets the held writes go on.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = held_;
    cv_.notify_all();
  }

  std::vector<Group> groups() {
    std::lock_guard lock(mutex_);
    return groups_;
  }

 private:
  Status write(std::span<const std::string> lines) {
    std::unique_lock lock(mutex_);
    groups_.emplace_back(lines.begin(), lines.end());
    if (to_hold_ > 0) {
      --to_hold_;
      const int mine = ++held_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_ >= mine; });
    }
    for (const std::string& line : lines)
      if (std::find(refused_.begin(), refused_.end(), line) != refused_.end()) return fail("refused " + line);
    return {};
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  int to_hold_ = 0;
  int held_ = 0;      // holds begun
  int released_ = 0;  // holds let go
  std::vector<Group> groups_;
  std::vector<std::string> refused_;
};

// Notes how often it was told and how many groups were written by then.
class NotingWaiter final : public GroupCommit::Waiter {
 public:
  explicit NotingWaiter(Writer& writer) : writer_(writer) {}
  void written(const Status& outcome) override {
    groups_when_told = writer_.groups().size();
    failure = outcome ? "" : outcome.error();
    told.fetch_add(1);
  }
  std::atomic<int> told{0};
  std::size_t groups_when_told = 0;
  std::string failure;  // of the last telling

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

TEST(GroupCommit, EachOwnerIsToldItsOwnGroupsOutcome) {
  Writer writer;
  GroupCommit commit(writer.function(), 2);  // in place: the group in flight and two more
  NotingWaiter first_waiter(writer), b(writer), c(writer), d(writer);
  GroupCommit::Lead lead;
  writer.refuse("b");
  // "a" is written while "b" and "c" queue; "d" queues while their group is written.
  writer.hold_next();
  GroupCommit::Submitted first_submitted;
  std::thread first([&] {
    first_submitted = commit.submit(line("a"), first_waiter);
    lead = std::move(first_submitted.lead);
  });
  const bool held = writer.wait_until_held();
  if (!held) {
    writer.release();
    first.join();
  }
  ASSERT_TRUE(held);
  EXPECT_TRUE(commit.submit(line("b"), b).queued);
  EXPECT_TRUE(commit.submit(line("c"), c).queued);
  writer.hold_next();
  writer.release();
  const bool held_again = writer.wait_until_held();
  EXPECT_TRUE(commit.submit(line("d"), d).queued);
  writer.release();
  first.join();
  ASSERT_TRUE(held_again);

  EXPECT_EQ(writer.groups(), (std::vector<Group>{{"a"}, {"b", "c"}, {"d"}}));
  EXPECT_TRUE(first_submitted.outcome) << "the writer of its own line learns its outcome at once";
  for (NotingWaiter* refused : {&b, &c}) {
    EXPECT_EQ(refused->told.load(), 1);
    EXPECT_EQ(refused->failure, "refused b") << "a line shares its group's fate";
  }
  EXPECT_EQ(d.told.load(), 1);
  EXPECT_EQ(d.failure, "") << "the next group was written";

  writer.refuse("e");
  Status refused = commit.submit_and_wait(line("e"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused e");
  EXPECT_TRUE(commit.submit_and_wait(line("f")));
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
    return Status{};
  });
  int next_number = 0;  // counted under the commit's lock, as the action log counts its ids
  std::atomic<int> late{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        int mine = -1;
        Status done = commit.submit_and_wait([&] {
          mine = next_number++;
          made.fetch_add(1);
          return std::to_string(mine);
        });
        if (!done) late.fetch_add(1);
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
