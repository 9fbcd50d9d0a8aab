/*
 * Gives tests a throwaway folder, a throwaway home and reversible environment changes, each undone
 * by a destructor, plus helpers that write, read, list and wait on files. TempHome builds on
 * TempDir: its folder exists before the variables point into it, and they are put back before the
 * folder goes. The environment belongs to the whole process, so these objects should end in the
 * reverse order of their creation.
 */
#include "support/temp_dir.hpp"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvex::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tolvex-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `tmpl` is the finished path only
  // after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode is widened before increment opens the folder, so a locked folder can still be
    // entered. Symlinks are left out because the change would reach their target, perhaps outside
    // the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {
std::string getenv_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
void restore(const char* name, const std::string& value) {
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
}
}  // namespace

TempHome::TempHome()
    : old_home_(getenv_or_empty("HOME")),
      old_config_(getenv_or_empty("XDG_CONFIG_HOME")),
      old_data_(getenv_or_empty("XDG_DATA_HOME")) {
  setenv("HOME", dir_.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ / ".local/share").c_str(), 1);
}

TempHome::~TempHome() {
  restore("HOME", old_home_);
  restore("XDG_CONFIG_HOME", old_config_);
  restore("XDG_DATA_HOME", old_data_);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before setenv, which may invalidate getenv's pointer. An empty optional means the
  // variable was unset, so one that was set but empty comes back as empty. `name_` stays a bare
  // pointer and must outlive the object.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened yields an empty string, the same as an empty file.
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<fs::path> broken_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".broken-") != std::string::npos) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

void with_file_modes_obeyed(const std::function<void()>& body) {
  std::thread thread([&] {
    // Capabilities belong to a thread: the raw call changes this one only, and it ends with it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
    // Both capabilities lie in the first 32-bit word. Only the effective set loses them; the other
    // sets go back as capget read them.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
    body();
  });
  thread.join();
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline, so `done` is asked at least once even with a zero time-out.
  return done();
}

bool settle_files(const std::filesystem::path& path) {
  auto later = [](const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  timespec last{};
  auto take = [&](const fs::path& file) {
    struct stat st {};
    // lstat takes a symlink's own change time, not its target's. A path that cannot be read is
    // passed over, leaving `last` as it was.
    if (::lstat(file.c_str(), &st) == 0 && later(st.st_ctim, last)) last = st.st_ctim;
  };
  take(path);
  std::error_code ec;
  if (fs::is_directory(path, ec))
    for (const auto& entry : fs::recursive_directory_iterator(path, ec)) take(entry.path());
  return wait_for(
      [&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Strictly later: a clock still equal to `last` is in the same tick, where another change
        // would get the same stamp.
        return later(now, last);
      },
      std::chrono::seconds(30));
}

}  // namespace tolvex::testing
