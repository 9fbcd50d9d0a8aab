// The broadcast channel: a ring of the last 128 complete message texts. Sending never blocks and
// works from any thread; a send with no subscriber is dropped. Each subscriber reads at its own
// pace; one that falls behind skips to the oldest text still held, without notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::server {

class BroadcastChannel;

class BroadcastSubscriber {
 public:
  ~BroadcastSubscriber();
  BroadcastSubscriber(const BroadcastSubscriber&) = delete;
  BroadcastSubscriber& operator=(const BroadcastSubscriber&) = delete;

  // The next text, or nothing when the subscriber is up to date.
  std::optional<std::string> try_next();
  // Called from the sending thread after each send, outside the channel's lock (at most one call
  // at a time; it must not block, send, or call set_notify: post to the
  // connection's thread). Replaces any earlier callback. Once the subscriber is destroyed its
  // callback is never called again (the destructor waits for a call in progress).
  void set_notify(std::function<void()> notify);

 private:
  friend class BroadcastChannel;
  explicit BroadcastSubscriber(std::shared_ptr<BroadcastChannel> channel);
  std::shared_ptr<BroadcastChannel> channel_;
  std::uint64_t cursor_ = 0;
  std::size_t id_ = 0;
};

class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel> {
 public:
  static constexpr std::size_t kCapacity = 128;
  static std::shared_ptr<BroadcastChannel> create();

  // Returns false when there was no subscriber (the text is dropped).
  bool send(std::string text);
  // Receives texts sent from now on.
  std::unique_ptr<BroadcastSubscriber> subscribe();
  std::size_t subscriber_count() const;

 private:
  BroadcastChannel() = default;
  friend class BroadcastSubscriber;
  // A subscriber's callback with the mutex that keeps its calls one at a time and lets the
  // subscriber's destructor wait for a call in progress.
  struct Notifier {
    std::mutex mutex;
    std::function<void()> callback;
  };
  struct Slot {
    std::size_t id;
    std::shared_ptr<Notifier> notifier;
  };
  std::shared_ptr<Notifier> notifier_of(std::size_t id) const;
  void unsubscribe(std::size_t id);
  mutable std::mutex mutex_;
  std::vector<std::string> ring_ = std::vector<std::string>(kCapacity);
  std::uint64_t next_seq_ = 0;  // sequence number of the next text
  std::vector<Slot> subscribers_;
  std::size_t next_id_ = 1;
};

}  // namespace tolvex::server
