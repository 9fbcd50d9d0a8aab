// The failure throttle of authentications, on a clock the test sets.
#include "server/ws/auth_throttle.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolvex::server::ws {
namespace {

using namespace std::chrono_literals;

TEST(WsAuthThrottle, DelaysAfterFiveFailuresAndForgetsOnSuccess) {
  AuthThrottle throttle;
  auto t0 = AuthThrottle::Clock::now();
  std::vector<long> delays;
  for (int i = 0; i < 10; ++i) delays.push_back(throttle.record_failure(1, t0 + i * 1s).count());
  EXPECT_EQ(delays, (std::vector<long>{0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 8000}));
  EXPECT_EQ(throttle.record_failure(2, t0 + 10s).count(), 0);  // another address
  throttle.record_success(1);
  EXPECT_EQ(throttle.record_failure(1, t0 + 11s).count(), 0);

  // Failures older than the window no longer count.
  AuthThrottle windowed;
  for (int i = 0; i < 5; ++i) (void)windowed.record_failure(7, t0);
  EXPECT_EQ(windowed.record_failure(7, t0 + 59s).count(), 1000);
  EXPECT_EQ(windowed.record_failure(7, t0 + 121s).count(), 0);
}

}  // namespace
}  // namespace tolvex::server::ws
