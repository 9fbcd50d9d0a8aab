// Loopback addresses that keep WebSocket upgrades open without sending anything, the way a client
// that tries to lock phones out would: each of an address's upgrades is renewed as soon as the
// server refuses it (503) or ends it (its refusal after the time-out, or the close of a connection
// whose waiting place was taken), and anyway once it has been open for `renewal`. An upgrade that
// the server holds on to is waited for, not given up. Runs on threads of its own until destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::testing {

class SilentUpgrades {
 public:
  struct Options {
    int per_address = 8;
    std::chrono::milliseconds renewal = std::chrono::seconds(15);
    // Before each renewal; none: a refused upgrade is renewed at once.
    std::chrono::milliseconds pause{0};
    // False: an upgrade answered 101 is renewed only after `renewal`, whatever the server sends or
    // does to it meanwhile.
    bool hears_its_end = true;
  };

  SilentUpgrades(std::uint16_t port, const std::vector<std::string>& sources, Options options);
  SilentUpgrades(std::uint16_t port, const std::vector<std::string>& sources)
      : SilentUpgrades(port, sources, Options{}) {}
  ~SilentUpgrades();
  SilentUpgrades(const SilentUpgrades&) = delete;
  SilentUpgrades& operator=(const SilentUpgrades&) = delete;

  // "127.0.1.{first}", "127.0.1.{first + 1}", ..., `count` of them.
  static std::vector<std::string> addresses(int count, int first = 2);

  long upgraded() const;  // upgrades answered 101 so far
  long refused() const;   // upgrades answered otherwise (503)
  // Whether one of the open upgrades was answered longer than `age` ago.
  bool one_open_longer_than(std::chrono::steady_clock::duration age) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::testing
