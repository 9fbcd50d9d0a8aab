// File errors and the file operations every store uses: whole-file UTF-8 reads, folder creation,
// atomic replacement and the broken copy kept before a loader replaces a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tolvex {

enum class FileErrorKind { NotFound, PermissionDenied, AlreadyExists, InvalidInput, InvalidData, Other };

struct FileError {
  FileErrorKind kind = FileErrorKind::Other;
  std::string text;

  // "{description} (os error {errno})".
  static FileError from_errno(int err);
  static FileError invalid_input(std::string text) { return {FileErrorKind::InvalidInput, std::move(text)}; }
};

template <class T>
using FileResult = Result<T, FileError>;

// Reads the whole file; bytes that are not UTF-8 give an InvalidData error.
FileResult<std::string> read_text_file(const std::filesystem::path& path);
FileResult<std::string> read_binary_file(const std::filesystem::path& path);

// Creates the folder and every missing ancestor (0777 before the umask); existing folders are fine.
Result<void, FileError> create_dirs(const std::filesystem::path& dir);

// Writes `bytes` to a new file "<name>.tmp-<n>" beside `path`, flushes it, renames it over `path`
// and flushes the folder, so a reader sees either the old or the new content. Creates the parent
// folder first. The temporary file is locked (flock) while it is written.
Result<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                          unsigned mode = 0666);

// The system calls of write_file_atomic, in its order: the bytes into the temporary file (`write`,
// 0 or the errno as write_all), the file's flush (`sync`, as fsync), the rename over the target,
// and the folder's flush (`sync` again). The program always makes the real ones; a test may put
// others in their place while an AtomicWriteCallsForTest lives, to watch the order or make one fail.
struct AtomicWriteCalls {
  std::function<int(int fd, std::string_view bytes)> write;
  std::function<int(int fd)> sync;
  std::function<int(const char* from, const char* to)> rename;
};
class AtomicWriteCallsForTest {
 public:
  // `calls` must outlive this object; no atomic write may be under way when it starts or ends.
  explicit AtomicWriteCallsForTest(const AtomicWriteCalls& calls);
  ~AtomicWriteCallsForTest();
  AtomicWriteCallsForTest(const AtomicWriteCallsForTest&) = delete;
  AtomicWriteCallsForTest& operator=(const AtomicWriteCallsForTest&) = delete;

 private:
  const AtomicWriteCalls* previous_;
};

// Removes the temporary files "<name>.tmp-<n>" that interrupted atomic writes of `path` left
// beside it; nothing else in the folder is touched, nor the temporary file of a write still under
// way (in this program or another on the same folder: a write holds its file's lock). Silent:
// failures are ignored. Loaders call it before they read.
void remove_leftover_temp_files(const std::filesystem::path& path);

// The same for any kind of file that its writer holds locked (create_locked_file) while it is
// written: removes the files of `dir` whose names `matches` and that nobody holds.
void remove_unheld_files(const std::filesystem::path& dir,
                         const std::function<bool(std::string_view)>& matches);

// Owns one file descriptor and closes it when it goes.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd; }
  bool ok() const { return fd >= 0; }
  void reset();
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// A new file, open for writing and reading back and locked (flock) for as long as `fd` stays open, so that
// remove_unheld_files leaves it alone.
struct LockedFile {
  UniqueFd fd;
  std::filesystem::path path;
};

// Creates a new file under the first name `next_name` gives that is not taken (a few tries), with
// `mode` before the umask, and locks it.
FileResult<LockedFile> create_locked_file(const std::function<std::filesystem::path()>& next_name,
                                          unsigned mode = 0666);

// Writes one line and its line feed to standard error in a single write, so lines from several
// threads never interleave.
void print_line(std::string_view line);

// Writes all of `bytes`, repeating interrupted writes; a write that takes no bytes is a failure.
// Returns 0 or the errno.
int write_all(int fd, std::string_view bytes);

// The path with every symbolic link resolved (realpath); none when it does not resolve.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);
// Whether resolved `path` is resolved `root` or lies below it (whole components compared).
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);
// The same, but `root` itself does not count.
bool path_below(const std::filesystem::path& root, const std::filesystem::path& path);

// Before a loader replaces an unusable store file, the old one is kept as
// "<name>.broken-<unix-ms>" beside it. Silent: failures are ignored.
void keep_broken_copy(const std::filesystem::path& path);

// Wall-clock milliseconds since the Unix epoch; 0 before it.
std::uint64_t unix_millis();

}  // namespace tolvex
