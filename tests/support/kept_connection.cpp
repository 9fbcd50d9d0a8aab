/*
 * Speaks HTTP/1.1 over one blocking socket and cuts the bytes that come back into answers. A
 * failed bind or connect leaves fd_ at -1, and later calls then fail at once. Bytes read past one
 * answer stay in received_ for the next, and the check for the end takes them as something more
 * sent, so read the pending answers first.
 */
#include "support/kept_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvex::testing {

KeptConnection::KeptConnection(std::string_view source, std::uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, std::string(source).c_str(), &from.sin_addr);
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval wait{30, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // Bound before connecting, so the server sees `source` as the peer; port 0 lets the kernel
  // choose.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

KeptConnection::~KeptConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool KeptConnection::send_get(std::string_view target) {
  const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return fd_ >= 0 &&
         ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

std::string KeptConnection::answer() {
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  for (;;) {
    // The length counts only inside the head, not in a body that quotes it. A 40-byte head with
    // length 5 is complete at 45 bytes.
    if (head_end == std::string::npos && (head_end = received_.find("\r\n\r\n")) != std::string::npos) {
      head_end += 4;
      const std::size_t length = received_.find("Content-Length: ");
      if (length != std::string::npos && length < head_end)
        body_length = std::stoul(received_.substr(length + std::strlen("Content-Length: ")));
    }
    if (head_end != std::string::npos && received_.size() >= head_end + body_length) break;
    char chunk[4096];
    const ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return {};
    received_.append(chunk, static_cast<std::size_t>(n));
  }
  std::string head = received_.substr(0, head_end);
  received_.erase(0, head_end + body_length);
  return head;
}

bool KeptConnection::ends() {
  if (fd_ < 0 || !received_.empty()) return false;
  char byte = 0;
  const ssize_t n = ::recv(fd_, &byte, 1, 0);
  // A time-out is neither of these (recv fails with EAGAIN), so the connection counts as still
  // open.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace tolvex::testing
