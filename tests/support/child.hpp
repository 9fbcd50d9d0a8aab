// A child process for tests: started by path with the test's environment plus changes, its
// standard input, output and error on pipes (output and error are read into buffers whenever the
// test waits, so the child never blocks on a full pipe); killed and reaped at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::testing {

class Child {
 public:
  // An environment change: the variable set to the value, or removed when there is none.
  using EnvChange = std::pair<std::string, std::optional<std::string>>;

  Child(std::string program, std::vector<std::string> args, const std::vector<EnvChange>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes all of `bytes` to standard input (reading output meanwhile); false once it is closed.
  bool write_input(std::string_view bytes);
  void close_input();

  // Reads standard error until `done` holds for it or the time-out passes.
  bool wait_for_output(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads standard error until it holds `needle` or the time-out passes.
  bool wait_for_output(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next line of standard output, without its line feed; none when the time-out passes or the
  // output ends first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The exit status (128 + the signal when one ended it), or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void signal(int sig);

  // Standard error so far.
  const std::string& output() const { return err_text_; }
  pid_t pid() const { return pid_; }

 private:
  // Waits up to `timeout` for any output, or for room on standard input when `for_input`.
  void pump(std::chrono::milliseconds timeout, bool for_input = false);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string out_text_, err_text_;
};

}  // namespace tolvex::testing
