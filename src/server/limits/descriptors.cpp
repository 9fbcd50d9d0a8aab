// The line between the program's own descriptors and its connections'.
#include "server/limits/descriptors.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvex::server {

namespace {

// Descriptors kept for the program's own files below the line, beyond what is open at the start:
// the action log and the stores while they are written, children's pipes, the check of a web
// file's compressed copies (two at a time on each worker thread), the worker threads' event loops
// (opened with their first connection), the one connection the listener holds while it waits for
// room above the line, and what the window opens later.
constexpr std::uint64_t kReservedFiles = 256;
// Where the limit is small, the reserve is this part of it at most, and the connections keep this
// part at least.
constexpr std::uint64_t kReserveShare = 4;
constexpr std::uint64_t kConnectionShare = 4;
// Counted by trying each number when /proc cannot be read; a start-up cost only.
constexpr int kProbedDescriptors = 1 << 16;

}  // namespace

DescriptorLine descriptor_line(std::uint64_t open_files, std::uint64_t open_now) {
  const auto limit = std::min<std::uint64_t>(open_files, std::numeric_limits<int>::max());
  const std::uint64_t reserve = std::min(kReservedFiles, limit / kReserveShare);
  const std::uint64_t highest = limit - limit / kConnectionShare;
  const std::uint64_t line = std::min(open_now + reserve, highest);
  return {static_cast<int>(line), limit - line};
}

std::uint64_t open_descriptors() {
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    std::uint64_t count = 0;
    while (const dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    ::closedir(dir);
    return count > 0 ? count - 1 : 0;  // not the listing's own
  }
  std::uint64_t count = 0;
  for (int fd = 0; fd < kProbedDescriptors; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

int duplicate_above(int fd, int line) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, line);
}

}  // namespace tolvex::server
