#include "framework/runtime.hpp"

#include <algorithm>
#include <memory>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "util/file.hpp"

namespace tolvex::framework {

namespace {

struct Runtime {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
};

}  // namespace

boost::asio::io_context& start_runtime(unsigned threads) {
  // Leaked on purpose: no destructor may run while detached workers still use it.
  Runtime* runtime = std::make_unique<Runtime>().release();
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    std::thread([runtime] {
      for (;;) {
        try {
          runtime->io.run();
          return;
        } catch (const std::exception& e) {
          // A task's fault must not end the program; the worker goes on with the next task.
          print_line(std::string("runtime task failed: ") + e.what());
        } catch (...) {
          print_line("runtime task failed");
        }
      }
    }).detach();
  }
  return runtime->io;
}

unsigned default_runtime_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

}  // namespace tolvex::framework
