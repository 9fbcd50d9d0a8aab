// The kernel's own counts, from TCP_INFO and the send queue's length. Kept apart from the sources
// that include <netinet/tcp.h> (Asio does), whose tcp_info lacks the byte counts.
#include "server/limits/send_progress.hpp"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace tolvex::server {

std::optional<SendProgress> send_progress(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // An older kernel tells less; the counts are needed.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
  return SendProgress{info.tcpi_bytes_acked, static_cast<std::uint64_t>(queued), info.tcpi_bytes_received};
}

}  // namespace tolvex::server
