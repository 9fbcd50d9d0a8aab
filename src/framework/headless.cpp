/*
 * Hosts the application without a window: a thread pool drives an io_context for background tasks,
 * while functions meant for the main thread wait in a mutex-guarded queue. run_on_main only adds
 * to that queue; the functions run inside drain, on whichever thread calls it. stop ends the pool,
 * and the destructor calls it too.
 */
#include "framework/headless.hpp"

#include <algorithm>
#include <exception>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "framework/dirs.hpp"
#include "util/file.hpp"

namespace tolvex::framework {

struct HeadlessApp::Runtime {
  boost::asio::io_context io;
  // Keeps run() from returning while no task is pending; declared after io, whose executor it
  // needs.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
};

HeadlessApp::HeadlessApp(std::string identifier, unsigned runtime_threads)
    : identifier_(std::move(identifier)), runtime_(std::make_unique<Runtime>()) {
  if (auto exe = current_executable()) executable_ = *exe;
  for (unsigned i = 0; i < std::max(runtime_threads, 1u); ++i) {
    runtime_->threads.emplace_back([io = &runtime_->io] {
      for (;;) {
        try {
          // After an exception the loop can enter run() again without restarting the context.
          io->run();
          return;
        } catch (const std::exception& e) {
          // As in the window's runtime: a task's fault must not end the host.
          print_line(std::string("runtime task failed: ") + e.what());
        } catch (...) {
          print_line("runtime task failed");
        }
      }
    });
  }
}

HeadlessApp::~HeadlessApp() {
  stop();
}

Result<std::filesystem::path> HeadlessApp::config_dir() const {
  return app_config_dir(identifier_);
}
Result<std::filesystem::path> HeadlessApp::data_dir() const {
  return app_data_dir(identifier_);
}
Result<std::filesystem::path> HeadlessApp::cache_dir() const {
  return app_cache_dir(identifier_);
}
Result<std::filesystem::path> HeadlessApp::resource_dir() const {
  if (executable_.empty()) return fail("the program's own path is unknown");
  return resource_dir_for(executable_, executable_.filename().string());
}

boost::asio::io_context& HeadlessApp::runtime() {
  return runtime_->io;
}

void HeadlessApp::run_on_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(fn));
  }
  queued_.notify_all();
}

int HeadlessApp::drain(std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(mutex_);
    // The predicate catches functions queued before the wait began, when no notification would
    // come.
    queued_.wait_for(lock, wait, [&] { return !main_queue_.empty(); });
  }
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (main_queue_.empty()) return ran;
      fn = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    // Called unlocked, so fn may itself use run_on_main; if it queues one more function, this same
    // drain runs both and returns 2.
    fn();
    ++ran;
  }
}

void HeadlessApp::stop() {
  if (runtime_->threads.empty()) return;
  runtime_->work.reset();
  // Handlers not yet started won't run, but join waits for those in progress, so stop must not be
  // called from a runtime thread.
  runtime_->io.stop();
  for (auto& thread : runtime_->threads) thread.join();
  runtime_->threads.clear();
}

}  // namespace tolvex::framework
