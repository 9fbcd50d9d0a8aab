// Network namespaces of a test's own (unshare --net with ip): a fake LAN interface with a default
// route, or loopback alone; and whether this machine lets a test make them.
#pragma once

#include <string>

#include "support/child.hpp"

namespace tolvex::testing {

inline constexpr const char* kUnshare = "/usr/bin/unshare";
inline constexpr const char* kWithDefaultRoute =
    "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up && "
    // Kernels without the dummy driver still have bridges: an interface with nothing behind it.
    "{ ip link add tv0 type dummy 2>/dev/null || ip link add tv0 type bridge; } && "
    "ip addr add 198.51.100.7/24 dev tv0 && ip link set tv0 up && ip route add default via 198.51.100.1 dev "
    "tv0";
inline constexpr const char* kLoopbackOnly = "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up";

// Why the namespace cannot be made here, or empty when it can.
inline std::string namespace_refused(const std::string& script) {
  Child probe(kUnshare, {"--net", "sh", "-c", script + " && echo ready >&2"});
  int status = probe.wait_exit();
  probe.wait_for_output("ready", std::chrono::seconds(1));
  if (status == 0 && probe.output().find("ready") != std::string::npos) return {};
  return "network namespaces are refused here (unshare --net with ip, status " + std::to_string(status) +
         "): " + probe.output();
}

}  // namespace tolvex::testing
