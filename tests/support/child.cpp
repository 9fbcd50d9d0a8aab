/*
 * Runs a program as a child process, feeds its input, collects its output and finds network ports
 * for it to serve on. The reading methods loop around pump(), which moves whatever is ready from
 * the pipes into out_text_ and err_text_ and sets a stream's descriptor to -1 once it ends.
 * wait_exit() reaps the child and records that in exited_, which the destructor and signal()
 * consult before they use the pid. start_server_child() joins both halves: it picks a port, starts
 * the child and watches until that child itself listens there, trying again if the port was lost
 * meanwhile.
 */
#include "support/child.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace tolvex::testing {

namespace {

// A change with a value sets the variable and one without removes it. With MODE=a and LANG=C
// inherited, the changes {MODE, b} and {LANG, nullopt} leave MODE=b and no LANG.
std::vector<std::string> environment_with(const std::vector<Child::EnvChange>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool changed = false;
    // The "=" belongs to the comparison; without it a change to MODE would also drop MODE_2.
    for (const auto& [name, value] : changes)
      if (entry.starts_with(name + "=")) changed = true;
    if (!changed) env.emplace_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

Child::Options options_with(const std::vector<Child::EnvChange>& env) {
  Child::Options options;
  options.env = env;
  return options;
}

// Points the child's descriptor `fd` where `stream` says; `pipe_end` is the pipe's end for Pipe.
void redirect(posix_spawn_file_actions_t& actions, int fd, Child::Stream stream, int pipe_end) {
  switch (stream) {
    case Child::Stream::Pipe:
      // The copy made by dup2 does not inherit close-on-exec, so it survives into the program
      // while the original pipe end closes.
      posix_spawn_file_actions_adddup2(&actions, pipe_end, fd);
      break;
    // Without an action the child keeps this process's own descriptor.
    case Child::Stream::Inherit:
      break;
    case Child::Stream::Discard:
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
      break;
    case Child::Stream::ToStderr:
      // File actions run in the order they were added, so this copies whatever descriptor 2 is at
      // that point.
      posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, fd);
      break;
  }
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions, so 0.4 ms left counts as 0, which callers read as time over.
  // Negative values are raised to 0 because poll() would take them as a wait without end.
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

}  // namespace

Child::Child(std::string program, std::vector<std::string> args, const std::vector<EnvChange>& env)
    : Child(std::move(program), std::move(args), options_with(env)) {}

Child::Child(std::string program, std::vector<std::string> args, const Options& options) {
  // A child that ends early must not end the caller with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
  // -1 marks an end that was not opened, so close_all() can run after a failure at any stage.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
  };
  // Input is piped in every case, the outputs just on request. O_CLOEXEC keeps the original ends
  // out of the child: one that held the write end of its own input would not see end of file after
  // close_input().
  if (pipe2(in, O_CLOEXEC) != 0 || (options.out == Stream::Pipe && pipe2(out, O_CLOEXEC) != 0) ||
      (options.err == Stream::Pipe && pipe2(err, O_CLOEXEC) != 0)) {
    close_all();
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // Standard output first, so that ToStderr finds standard error still this process's own.
  redirect(actions, 1, options.out, out[1]);
  redirect(actions, 2, options.err, err[1]);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
  // argv and envp hold pointers into `program`, `args` and `environment`, so those strings must
  // stay alive and unchanged until the spawn. Both lists end with a null pointer, as exec
  // requires.
  std::vector<char*> argv{program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_with(options.env);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The error number is the return value, not errno. A program name without a slash is looked up
  // in PATH.
  int spawned = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // The destructor does not run for an object whose constructor throws, so the pipes have to be
    // closed here.
    close_all();
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  // The child has its own copies by now. If this process kept the write ends of the outputs,
  // reading them would not reach end of file when the child exits.
  for (int* fd : {&in[0], &out[1], &err[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // A full pipe must make write() fail with EAGAIN, so that write_input() can read output instead
  // of blocking.
  fcntl(in_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  // After a reap the system may give the pid to another process, so nothing is sent then.
  // Otherwise the child is killed and waited for, which leaves no zombie.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

// One round: waits until a stream is ready or the timeout passes, then reads at most once from
// each ready output.
void Child::pump(std::chrono::milliseconds timeout, bool for_input) {
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {out_, err_})
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  // Input is watched just on request. A pipe with room is writable at once, so poll() would return
  // immediately and the reading loops would spin.
  if (for_input && in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
  // With no stream left this returns without waiting, so callers that loop have to sleep by
  // themselves.
  if (n == 0) return;
  if (poll(fds, n, static_cast<int>(timeout.count())) <= 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    // Room for input merely ends the wait; the writing is done by write_input().
    if (fds[i].fd == in_ || fds[i].revents == 0) continue;
    char buf[65536];
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    // Settled before the close below, which resets the member it is compared with.
    bool is_out = fds[i].fd == out_;
    if (got > 0) {
      (is_out ? out_text_ : err_text_).append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // Reached at end of file and on real errors. An interrupted read leaves the stream open for
      // the next round.
      close(fds[i].fd);
      (is_out ? out_ : err_) = -1;
    }
  }
}

// Returns false once the input is closed or the child has stopped reading. There is no deadline:
// the loop lasts as long as the pipe stays full.
bool Child::write_input(std::string_view bytes) {
  while (!bytes.empty()) {
    if (in_ < 0) return false;
    ssize_t wrote = write(in_, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    } else if (errno == EAGAIN) {
      // The child may be stuck writing output that nobody reads, and so not get to its input.
      // Reading while waiting for room avoids that deadlock.
      pump(std::chrono::milliseconds(100), true);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Counts the bytes still in the pipe that the child has not read. A closed input or a failed query
// also gives 0.
std::size_t Child::unread_input() const {
  int unread = 0;
  if (in_ < 0 || ::ioctl(in_, FIONREAD, &unread) != 0) return 0;
  return static_cast<std::size_t>(unread);
}

void Child::close_input() {
  // The child sees end of file once it has read what is left. With in_ at -1, later writes return
  // false.
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool Child::wait_for_output(const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // `done` gets all the standard error text so far, not just the new part, so text from before the
  // call counts and a needle split over two reads is found. It is asked before the stream's end is
  // checked, so the last text still matters.
  while (!done(err_text_)) {
    if (err_ < 0 || left_until(deadline).count() == 0) return false;
    pump(left_until(deadline));
  }
  return true;
}

bool Child::wait_for_output(std::string_view needle, std::chrono::milliseconds timeout) {
  return wait_for_output([&](const std::string& text) { return text.find(needle) != std::string::npos; },
                         timeout);
}

void Child::read_output(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (left_until(deadline).count() > 0) {
    // Waits out the full time even when both streams have ended, since pump() would return at once
    // and the loop would spin.
    if (out_ < 0 && err_ < 0) {
      std::this_thread::sleep_for(left_until(deadline));
      return;
    }
    pump(left_until(deadline));
  }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t end;
  // Lines already collected are served without waiting. From "a\nb" the call returns "a" and
  // leaves "b", which stays in the buffer until its newline arrives.
  while ((end = out_text_.find('\n')) == std::string::npos) {
    if (out_ < 0 || left_until(deadline).count() == 0) return std::nullopt;
    pump(left_until(deadline));
  }
  std::string line = out_text_.substr(0, end);
  out_text_.erase(0, end + 1);
  return line;
}

// Returns the exit code, or 128 plus the signal number (SIGKILL, 9, gives 137), or -1 if the child
// still runs at the deadline. A timeout of 0 makes a single check. Later calls repeat the stored
// result.
int Child::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (left_until(deadline).count() == 0) return -1;
    // Reading the output meanwhile keeps a child that still writes from blocking.
    pump(std::chrono::milliseconds(20));
    // pump() does not wait when both streams have ended, so this sleep paces the loop.
    if (out_ < 0 && err_ < 0) usleep(20000);
  }
  return status_;
}

void Child::signal(int sig) {
  // A pid of -1 would address every process that may be signalled, hence the test for a positive
  // one.
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

namespace {

// Whether `port` can be bound as the LAN server binds it: every address, with address reuse
// (port 0: any port, whose number `port` then holds).
bool bindable(std::uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int on = 1;
  // Lets the bind succeed on Linux although old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(port == 0 ? INADDR_LOOPBACK : INADDR_ANY);
  address.sin_port = htons(port);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  socklen_t length = sizeof address;
  if (bound && port == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // The port is free again from here on, so another program can take it before the caller does.
  close(fd);
  return bound;
}

// The inodes of the sockets that listen on `port` in the network namespace of `pid`.
std::vector<std::string> listening_inodes(pid_t pid, std::uint16_t port) {
  std::vector<std::string> inodes;
  // An IPv6 socket can accept IPv4 connections as well, so a server may appear in either table.
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream rows("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string row;
    std::getline(rows, row);  // the header
    while (std::getline(rows, row)) {
      std::istringstream fields(row);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      // The port is in hexadecimal after the last colon: "0100007F:1F90" means port 8080.
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.push_back(inode);
    }
  }
  return inodes;
}

}  // namespace

std::optional<PortWindow> test_port_window(int first_outgoing, int last_outgoing) {
  // Clear of the ports that services on a desktop commonly take, when there is room.
  constexpr int kLowest = 10000;
  constexpr int kFirstUnprivileged = 1024;
  // Fewer ports than this would make parallel tests pick the same one too often.
  constexpr int kEnough = 100;
  // Tried in order of preference. An outgoing range of 32768 to 60999 gives 10000 to 32767. A
  // range of 1024 to 60999 leaves nothing below it, so the third window, 61000 to 65535, is taken.
  for (PortWindow window :
       {PortWindow{kLowest, first_outgoing - 1}, PortWindow{kFirstUnprivileged, first_outgoing - 1},
        PortWindow{last_outgoing + 1, 65535}}) {
    // The bounds come from the system's settings, so the window is cut to valid unprivileged ports
    // before it is measured.
    window.first = std::max(window.first, kFirstUnprivileged);
    window.last = std::min(window.last, 65535);
    if (window.last - window.first + 1 >= kEnough) return window;
  }
  return std::nullopt;
}

std::optional<PortWindow> test_port_window() {
  // The usual Linux range, kept unless both numbers can be read from the file.
  int first_outgoing = 32768, last_outgoing = 60999;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) {
    int first = 0, last = 0;
    if (range >> first >> last) first_outgoing = first, last_outgoing = last;
  }
  return test_port_window(first_outgoing, last_outgoing);
}

std::uint16_t free_port() {
  if (auto window = test_port_window()) {
    // Seeded once per process from the system, so that tests running in parallel draw different
    // ports.
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(window->first, window->last);
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto port = static_cast<std::uint16_t>(pick(random));
      if (bindable(port)) return port;
    }
  }
  // Every port outside the outgoing range is taken: the kernel's own pick is all there is.
  std::uint16_t any = 0;
  // 0 means that no port could be found at all.
  return bindable(any) ? any : 0;
}

// The socket tables cover the whole network namespace, so a listening port may belong to any
// process there. Ownership is shown by finding the socket's inode among the descriptors of `pid`.
bool listens_on(pid_t pid, std::uint16_t port) {
  const std::vector<std::string> inodes = listening_inodes(pid, port);
  if (inodes.empty()) return false;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  // The error_code forms do not throw if the process exits meanwhile; the answer is then false. A
  // descriptor that closes before its link is read is passed over.
  for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
    std::error_code unreadable;
    const std::string link = fs::read_symlink(it->path(), unreadable).string();
    if (unreadable || !link.starts_with("socket:[") || !link.ends_with("]")) continue;
    // "socket:[12345]" has 14 characters: 8 are skipped and 14 - 9 = 5 are taken, giving "12345".
    if (std::find(inodes.begin(), inodes.end(), link.substr(8, link.size() - 9)) != inodes.end()) return true;
  }
  return false;
}

ServerChild start_server_child(const std::string& program, const std::vector<std::string>& args,
                               std::vector<Child::EnvChange> env) {
  constexpr std::string_view kTaken = "tolvex LAN server failed: Address already in use";
  constexpr int kAttempts = 5;
  // A place for the port, filled anew through env.back() on each attempt, so this entry must stay
  // the last.
  env.emplace_back("TOLVEX_PORT", std::nullopt);
  for (int attempt = 1;; ++attempt) {
    ServerChild started;
    started.port = free_port();
    env.back().second = std::to_string(started.port);
    started.child = std::make_unique<Child>(program, args, env);
    // The URL line comes before the bind, and a connection could reach another program that took
    // the port: only the child's own listening socket shows that it serves.
    Child& child = *started.child;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool taken = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (child.output().find(kTaken) != std::string::npos) {
        taken = true;
        break;
      }
      if (listens_on(child.pid(), started.port)) break;
      // The zero timeout makes this a check without waiting.
      if (child.wait_exit(std::chrono::milliseconds(0)) != -1) {
        // The exit can be noticed before the child's last words are read from the pipe, so they
        // are collected before deciding whether the port was taken.
        child.read_output(std::chrono::milliseconds(500));
        taken = child.output().find(kTaken) != std::string::npos;
        break;
      }
      child.read_output(std::chrono::milliseconds(10));
    }
    // Just a lost port leads to another attempt, and the old child is destroyed on the way round.
    // A child that failed otherwise, or was not listening after 30 seconds, is returned as it is,
    // so the caller has to check.
    if (!taken || attempt == kAttempts) return started;
  }
}

}  // namespace tolvex::testing
