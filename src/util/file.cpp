// File errors, whole-file reads, atomic writes, resolved paths and broken copies.
#include "util/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "text/text.hpp"

namespace tolvex {

namespace fs = std::filesystem;

FileError FileError::from_errno(int err) {
  FileErrorKind kind = FileErrorKind::Other;
  switch (err) {
    case ENOENT:
      kind = FileErrorKind::NotFound;
      break;
    case EACCES:
    case EPERM:
      kind = FileErrorKind::PermissionDenied;
      break;
    case EEXIST:
      kind = FileErrorKind::AlreadyExists;
      break;
    case EINVAL:
      kind = FileErrorKind::InvalidInput;
      break;
    default:
      break;
  }
  char buf[256];
  const char* desc = strerror_r(err, buf, sizeof buf);
  return {kind, std::string(desc) + " (os error " + std::to_string(err) + ")"};
}

void UniqueFd::reset() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void print_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

FileResult<std::string> read_binary_file(const fs::path& path) {
  UniqueFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(FileError::from_errno(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(FileError::from_errno(errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

FileResult<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_binary_file(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes))
    return fail(FileError{FileErrorKind::InvalidData, "stream did not contain valid UTF-8"});
  return bytes;
}

Result<void, FileError> create_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(FileError::from_errno(ec.value()));
  return {};
}

namespace {

// What write_file_atomic puts between a file's name and the number of its temporary file.
constexpr std::string_view kTempInfix = ".tmp-";

// Whether `candidate` is "<name>.tmp-<digits>".
bool is_temp_file_of(std::string_view name, std::string_view candidate) {
  if (!candidate.starts_with(name)) return false;
  candidate.remove_prefix(name.size());
  if (!candidate.starts_with(kTempInfix)) return false;
  candidate.remove_prefix(kTempInfix.size());
  return !candidate.empty() && std::all_of(candidate.begin(), candidate.end(), text::is_ascii_digit);
}

}  // namespace

void remove_leftover_temp_files(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty()) return;
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  remove_unheld_files(dir, [&](std::string_view candidate) { return is_temp_file_of(name, candidate); });
}

void remove_unheld_files(const fs::path& dir, const std::function<bool(std::string_view)>& matches) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!matches(it->path().filename().string())) continue;
    // A write under way (another program on the same folder) holds its file's lock; only a file
    // nobody holds was left by a write that died. One that cannot be opened to look goes too.
    UniqueFd f{::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0 && errno == ENOENT) continue;
    if (f.fd >= 0 && ::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
    // unlink, not remove: a folder of that name is not ours to empty.
    ::unlink(it->path().c_str());
  }
}

FileResult<LockedFile> create_locked_file(const std::function<fs::path()>& next_name, unsigned mode) {
  constexpr int kTries = 16;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    fs::path path = next_name();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fail(FileError::from_errno(errno));
    if (fd < 0) continue;
    LockedFile file{UniqueFd{fd}, std::move(path)};
    // Held until the file is renamed or removed, so that another program's clean-up leaves it
    // alone. One that removed it before the lock was taken leaves a file without a name: start
    // again.
    struct stat by_fd {};
    struct stat by_name {};
    if (::flock(file.fd.get(), LOCK_EX) == 0 && ::fstat(file.fd.get(), &by_fd) == 0 &&
        ::stat(file.path.c_str(), &by_name) == 0 && by_fd.st_ino == by_name.st_ino &&
        by_fd.st_dev == by_name.st_dev)
      return file;
  }
  return fail(FileError::from_errno(EEXIST));
}

namespace {

const AtomicWriteCalls kSystemCalls{write_all, ::fsync, ::rename};
std::atomic<const AtomicWriteCalls*> atomic_write_calls{&kSystemCalls};

}  // namespace

AtomicWriteCallsForTest::AtomicWriteCallsForTest(const AtomicWriteCalls& calls)
    : previous_(atomic_write_calls.exchange(&calls)) {}

AtomicWriteCallsForTest::~AtomicWriteCallsForTest() {
  atomic_write_calls.store(previous_);
}

Result<void, FileError> write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode) {
  const AtomicWriteCalls& calls = *atomic_write_calls.load();
  fs::path dir = path.parent_path();
  if (auto made = create_dirs(dir); !made) return made;

  thread_local std::mt19937_64 rng{std::random_device{}()};
  FileResult<LockedFile> created = create_locked_file(
      [&] {
        fs::path tmp = path;
        tmp += std::string(kTempInfix) + std::to_string(rng() % 1000000000);
        return tmp;
      },
      mode);
  if (!created) return fail(std::move(created).error());
  const fs::path tmp = created->path;
  UniqueFd f = std::move(created->fd);

  auto abandon = [&](int err) {
    ::unlink(tmp.c_str());
    return FileError::from_errno(err);
  };
  if (int err = calls.write(f.fd, bytes)) return fail(abandon(err));
  // Flushed before the rename: otherwise a power cut just after it may leave the name on an empty
  // file, which the next start would replace with defaults.
  if (calls.sync(f.fd) != 0) return fail(abandon(errno));
  if (calls.rename(tmp.c_str(), path.c_str()) != 0) return fail(abandon(errno));
  f.reset();

  // The rename itself lasts once the folder is flushed. The new file is in place by now, and
  // memory follows the file: a failure here is not one of the write.
  UniqueFd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) (void)calls.sync(d.fd);
  return {};
}

std::optional<fs::path> real_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

namespace {

// The components of `path` after those of `root`, or none when `root` is not a prefix.
std::optional<fs::path::iterator> rest_after(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // the trailing separator of "a/"
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  return p;
}

}  // namespace

bool path_within(const fs::path& root, const fs::path& path) {
  return rest_after(root, path).has_value();
}

bool path_below(const fs::path& root, const fs::path& path) {
  auto rest = rest_after(root, path);
  return rest && *rest != path.end();
}

void keep_broken_copy(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  fs::path target = path;
  target += ".broken-" + std::to_string(unix_millis());
  ::rename(path.c_str(), target.c_str());
}

std::uint64_t unix_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tolvex
