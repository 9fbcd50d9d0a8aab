// The HTTP side's limits as the open-file limit gives them.
#include "server/limits/connection_limits.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace tolvex::server {
namespace {

TEST(ConnectionLimits, FollowTheOpenFileLimit) {
  struct Case {
    std::uint64_t open_files;
    std::size_t total, per_address;
  } cases[] = {
      {1024, 384, 48}, {4096, 1920, 64}, {20000, 4096, 64}, {UINT64_MAX, 4096, 64},
      {300, 22, 4},    {256, 16, 4},     {64, 16, 4},
  };
  for (const Case& c : cases) {
    FairPlaces::Limits limits = connection_limits(c.open_files);
    EXPECT_EQ(limits.total, c.total) << c.open_files;
    EXPECT_EQ(limits.per_peer, c.per_address) << c.open_files;
    EXPECT_TRUE(limits.renew_own);
  }
}

}  // namespace
}  // namespace tolvex::server
