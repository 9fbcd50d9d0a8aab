// The home of one shared store value (layout store, user variables, scripts, smart-layout
// configuration). Readers get an immutable snapshot that a copy merely shares; every writer runs
// copy -> change -> save -> replace under the store's writer lock, so no change is lost and the
// file and memory agree.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace tolvex {

template <class T>
class StoreCell {
 public:
  explicit StoreCell(T value) : value_(std::make_shared<const T>(std::move(value))) {}
  StoreCell(const StoreCell&) = delete;
  StoreCell& operator=(const StoreCell&) = delete;

  // The current value, shared and immutable.
  std::shared_ptr<const T> snapshot() const {
    std::shared_lock lock(read_mutex_);
    return value_;
  }
  // A copy of the current value.
  T get() const { return *snapshot(); }

  // Replaces the value without the writer lock (for callers that already saved it and own the
  // writer lock through `update`, or at start-up).
  void replace(T value) {
    auto next = std::make_shared<const T>(std::move(value));
    std::unique_lock lock(read_mutex_);
    value_ = std::move(next);
  }

  // Runs `change(const T& current)` under the writer lock. `change` computes the new value and
  // saves it, returning a Result<T, E>; on success the returned value replaces the current one.
  // The Result is passed back to the caller.
  template <class F>
  auto update(F&& change) {
    std::lock_guard writer(writer_mutex_);
    auto current = snapshot();
    auto result = change(*current);
    if (result) replace(*result);
    return result;
  }

  // Holds the writer lock for a sequence that `update` cannot express.
  std::unique_lock<std::mutex> lock_writer() { return std::unique_lock(writer_mutex_); }

 private:
  mutable std::shared_mutex read_mutex_;
  std::mutex writer_mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace tolvex
