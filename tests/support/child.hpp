// A child process for the tests and the benchmarks: started by path (or by name on PATH) with this
// process's environment plus changes, its standard input, output and error on pipes unless told
// otherwise (output and error are read into buffers whenever the caller waits, so the child never
// blocks on a full pipe); killed and reaped at the end. The one home of posix_spawn, pipes and
// their clean-up outside the program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

  // Where the child's standard output or error goes: a pipe this object reads, this process's own
  // stream, /dev/null, or this process's standard error.
  enum class Stream { Pipe, Inherit, Discard, ToStderr };

  struct Options {
    std::vector<EnvChange> env;
    std::string dir;  // the working directory; empty: this process's
    Stream out = Stream::Pipe;
    Stream err = Stream::Pipe;
  };

  Child(std::string program, std::vector<std::string> args, const std::vector<EnvChange>& env = {});
  Child(std::string program, std::vector<std::string> args, const Options& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to standard input (reading output meanwhile); false once it is closed.
  bool write_input(std::string_view bytes);
  void close_input();
  // The bytes written to standard input that the child has not read yet.
  std::size_t unread_input() const;

  // Reads standard error until `done` holds for it or the time-out passes.
  bool wait_for_output(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads standard error until it holds `needle` or the time-out passes.
  bool wait_for_output(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads standard output and error for `timeout`.
  void read_output(std::chrono::milliseconds timeout);
  // The next line of standard output, without its line feed; none when the time-out passes or the
  // output ends first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The exit status (128 + the signal when one ended it), or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void signal(int sig);

  // Standard error so far.
  const std::string& output() const { return err_text_; }

 private:
  // Waits up to `timeout` for any output, or for room on standard input when `for_input`.
  void pump(std::chrono::milliseconds timeout, bool for_input = false);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string out_text_, err_text_;
};

// The ports tests give their servers: below the kernel's range for the local ports of outgoing
// connections (first and last of /proc/sys/net/ipv4/ip_local_port_range), from 10000 up when there
// is room, else from 1024; above the range when it starts too low; none when neither leaves room.
// A port of the outgoing range can be taken by any outgoing connection of the machine between the
// test's look and the server's bind.
struct PortWindow {
  int first = 0;
  int last = 0;
};
std::optional<PortWindow> test_port_window(int first_outgoing, int last_outgoing);
std::optional<PortWindow> test_port_window();  // this machine's

// A port of test_port_window() that was free a moment ago on every address (the kernel's pick
// when the window has none free).
std::uint16_t free_port();

// Whether process `pid` itself listens on TCP `port`, in its own network namespace (not another
// program that took the port).
bool listens_on(pid_t pid, std::uint16_t port);

// A LAN server program (tolvex-lan, tolvex-host, or a program that becomes one of them by exec)
// started with TOLVEX_PORT set to a port of free_port(), returned once it listens on that port
// itself or ended. Another program may bind that port between free_port's look and the program's
// bind: the program then prints "tolvex LAN server failed: Address already in use …" after its
// URL line and ends, and it is started again on another port, up to five times.
struct ServerChild {
  std::uint16_t port = 0;
  std::unique_ptr<Child> child;
};
ServerChild start_server_child(const std::string& program, const std::vector<std::string>& args,
                               std::vector<Child::EnvChange> env = {});

}  // namespace tolvex::testing
