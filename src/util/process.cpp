// Child processes: posix_spawnp with a clean descriptor table and signal state, a background
// reaper per detached child, and captured runs that drain both pipes together.
#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "util/file.hpp"

extern char** environ;

namespace tolvex::process {

namespace {

std::string os_error(int err) {
  return FileError::from_errno(err).text;
}

bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// A close-on-exec pipe whose ends are both >= 3, so a dup2 onto 1 or 2 never meets itself.
int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (p[i] < 3) {
      int moved = ::fcntl(p[i], F_DUPFD_CLOEXEC, 3);
      int err = errno;
      ::close(p[i]);
      if (moved < 0) {
        if (i == 0)
          ::close(p[1]);
        else
          ::close(p[0]);
        return err;
      }
      p[i] = moved;
    }
  }
  read_end.fd = p[0];
  write_end.fd = p[1];
  return 0;
}

// A posix_spawn file-actions or attributes object, destroyed with this one.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool ok() const { return ok_; }
  T* get() { return &object_; }

 private:
  T object_;
  bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                ::posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The program ignores SIGPIPE and threads may block signals; children start from the defaults.
int set_clean_signals(SpawnAttr& attr) {
  sigset_t defaults;
  sigset_t empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  if (int err = ::posix_spawnattr_setsigdefault(attr.get(), &defaults)) return err;
  if (int err = ::posix_spawnattr_setsigmask(attr.get(), &empty)) return err;
  return ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Spawns `program` with `fa` already holding the caller's descriptor set-up; descriptors >= 3
// are closed last. Returns 0 or the errno.
int spawn(const std::string& program, const std::vector<std::string>& args, FileActions& fa, pid_t& pid) {
  if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul)) return EINVAL;
  if (!fa.ok()) return ENOMEM;
  if (int err = ::posix_spawn_file_actions_addclosefrom_np(fa.get(), 3)) return err;
  SpawnAttr attr;
  if (!attr.ok()) return ENOMEM;
  if (int err = set_clean_signals(attr)) return err;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // glibc reports a failed exec (a missing program included) as the call's own error.
  return ::posix_spawnp(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), environ);
}

int wait_exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Children whose reaper thread could not be started; swept without blocking on each later start.
std::mutex g_pending_mutex;
std::vector<pid_t> g_pending;

void sweep_pending() {
  std::lock_guard lock(g_pending_mutex);
  std::erase_if(g_pending, [](pid_t pid) {
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void* reap(void* arg) {
  auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(arg));
  wait_exit_code(pid);
  return nullptr;
}

void start_reaper(pid_t pid) {
  constexpr std::size_t kReaperStack = std::size_t{64} * 1024;
  pthread_attr_t attr;
  bool started = false;
  if (::pthread_attr_init(&attr) == 0) {
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attr, std::max<std::size_t>(kReaperStack, PTHREAD_STACK_MIN));
    // The reaper only waits; keep every signal away from it.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    // The pid travels as the thread's argument itself, so nothing is allocated for it.
    void* arg =
        reinterpret_cast<void*>(static_cast<std::intptr_t>(pid));  // NOLINT(performance-no-int-to-ptr)
    started = ::pthread_create(&thread, &attr, reap, arg) == 0;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::pthread_attr_destroy(&attr);
  }
  if (!started) {
    std::lock_guard lock(g_pending_mutex);
    g_pending.push_back(pid);
  }
}

}  // namespace

Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  sweep_pending();
  FileActions fa;
  pid_t pid = -1;
  if (int err = spawn(program, args, fa, pid)) return fail(os_error(err));
  start_reaper(pid);
  return pid;
}

Result<Captured> run_captured(const std::string& program, const std::vector<std::string>& args) {
  if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul)) return fail(os_error(EINVAL));
  UniqueFd out_read, out_write, err_read, err_write;
  if (int err = make_pipe(out_read, out_write)) return fail(os_error(err));
  if (int err = make_pipe(err_read, err_write)) return fail(os_error(err));

  FileActions fa;
  if (!fa.ok()) return fail(os_error(ENOMEM));
  int err = ::posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  if (!err) err = ::posix_spawn_file_actions_adddup2(fa.get(), out_write.fd, 1);
  if (!err) err = ::posix_spawn_file_actions_adddup2(fa.get(), err_write.fd, 2);
  pid_t pid = -1;
  if (!err) err = spawn(program, args, fa, pid);
  if (err) return fail(os_error(err));
  out_write.reset();
  err_write.reset();

  Captured captured;
  int read_error = 0;
  pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
  std::string* sinks[2] = {&captured.stdout_bytes, &captured.stderr_bytes};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (int i = 0; i < 2 && !read_error; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0)
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      else if (n == 0)
        fds[i].fd = -1;
      else if (errno != EINTR && errno != EAGAIN)
        read_error = errno;
    }
    if (read_error) break;
  }
  // Close before waiting so a child still writing gets EPIPE instead of blocking forever.
  out_read.reset();
  err_read.reset();
  captured.exit_code = wait_exit_code(pid);
  if (read_error) return fail(os_error(read_error));
  return captured;
}

void ignore_sigpipe() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tolvex::process
