// The parts of the builder that need no window: registration and the context thread.
#include "framework/builder.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "util/file.hpp"

namespace tolvex::framework {

// Plugins add up in the order of the calls, while a second call of setup, invoke_handler or
// observe_calls replaces the earlier function.
Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  setup_ = std::move(setup);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::observe_calls(std::function<void(const std::string& name)> observer) {
  observer_ = std::move(observer);
  return *this;
}

void exit_now(int status) {
  // _exit skips exit handlers and static destructors and does not flush stdio, so buffered output
  // has to be written out first.
  std::fflush(nullptr);
  _exit(status);
}

namespace {

// Lives on the caller's stack and borrows the name and the build function. This holds because the
// caller joins the thread before it returns.
struct ContextJob {
  const char* name;
  const std::function<Context()>* build;
  std::optional<Context> result;
  bool threw = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // Linux takes at most 15 characters here. A longer name is refused, the result is ignored and
  // the thread keeps its old name.
  pthread_setname_np(pthread_self(), job->name);
  try {
    job->result.emplace((*job->build)());
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is only noted
    // here and reported after the join.
    job->threw = true;
  }
  return nullptr;
}

}  // namespace

Context build_context_on_thread(std::size_t stack_size, const char* name,
                                const std::function<Context()>& build) {
  ContextJob job{name, &build, std::nullopt, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The pthread calls return the error number instead of setting errno. A refused stack size skips
  // the creation and shares its report below.
  int err = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    print_line("unable to create thread with " + std::to_string(stack_size / (std::size_t{1024} * 1024)) +
               "MiB stack: " + FileError::from_errno(err).text);
    exit_now(101);
  }
  // The join makes the thread's writes to job visible to the reads below.
  pthread_join(thread, nullptr);
  if (job.threw || !job.result) {
    print_line("the application context panicked during creation");
    exit_now(101);
  }
  return std::move(*job.result);
}

}  // namespace tolvex::framework
