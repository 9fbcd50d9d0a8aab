// A brightness controller in memory for every test that needs one: a level, the levels set, an
// error for every call or for reads only, a different level read back after a set, and a hook run
// inside each set. Safe to use from the server's threads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "brightness/brightness.hpp"

namespace tolvex::testing {

class FakeBrightness : public brightness::BrightnessController {
 public:
  using Error = brightness::BrightnessDomainError;

  explicit FakeBrightness(std::uint8_t level = 50) : level_(level) {}

  brightness::BrightnessResult<std::uint8_t> get_primary() override {
    std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    if (read_error_) return fail(*read_error_);
    return level_;
  }
  brightness::BrightnessResult<std::uint8_t> set_primary(std::uint8_t level) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      if (error_) return fail(*error_);
      hook = on_set_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    sets_.push_back(level);
    level_ = read_back_.value_or(level);
    return level_;
  }

  void set_level(std::uint8_t level) {
    std::lock_guard lock(mutex_);
    level_ = level;
  }
  // Every call fails with `error` (none: calls work again).
  void fail_with(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  // Only reads fail with `error`.
  void fail_reads_with(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    read_error_ = std::move(error);
  }
  // A set reports `level` instead of the level it was given (none: the level given).
  void read_back(std::optional<std::uint8_t> level) {
    std::lock_guard lock(mutex_);
    read_back_ = level;
  }
  // Runs inside every set that does not fail, before the level changes.
  void on_set(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_set_ = std::move(hook);
  }

  std::uint8_t level() const {
    std::lock_guard lock(mutex_);
    return level_;
  }
  std::vector<std::uint8_t> sets() const {
    std::lock_guard lock(mutex_);
    return sets_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint8_t level_;
  std::optional<Error> error_;
  std::optional<Error> read_error_;
  std::optional<std::uint8_t> read_back_;
  std::function<void()> on_set_;
  std::vector<std::uint8_t> sets_;
};

}  // namespace tolvex::testing
