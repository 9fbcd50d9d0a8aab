// An application handle without a window, for hosts that run the program's setup step and
// commands headless (the LAN test host, the command host, tests): the per-user directories of an
// identifier, a state registry, a runtime of its own that is stopped and joined when the handle
// goes, and a main-thread queue that the host drains on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "framework/runtime.hpp"

namespace tolvex::framework {

class HeadlessApp final : public App {
 public:
  explicit HeadlessApp(std::string identifier, unsigned runtime_threads = default_runtime_threads());
  ~HeadlessApp() override;
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  Result<std::filesystem::path> config_dir() const override;
  Result<std::filesystem::path> data_dir() const override;
  Result<std::filesystem::path> cache_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  StateRegistry& registry() override { return registry_; }
  boost::asio::io_context& runtime() override;
  void run_on_main(std::function<void()> fn) override;

  // Runs what was queued for the main thread, and what that queues, until nothing is left;
  // waits up to `wait` for the first item. Returns how many ran.
  int drain(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  // Stops the runtime and joins its threads; pending work is dropped. Also done when it goes.
  void stop();

 private:
  struct Runtime;
  std::string identifier_;
  std::filesystem::path executable_;
  std::unique_ptr<Runtime> runtime_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> main_queue_;
  StateRegistry registry_;
};

}  // namespace tolvex::framework
