// The application builder: plugins in order, the setup step and the command handler; run()
// builds the application from a context, creates its windows, calls setup and gives the main
// thread to the GTK event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/commands.hpp"
#include "framework/context.hpp"
#include "framework/plugin.hpp"
#include "util/result.hpp"

namespace tolvex::framework {

using SetupFn = std::function<Status(App&)>;

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupFn setup);
  Builder& invoke_handler(CommandHandler handler);
  // Told the name of every call from a page as it arrives.
  Builder& observe_calls(std::function<void(const std::string& name)> observer);

  // Never returns. Ends the process with status 101 after printing
  // "error while running {product} app: {}" when the framework cannot start (no display, no
  // usable data directory), or "Failed to setup app: {}" when setup fails; with status 0 when
  // the last window closes. Command-line arguments are not read.
  [[noreturn]] void run(Context context);

 private:
  std::vector<Plugin> plugins_;
  SetupFn setup_;
  CommandHandler handler_;
  std::function<void(const std::string&)> observer_;
};

// Builds the context on a thread of its own with the given stack size and name, and waits for
// it. A thread that cannot start prints "unable to create thread with {N}MiB stack: {error}"; a
// build that throws prints "the application context panicked during creation". Both end the
// process with status 101.
Context build_context_on_thread(std::size_t stack_size, const char* name,
                                const std::function<Context()>& build);

// Standard streams flushed, then the process ends at once with `status`: no static destructor
// runs and no runtime thread is waited for.
[[noreturn]] void exit_now(int status);

}  // namespace tolvex::framework
