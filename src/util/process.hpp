// The one way the program starts child processes: posix_spawnp by name on PATH, the program's
// environment and working directory, descriptors >= 3 closed in the child, default SIGPIPE and an
// empty signal mask. No shell is involved.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "util/result.hpp"

namespace tolvex::process {

// Starts the program with inherited standard streams and does not wait. The child is reaped by
// its pid in the background, so no zombie stays. The error is the system's text
// ("No such file or directory (os error 2)"); a NUL byte in the program or an argument is refused.
Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args);

struct Captured {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = -1;  // -1 when a signal ended the child
};

// Runs the program with standard input on /dev/null, reads both pipes to their end together and
// waits for it, with no time limit.
Result<Captured> run_captured(const std::string& program, const std::vector<std::string>& args);

// Ignores SIGPIPE for the program itself (sockets and pipes report EPIPE instead).
void ignore_sigpipe();

// Raises the program's soft open-file limit to its hard limit: the common soft limit of 1,024 is
// soon reached by a LAN server's sockets. Silent: a limit that cannot be raised stays.
void raise_open_file_limit();

}  // namespace tolvex::process
