// The throttle of authentications on a clock the test sets: the delays of one address guessing as
// fast as it may, the line of parallel attempts, resets, other addresses, the line's cap and the
// forgetting of idle addresses.
#include "server/ws/auth_throttle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tolvex::server::ws {
namespace {

using namespace std::chrono_literals;
using Clock = AuthThrottle::Clock;

constexpr std::uint32_t kPeer = 0x0a000002;   // 10.0.0.2
constexpr std::uint32_t kOther = 0x0a000003;  // 10.0.0.3

// One attempt at a time, each checked as soon as the throttle lets it; returns when each was
// answered, counted from t0.
std::vector<std::chrono::seconds> guess_in_turn(AuthThrottle& throttle, Clock::time_point t0, int guesses,
                                                std::uint32_t peer = kPeer) {
  std::vector<std::chrono::seconds> answered;
  Clock::time_point now = t0;
  for (int i = 0; i < guesses; ++i) {
    auto attempt = throttle.enter(
        peer, [] {}, now);
    if (!attempt) {
      ADD_FAILURE() << "attempt " << i << " refused";
      break;
    }
    auto wait = throttle.wait_before_check(*attempt, now);
    if (!wait) {
      ADD_FAILURE() << "attempt " << i << " not first in line";
      break;
    }
    now += *wait;
    EXPECT_EQ(throttle.wait_before_check(*attempt, now), Clock::duration::zero());
    throttle.record(std::move(*attempt), false, now);
    answered.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - t0));
  }
  return answered;
}

TEST(WsAuthThrottle, AnAddressGuessingAsFastAsItMayIsAnsweredOncePerDelay) {
  AuthThrottle throttle;
  const auto t0 = Clock::now();
  auto answered = guess_in_turn(throttle, t0, 16);
  // Five free answers, then 1 s, 2 s, 4 s and 8 s from one answer to the next.
  EXPECT_EQ(answered, (std::vector<std::chrono::seconds>{0s, 0s, 0s, 0s, 0s, 1s, 3s, 7s, 15s, 23s, 31s, 39s,
                                                         47s, 55s, 63s, 71s}));
  // At most 10 answers a minute once throttled.
  for (std::size_t first = 5; first < answered.size(); ++first) {
    std::size_t in_minute = 0;
    for (std::size_t i = first; i < answered.size(); ++i) in_minute += answered[i] < answered[first] + 60s;
    EXPECT_LE(in_minute, 10u) << "from answer " << first;
  }
}

TEST(WsAuthThrottle, ParallelAttemptsWaitInLineForTheAddressTurn) {
  AuthThrottle throttle;
  const auto t0 = Clock::now();
  (void)guess_in_turn(throttle, t0, 5);

  std::vector<int> turns(3, 0);
  std::vector<std::optional<AuthThrottle::Attempt>> line;
  for (int i = 0; i < 3; ++i) {
    // The callback may use the throttle: no lock is held when it runs.
    line.push_back(throttle.enter(
        kPeer,
        [&, i] {
          ++turns[i];
          EXPECT_TRUE(throttle.wait_before_check(*line[i], t0).has_value());
        },
        t0));
    ASSERT_TRUE(line.back());
  }
  EXPECT_EQ(throttle.wait_before_check(*line[0], t0), Clock::duration(1s));
  EXPECT_EQ(throttle.wait_before_check(*line[1], t0), std::nullopt);
  EXPECT_EQ(throttle.wait_before_check(*line[2], t0), std::nullopt);
  EXPECT_EQ(throttle.counts().waiting, 3u);

  // The first one's client leaves: the next one has the same turn, not a fresh one.
  line[0].reset();
  EXPECT_EQ(turns, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(throttle.wait_before_check(*line[1], t0 + 400ms), Clock::duration(600ms));

  // Its wrong guess is answered at 1 s; the next waits 2 s more.
  throttle.record(std::move(*line[1]), false, t0 + 1s);
  EXPECT_EQ(turns, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(throttle.wait_before_check(*line[2], t0 + 1s), Clock::duration(2s));
  line.clear();
  EXPECT_EQ(throttle.counts().waiting, 0u);
}

TEST(WsAuthThrottle, ARightTokenWaitsLikeAWrongOneAndResetsTheAddress) {
  AuthThrottle throttle;
  const auto t0 = Clock::now();
  (void)guess_in_turn(throttle, t0, 7);  // throttled, answered at 1 s and 3 s: next delay 4 s
  auto right = throttle.enter(
      kPeer, [] {}, t0 + 3s);
  ASSERT_TRUE(right);
  EXPECT_EQ(throttle.wait_before_check(*right, t0 + 3s), Clock::duration(4s));
  throttle.record(std::move(*right), true, t0 + 7s);
  // Reset: five free failures again, then 1 s.
  EXPECT_EQ(guess_in_turn(throttle, t0 + 7s, 6), (std::vector<std::chrono::seconds>{0s, 0s, 0s, 0s, 0s, 1s}));
}

TEST(WsAuthThrottle, OtherAddressesAreNotSlowedAndTheLineIsCapped) {
  AuthThrottle throttle;
  const auto t0 = Clock::now();
  (void)guess_in_turn(throttle, t0, 5);
  std::vector<AuthThrottle::Attempt> waiting;
  for (std::size_t i = 0; i < AuthThrottle::kMaxWaiting; ++i) {
    auto attempt = throttle.enter(
        kPeer, [] {}, t0);
    ASSERT_TRUE(attempt) << i;
    waiting.push_back(std::move(*attempt));
  }
  EXPECT_EQ(waiting.size(), 8u);
  EXPECT_FALSE(throttle.enter(
      kPeer, [] {}, t0));  // the ninth is refused unchecked

  auto other = throttle.enter(
      kOther, [] {}, t0);
  ASSERT_TRUE(other);
  EXPECT_EQ(throttle.wait_before_check(*other, t0), Clock::duration::zero());
  throttle.record(std::move(*other), true, t0);

  waiting.pop_back();
  EXPECT_TRUE(throttle.enter(
      kPeer, [] {}, t0));  // a place came free
}

TEST(WsAuthThrottle, FailuresCountWithinTheWindowOnly) {
  AuthThrottle throttle;
  const auto t0 = Clock::now();
  // Five failures spread over more than a minute never throttle.
  for (int i = 0; i < 10; ++i) {
    auto answered = guess_in_turn(throttle, t0 + i * 16s, 1);
    EXPECT_EQ(answered, (std::vector<std::chrono::seconds>{0s})) << i;
  }
  // Five within a minute do; a minute of quiet after the last answer frees the address.
  AuthThrottle quick;
  EXPECT_EQ(guess_in_turn(quick, t0, 7), (std::vector<std::chrono::seconds>{0s, 0s, 0s, 0s, 0s, 1s, 3s}));
  EXPECT_EQ(guess_in_turn(quick, t0 + 63s, 1), (std::vector<std::chrono::seconds>{0s}));
}

TEST(WsAuthThrottle, IdleAddressesAreForgottenAndTheTableStaysBounded) {
  AuthThrottle::Timing timing;
  AuthThrottle throttle(timing);
  const auto t0 = Clock::now();
  for (std::uint32_t peer = 1; peer <= AuthThrottle::kMaxPeers + 100; ++peer)
    (void)guess_in_turn(throttle, t0, 1, peer);
  EXPECT_LE(throttle.counts().peers, AuthThrottle::kMaxPeers);

  // A window later every failure has expired: the next arrival sweeps them away.
  (void)guess_in_turn(throttle, t0 + timing.window + 1s, 1, kOther);
  EXPECT_EQ(throttle.counts().peers, 1u);
  // A success leaves nothing to remember.
  auto attempt = throttle.enter(
      kPeer, [] {}, t0 + timing.window + 2s);
  ASSERT_TRUE(attempt);
  throttle.record(std::move(*attempt), true, t0 + timing.window + 2s);
  EXPECT_EQ(throttle.counts().peers, 1u);
  EXPECT_EQ(throttle.counts().waiting, 0u);
}

}  // namespace
}  // namespace tolvex::server::ws
