// The broadcast channel of complete WebSocket message texts.
#include "server/state/broadcast.hpp"

#include <algorithm>

namespace tolvex::server {

// Hands each text to many readers through one shared ring, in which a growing sequence number
// picks the slot and each subscriber keeps its own cursor. send stores the text under the
// channel's lock, then calls the callbacks without it; a callback only signals, and the reader
// fetches texts with try_next. Subscribers hold the channel by shared_ptr, so it outlives them.
std::shared_ptr<BroadcastChannel> BroadcastChannel::create() {
  return std::shared_ptr<BroadcastChannel>(new BroadcastChannel());
}

bool BroadcastChannel::send(std::string text) {
  std::vector<std::shared_ptr<Notifier>> notifiers;
  {
    std::lock_guard lock(mutex_);
    if (subscribers_.empty()) return false;
    // Sequence 130 lands in slot 2 and overwrites text 2.
    ring_[next_seq_ % kCapacity] = std::move(text);
    ++next_seq_;
    notifiers.reserve(subscribers_.size());
    // Copied so the callbacks run after mutex_ is released; the shared_ptr keeps a notifier alive
    // if its subscriber leaves meanwhile.
    for (const Slot& slot : subscribers_) notifiers.push_back(slot.notifier);
  }
  for (const auto& notifier : notifiers) {
    std::lock_guard call(notifier->mutex);
    if (notifier->callback) notifier->callback();
  }
  return true;
}

std::unique_ptr<BroadcastSubscriber> BroadcastChannel::subscribe() {
  std::unique_ptr<BroadcastSubscriber> subscriber(new BroadcastSubscriber(shared_from_this()));
  // Cursor and slot are set under one lock, so no send can fall between them.
  std::lock_guard lock(mutex_);
  subscriber->id_ = next_id_++;
  subscriber->cursor_ = next_seq_;
  subscribers_.push_back(Slot{subscriber->id_, std::make_shared<Notifier>()});
  return subscriber;
}

std::size_t BroadcastChannel::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

std::shared_ptr<BroadcastChannel::Notifier> BroadcastChannel::notifier_of(std::size_t id) const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : subscribers_)
    if (slot.id == id) return slot.notifier;
  return nullptr;
}

void BroadcastChannel::unsubscribe(std::size_t id) {
  std::shared_ptr<Notifier> notifier;
  {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(subscribers_.begin(), subscribers_.end(), [id](const Slot& s) { return s.id == id; });
    if (it == subscribers_.end()) return;
    notifier = std::move(it->notifier);
    subscribers_.erase(it);
  }
  // A send that copied the notifier before the removal may still call it: wait for that call and
  // leave nothing to call afterwards.
  std::function<void()> old;
  {
    std::lock_guard call(notifier->mutex);
    old.swap(notifier->callback);
  }
}

BroadcastSubscriber::BroadcastSubscriber(std::shared_ptr<BroadcastChannel> channel)
    : channel_(std::move(channel)) {}

BroadcastSubscriber::~BroadcastSubscriber() {
  channel_->unsubscribe(id_);
}

std::optional<std::string> BroadcastSubscriber::try_next() {
  std::lock_guard lock(channel_->mutex_);
  const std::uint64_t end = channel_->next_seq_;
  // With 200 texts sent, the oldest held is 72: a cursor at 50 jumps there and misses 22.
  const std::uint64_t oldest = end > BroadcastChannel::kCapacity ? end - BroadcastChannel::kCapacity : 0;
  if (cursor_ < oldest) cursor_ = oldest;  // fell behind: what was overwritten is skipped
  if (cursor_ == end) return std::nullopt;
  return channel_->ring_[cursor_++ % BroadcastChannel::kCapacity];
}

// Texts already waiting don't trigger the new callback, so drain them with try_next after setting
// it.
void BroadcastSubscriber::set_notify(std::function<void()> notify) {
  auto notifier = channel_->notifier_of(id_);
  if (!notifier) return;
  // Outlives the lock below, so the old callback is destroyed after the mutex is released.
  std::function<void()> old;
  {
    std::lock_guard call(notifier->mutex);
    old.swap(notifier->callback);
    notifier->callback = std::move(notify);
  }
}

}  // namespace tolvex::server
