// The home of one shared store value (layout store, user variables, scripts, smart-layout
// configuration, the LAN token). Readers get an immutable snapshot that a copy merely shares; every
// writer holds the store's writer lock from its copy through the save to the replacement, so no
// change is lost and the file and memory agree. The value is replaced only under that lock.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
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

  // The writer lock, held while this lives: the current value, and the one way to replace it.
  class Writer {
   public:
    const T& current() const { return *current_; }
    void replace(T value) {
      current_ = std::make_shared<const T>(std::move(value));
      std::unique_lock lock(cell_->read_mutex_);
      cell_->value_ = current_;
    }

   private:
    friend class StoreCell;
    explicit Writer(StoreCell& cell) : cell_(&cell), lock_(cell.writer_mutex_), current_(cell.snapshot()) {}
    StoreCell* cell_;
    std::unique_lock<std::mutex> lock_;
    std::shared_ptr<const T> current_;
  };

  // For a sequence that `update` cannot express; replace the value through the writer.
  Writer lock_writer() { return Writer(*this); }

  // Runs `change(const T& current)` under the writer lock. `change` computes the new value and
  // saves it, returning a Result<T, E>; on success the returned value replaces the current one.
  // The Result is passed back to the caller.
  template <class F>
  auto update(F&& change) {
    Writer writer = lock_writer();
    auto result = change(writer.current());
    if (result) writer.replace(*result);
    return result;
  }

 private:
  mutable std::shared_mutex read_mutex_;
  std::mutex writer_mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace tolvex
