// Network namespaces of a test's own (unshare --net with ip): a fake LAN interface with a default
// route, or loopback alone; and whether this machine lets a test make them. And the address of this
// machine's route out, as ip reports it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/child.hpp"

namespace tolvex::testing {

inline constexpr const char* kUnshare = "/usr/bin/unshare";
inline constexpr const char* kIp = "/bin/ip";
inline constexpr const char* kWithDefaultRoute =
    "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up && "
    // Kernels without the dummy driver still have bridges: an interface with nothing behind it.
    "{ ip link add tv0 type dummy 2>/dev/null || ip link add tv0 type bridge; } && "
    "ip addr add 198.51.100.7/24 dev tv0 && ip link set tv0 up && ip route add default via 198.51.100.1 dev "
    "tv0";
inline constexpr const char* kLoopbackOnly = "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up";

// Why the namespace cannot be made here, or empty when it can. Only the machine's refusal is a
// reason: a missing tool fails the test, as scripts/bootstrap installs them.
inline std::string namespace_refused(const std::string& script) {
  for (const char* tool : {kUnshare, kIp})
    EXPECT_EQ(::access(tool, X_OK), 0) << tool << " is missing: scripts/bootstrap installs it";
  Child probe(kUnshare, {"--net", "sh", "-c", script + " && echo ready >&2"});
  int status = probe.wait_exit();
  probe.wait_for_output("ready", std::chrono::seconds(1));
  if (status == 0 && probe.output().find("ready") != std::string::npos) return {};
  return "network namespaces are refused here (unshare --net with ip, status " + std::to_string(status) +
         "): " + probe.output();
}

// The local address of this machine's route to 203.0.113.1 (TEST-NET-3: routed like any internet
// address, owned by nobody) as `ip route get` reports it; none without a route, or with loopback's.
inline std::optional<std::string> route_out_address() {
  Child ip(kIp, {"-4", "-o", "route", "get", "203.0.113.1"});
  const int status = ip.wait_exit();
  std::string line = ip.read_line().value_or("");
  if (status != 0) {
    // No route: the kernel's answer, not a fault of the tool.
    EXPECT_NE(ip.output().find("unreachable"), std::string::npos) << ip.output();
    return std::nullopt;
  }
  const std::size_t at = line.find(" src ");
  EXPECT_NE(at, std::string::npos) << line;
  if (at == std::string::npos) return std::nullopt;
  std::string address = line.substr(at + 5, line.find(' ', at + 5) - (at + 5));
  if (address.starts_with("127.")) return std::nullopt;
  return address;
}

}  // namespace tolvex::testing
