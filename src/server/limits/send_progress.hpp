// What the kernel says of a connection's outgoing bytes, for the limits that a connection must
// keep up with: how many the peer's TCP has acknowledged (it took them), how many are still on
// their way (written and not yet acknowledged), and how many came from the peer. A connection that
// keeps taking what is sent to it is alive even while it cannot answer.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvex::server {

struct SendProgress {
  std::uint64_t acknowledged = 0;  // in all, since the connection began
  std::uint64_t on_its_way = 0;    // now
  std::uint64_t received = 0;      // in all, since the connection began
};

// None when `fd` is no TCP socket or the kernel does not tell.
std::optional<SendProgress> send_progress(int fd);

}  // namespace tolvex::server
