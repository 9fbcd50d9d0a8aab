// The throttle of failed authentications per peer IPv4 address: after kFreeFailures within
// kWindow, every further refusal waits 1 s, doubling up to 8 s. A success forgets the address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tolvex::server::ws {

class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kFreeFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::chrono::milliseconds kFirstDelay{1000};
  static constexpr std::chrono::milliseconds kMaxDelay{8000};
  static constexpr std::size_t kMaxPeers = 4096;

  // Records a refused token and returns how long to wait before answering.
  std::chrono::milliseconds record_failure(std::uint32_t peer, Clock::time_point now = Clock::now());
  void record_success(std::uint32_t peer);

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::vector<Clock::time_point>> failures_;
};

}  // namespace tolvex::server::ws
