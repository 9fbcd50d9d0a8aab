// The LAN server, where a press enters: one HTTP listener on 0.0.0.0 and the state's port, and the
// route table: "/ws" (upgraded to a WebSocket connection), "/media" (uploaded media) and the web UI
// directory (or a fixed 503 text when there is none), served by the file service of files.hpp.
// This header stays light; the HTTP and WebSocket machinery lives in the .cpp files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/ws/auth_throttle.hpp"
#include "util/result.hpp"

namespace boost::asio {
class io_context;
}

namespace tolvex::server {

class ServerState;

// The answer to every GET or HEAD that no route takes when no web directory was found.
struct PlainResponse {
  unsigned status = 200;
  std::string_view content_type;
  std::string_view body;
};
PlainResponse frontend_not_built();

// Starts a LanServer (below) with its own threads and keeps it until `io` ends (its io_context is
// only the owner of the server's lifetime; nothing of the server runs on it). Binds
// 0.0.0.0:state->port and records the run status. A bind failure is recorded as the stopped
// status, printed as "tolvex LAN server failed: {}" and returned; otherwise the bound port is
// returned.
Result<std::uint16_t> run_server(boost::asio::io_context& io, std::shared_ptr<ServerState> state,
                                 std::optional<std::filesystem::path> web_dir,
                                 std::optional<std::filesystem::path> media_dir,
                                 ws::ThrottleTiming throttle_timing = {});

// The connections that wait for authentication, and what the throttle holds.
struct AuthCounts {
  std::size_t waiting = 0;           // silent connections between the upgrade and their first message
  std::size_t throttle_waiting = 0;  // attempts in the throttle's lines
  std::size_t throttle_peers = 0;    // addresses the throttle remembers
};

// A LAN server on threads of its own: one io_context per worker thread, each connection served by
// one worker from its upgrade to its end (its reads, presses, log entries and replies). A press's
// steps run there too; a step that blocks (a process start, a store write) holds up the other
// connections of that worker for as long as it takes, and a delay holds up nobody.
class LanServer {
 public:
  // Hardware threads, at most kMaxThreads.
  static constexpr unsigned kDefaultThreads = 0;
  static constexpr unsigned kMaxThreads = 8;

  // Starts serving with `threads` workers (kDefaultThreads: as many as the hardware has, at most
  // kMaxThreads); the error is the bind failure's text (already recorded and printed).
  static Result<std::unique_ptr<LanServer>> start(std::shared_ptr<ServerState> state,
                                                  std::optional<std::filesystem::path> web_dir,
                                                  std::optional<std::filesystem::path> media_dir,
                                                  unsigned threads = kDefaultThreads,
                                                  ws::ThrottleTiming throttle_timing = {});
  ~LanServer();
  LanServer(const LanServer&) = delete;
  LanServer& operator=(const LanServer&) = delete;

  // The bound port (the OS's choice when the state's port is 0).
  std::uint16_t port() const;
  AuthCounts auth_counts() const;
  // Stops serving, joins the threads and ends every connection; the status becomes stopped without
  // an error.
  void stop();

 private:
  struct Impl;
  explicit LanServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::server
