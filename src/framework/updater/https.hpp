// HTTPS GET over libsoup 3 and GLib's TLS (glib-networking): the system trust store plus an
// optional file of extra authorities, redirects followed only to HTTPS addresses, and the body
// streamed to the caller. No GLib or libsoup type shows here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::updater {

// An absolute "https" address with a host.
bool is_https_url(std::string_view url);

class HttpsClient {
 public:
  // Seconds a connection may stay silent before the request fails.
  static constexpr unsigned kIoTimeoutSeconds = 30;
  static constexpr int kMaxRedirects = 5;

  struct Handlers {
    // Called once the final answer is 200 OK, with its Content-Length when it has one.
    std::function<Status(std::optional<std::uint64_t> content_length)> on_start;
    // Called for each piece of the body, in order.
    std::function<Status(std::string_view chunk)> on_chunk;
  };

  // `extra_ca_file`: a PEM file of authorities trusted besides the system store; empty for none.
  HttpsClient(std::string extra_ca_file, std::string user_agent);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Fetches `url`. Transport and status failures read "Could not fetch {what}: ..."; a handler's
  // failure is returned as it is. A body shorter than its Content-Length is a failure. Every call
  // must come from the same thread, whose thread-default main context libsoup then uses.
  Status get(const std::string& url, std::string_view what, const Handlers& handlers);

  // From any thread: the running request and every later one fail.
  void cancel();
  // Drops the session and its connections; call it from the thread that made the requests.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::updater
