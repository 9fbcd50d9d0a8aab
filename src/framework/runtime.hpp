// The shared multi-threaded Asio runtime. Its threads are detached and the object is never
// destroyed, so ending the process never waits for a connection, a timer or a step delay.
#pragma once

namespace boost::asio {
class io_context;
}

namespace tolvex::framework {

// Starts the runtime with `threads` worker threads (at least one) and returns it; it lives until
// the process ends.
boost::asio::io_context& start_runtime(unsigned threads);

// The pool size the framework uses: the machine's cores, between 2 and 4.
unsigned default_runtime_threads();

}  // namespace tolvex::framework
