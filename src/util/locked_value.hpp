// A value without a file, copied out and replaced whole under its own reader-writer lock: the
// focus values of the desktop side and the browser tab that a LAN client reported last.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace tolvex {

template <class T>
class LockedValue {
 public:
  LockedValue() = default;
  explicit LockedValue(T value) : value_(std::move(value)) {}

  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace tolvex
