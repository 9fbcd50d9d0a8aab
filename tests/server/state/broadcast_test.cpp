/*
 * Exercises a channel that hands each text to the subscribers present when it is sent. A
 * subscriber pulls its texts with try_next() and may set a callback that send() runs. Reading
 * places are separate, so a slow reader loses its own oldest texts without holding up the sender
 * or a faster reader. The first tests run on one thread and give exact results; the last two race
 * senders against readers and against subscribers that go away, so they check order and counts
 * instead.
 */
#include "server/state/broadcast.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace tolvex::server {
namespace {

// Takes texts until try_next() has none; it never waits, so it returns only what is queued at the
// time of the call.
std::vector<std::string> drain(BroadcastSubscriber& subscriber) {
  std::vector<std::string> out;
  while (auto text = subscriber.try_next()) out.push_back(std::move(*text));
  return out;
}

// Both ends are included: numbered(173, 300) holds 128 texts.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("m" + std::to_string(i));
  return out;
}

TEST(BroadcastChannel, DropsTextsThatNobodyReceives) {
  auto channel = BroadcastChannel::create();
  EXPECT_FALSE(channel->send("lost"));
  auto subscriber = channel->subscribe();
  EXPECT_EQ(subscriber->try_next(), std::nullopt);
  EXPECT_TRUE(channel->send("kept"));
  EXPECT_EQ(drain(*subscriber), std::vector<std::string>{"kept"});

  // Destroying the subscriber is what unsubscribes it, so the next send reaches nobody and returns
  // false.
  subscriber.reset();
  EXPECT_EQ(channel->subscriber_count(), 0u);
  EXPECT_FALSE(channel->send("lost again"));
}

TEST(BroadcastChannel, ALaggingSubscriberGetsTheNewest128) {
  auto channel = BroadcastChannel::create();
  auto slow = channel->subscribe();
  auto fast = channel->subscribe();
  std::vector<std::string> fast_seen;
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(channel->send("m" + std::to_string(i)));
    auto got = drain(*fast);
    fast_seen.insert(fast_seen.end(), got.begin(), got.end());
  }
  EXPECT_EQ(fast_seen, numbered(1, 300));
  // Of 300 unread texts the newest 128 remain: 300 - 128 + 1 = 173 is the first one left.
  EXPECT_EQ(drain(*slow), numbered(173, 300));

  // Exactly full is not yet behind.
  for (int i = 301; i <= 428; ++i) channel->send("m" + std::to_string(i));
  EXPECT_EQ(drain(*slow), numbered(301, 428));

  // A subscriber starts at the moment it joins, so m428 and earlier never reach it.
  auto late = channel->subscribe();
  channel->send("m429");
  EXPECT_EQ(drain(*late), numbered(429, 429));
}

TEST(BroadcastChannel, NotifiesAfterEachSendOutsideItsLock) {
  auto channel = BroadcastChannel::create();
  auto subscriber = channel->subscribe();
  std::vector<std::string> received;
  subscriber->set_notify([&] {
    // Reading inside the callback proves that the channel's lock is not held.
    EXPECT_EQ(channel->subscriber_count(), 1u);
    while (auto text = subscriber->try_next()) received.push_back(*text);
  });
  // The callback runs inside send(), on this thread, so `received` can be checked without waiting.
  channel->send("a");
  channel->send("b");
  EXPECT_EQ(received, (std::vector<std::string>{"a", "b"}));

  int replaced_calls = 0;
  // A new callback takes the place of the old one, which would otherwise have read "c" as a third
  // text.
  subscriber->set_notify([&] { ++replaced_calls; });
  channel->send("c");
  EXPECT_EQ(replaced_calls, 1);
  EXPECT_EQ(received.size(), 2u);
}

TEST(BroadcastChannel, SendsFromManyThreadsKeepOneOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  auto channel = BroadcastChannel::create();
  // Never reads while the senders run: its callback must still count every send, though its
  // backlog overflows.
  auto idle = channel->subscribe();
  std::unique_ptr<BroadcastSubscriber> readers[2] = {channel->subscribe(), channel->subscribe()};
  std::vector<std::string> seen[2];
  std::atomic<bool> done{false};
  std::atomic<int> notified{0};
  idle->set_notify([&] { ++notified; });

  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&, r] {
      for (;;) {
        // The flag is read before the draining. Read afterwards, it could turn true after the last
        // empty try_next() and hide texts sent in between.
        bool finished = done.load();
        while (auto text = readers[r]->try_next()) seen[r].push_back(std::move(*text));
        if (finished) break;
        std::this_thread::yield();
      }
    });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) channel->send(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& s : senders) s.join();
  done = true;
  for (auto& t : threads) t.join();

  EXPECT_EQ(notified.load(), kThreads * kPerThread);
  // Of the 4 * 2000 = 8000 texts sent, only a full backlog is left.
  EXPECT_EQ(drain(*idle).size(), BroadcastChannel::kCapacity);

  // Each sender's texts arrive in its order, and both readers agree on the order of what they share.
  std::map<std::string, std::size_t> position;
  // Either reader may have lagged and lost texts, so those missing from the first reader's list
  // are skipped in the order check below.
  for (std::size_t i = 0; i < seen[0].size(); ++i) position[seen[0][i]] = i;
  for (int r = 0; r < 2; ++r) {
    std::vector<int> last(kThreads, -1);
    std::size_t last_position = 0;
    bool first = true;
    for (const std::string& text : seen[r]) {
      int t = std::stoi(text.substr(0, text.find(':')));
      int i = std::stoi(text.substr(text.find(':') + 1));
      EXPECT_GT(i, last[t]) << text;
      last[t] = i;
      auto it = position.find(text);
      if (it == position.end()) continue;
      if (!first) {
        EXPECT_GT(it->second, last_position) << text;
      }
      last_position = it->second;
      first = false;
    }
    // Overflow drops the oldest texts, so the very last one reaches both readers.
    EXPECT_EQ(seen[r].back(), seen[0].back());
  }
}

TEST(BroadcastChannel, NoCallbackRunsAfterTheSubscriberIsGone) {
  auto channel = BroadcastChannel::create();
  auto keeper = channel->subscribe();
  std::atomic<int> calls_after_death{0};
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) channel->send("x");
  });
  for (int round = 0; round < 200; ++round) {
    auto subscriber = channel->subscribe();
    auto flag = std::make_shared<std::atomic<bool>>(true);
    subscriber->set_notify([flag, &calls_after_death] {
      if (!flag->load()) ++calls_after_death;
    });
    std::this_thread::yield();
    // Once reset() returns, no callback may be running or start. One that did would find the flag
    // false and be counted; the callback shares ownership of the flag, so it can still read it.
    subscriber.reset();
    flag->store(false);
  }
  stop = true;
  sender.join();
  EXPECT_EQ(calls_after_death.load(), 0);
  EXPECT_EQ(channel->subscriber_count(), 1u);
}

}  // namespace
}  // namespace tolvex::server
