// The LAN server's descriptors, kept apart from the program's own. The kernel gives every new
// descriptor the lowest free number, so the program's own files (the action log, the stores,
// children's pipes, the window's) take the low numbers. A line drawn when the server starts (what
// is open then, plus a reserve) keeps them there: every accepted connection, and every file a
// connection sends, is moved to a number at or above the line, and the listener accepts only while
// one is free there. So connections can never take the descriptors the program's own files need,
// and the listener needs no count of what is open: the kernel tells it whether there is room.
#pragma once

#include <cstdint>

namespace tolvex::server {

struct DescriptorLine {
  int line = 0;                  // connections' descriptors are at or above it
  std::uint64_t above_line = 0;  // how many there are: the open-file limit less the line
};

// The line for a process that may open `open_files` files and has `open_now` open: above what is
// open, a reserve for the program's own files (kept for a quarter of the limit at most), and a
// quarter of the descriptors at least for the connections.
DescriptorLine descriptor_line(std::uint64_t open_files, std::uint64_t open_now);

// The descriptors this process has open now.
std::uint64_t open_descriptors();

// A duplicate of `fd` at the lowest free number at or above `line` (close-on-exec); -1 with errno
// (EMFILE) when none is free there. `fd` stays open.
int duplicate_above(int fd, int line);

}  // namespace tolvex::server
