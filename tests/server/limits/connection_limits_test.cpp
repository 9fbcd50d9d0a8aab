// The line between the program's own descriptors and its connections', and the HTTP side's limits
// as the connections' descriptors give them.
#include "server/limits/connection_limits.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "server/limits/descriptors.hpp"

namespace tolvex::server {
namespace {

TEST(DescriptorLine, AReserveAboveWhatIsOpenAndAQuarterAtLeastForConnections) {
  struct Case {
    std::uint64_t open_files, open_now;
    int line;
    std::uint64_t above;
  } cases[] = {
      {1024, 12, 268, 756},
      {1024, 40, 296, 728},
      {20000, 12, 268, 19732},
      {524288, 300, 556, 523732},
      {256, 12, 76, 180},
      {128, 12, 44, 84},
      {64, 12, 28, 36},
      {1024, 900, 768, 256},  // most of it open already: a quarter stays for connections
      {UINT64_MAX, 12, 268, 2147483379},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.open_files) + " files, " + std::to_string(c.open_now) + " open");
    DescriptorLine line = descriptor_line(c.open_files, c.open_now);
    EXPECT_EQ(line.line, c.line);
    EXPECT_EQ(line.above_line, c.above);
  }
}

TEST(DescriptorLine, ADuplicateTakesTheLowestFreeNumberAtOrAboveTheLine) {
  const std::uint64_t before = open_descriptors();
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(open_descriptors(), before + 1);
  const int line = fd + 50;
  int above = duplicate_above(fd, line);
  EXPECT_GE(above, line);
  EXPECT_NE(::fcntl(above, F_GETFD) & FD_CLOEXEC, 0);
  // The lowest free number at or above the line.
  int next = duplicate_above(fd, line);
  EXPECT_EQ(next, above + 1);
  ::close(next);
  ::close(above);
  EXPECT_EQ(open_descriptors(), before + 1);
  ::close(fd);
}

TEST(ConnectionLimits, FollowTheConnectionsDescriptors) {
  struct Case {
    std::uint64_t descriptors;
    std::size_t total, per_address;
  } cases[] = {
      {756, 189, 23}, {4096, 1024, 64}, {19732, 4096, 64}, {UINT64_MAX, 4096, 64},
      {180, 45, 6},   {64, 16, 6},      {0, 16, 6},
  };
  for (const Case& c : cases) {
    FairPlaces::Limits limits = connection_limits(c.descriptors);
    EXPECT_EQ(limits.total, c.total) << c.descriptors;
    EXPECT_EQ(limits.per_peer, c.per_address) << c.descriptors;
    EXPECT_TRUE(limits.renew_own);
  }
}

}  // namespace
}  // namespace tolvex::server
