// The connections waiting for authentication, counted in all and per peer IPv4 address: at most
// kMaxTotal at once, and at most kMaxPerPeer of them from one address, so one address cannot take
// every place. A connection holds its place from the upgrade until its refusal or its greeting goes
// out. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tolvex::server::ws {

class AuthWaiting {
 public:
  static constexpr std::size_t kMaxTotal = 64;
  static constexpr std::size_t kMaxPerPeer = 8;

  // One connection's place; given back by release() or on destruction. The counts must outlive it.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { release(); }
    void release();

   private:
    friend class AuthWaiting;
    Place(AuthWaiting* owner, std::uint32_t peer) : owner_(owner), peer_(peer) {}
    AuthWaiting* owner_;
    std::uint32_t peer_;
  };

  AuthWaiting() = default;
  AuthWaiting(const AuthWaiting&) = delete;
  AuthWaiting& operator=(const AuthWaiting&) = delete;

  // A place for a connection of `peer`; none when either limit is reached.
  std::optional<Place> enter(std::uint32_t peer);

  std::size_t total();

 private:
  void leave(std::uint32_t peer);

  std::mutex mutex_;
  std::size_t total_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> per_peer_;
};

}  // namespace tolvex::server::ws
