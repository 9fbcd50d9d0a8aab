// An application handle without a window: run_on_main queues, and the test drains the queue on
// its own thread as the main loop would.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <boost/asio/io_context.hpp>

#include "framework/app.hpp"

namespace tolvex::testing {

class FakeApp : public framework::App {
 public:
  Result<std::filesystem::path> config_dir() const override { return fail("no directories here"); }
  Result<std::filesystem::path> data_dir() const override { return fail("no directories here"); }
  Result<std::filesystem::path> cache_dir() const override { return fail("no directories here"); }
  Result<std::filesystem::path> resource_dir() const override { return fail("no directories here"); }
  framework::StateRegistry& registry() override { return registry_; }
  boost::asio::io_context& runtime() override { return io_; }
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }

  // Runs what was posted, including what that posts, until nothing is left; returns how many.
  int drain() {
    int ran = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return ran;
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      fn();
      ++ran;
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  framework::StateRegistry registry_;
  boost::asio::io_context io_;
};

}  // namespace tolvex::testing
