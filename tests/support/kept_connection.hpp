// An HTTP/1.1 connection to 127.0.0.1 kept open between requests, from a source address of its
// own, for tests that follow one connection through its requests to its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::testing {

class KeptConnection {
 public:
  KeptConnection(std::string_view source, std::uint16_t port);
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends a GET of `target`; false when it could not be sent.
  bool send_get(std::string_view target);
  // The status line and headers of the next answer (its body read and dropped); empty when the
  // connection ended first or nothing came within 30 s.
  std::string answer();
  std::string get(std::string_view target) { return send_get(target) ? answer() : std::string(); }
  // Whether the server ends the connection, with nothing more sent, within 30 s.
  bool ends();

 private:
  int fd_;
  std::string received_;  // read and not yet part of an answer
};

}  // namespace tolvex::testing
