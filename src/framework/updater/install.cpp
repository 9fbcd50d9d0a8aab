/*
 * Puts a new executable in place of the old one by way of a temporary file in the same folder,
 * since a rename replaces a file in one step only within one file system. Both entry points first
 * resolve the path, so a program started through a symbolic link has the file behind the link
 * replaced, not the link. A StagedFile is created, filled by append and finished by install, in
 * that order; its destructor closes the descriptor and unlinks a file that was not installed.
 * Creation and cleanup share one naming scheme, which is how a later run recognises abandoned
 * downloads.
 */
#include "framework/updater/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <string_view>
#include <utility>

#include "util/file.hpp"

namespace tolvex::updater {

namespace fs = std::filesystem;

namespace {

// Between the executable's name and the six characters that make a download's name unique.
constexpr std::string_view kDownloadInfix = ".update-";
constexpr std::size_t kUniqueChars = 6;
constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string os_error(int err) {
  return FileError::from_errno(err).text;
}

std::string download_prefix(const fs::path& target) {
  return "." + target.filename().string() + std::string(kDownloadInfix);
}

// Whether `name` is a download's name: the prefix, then six letters or digits.
bool is_download_of(std::string_view prefix, std::string_view name) {
  // The length must match exactly: for a program "app", ".app.update-Ab12Cd" is a download and
  // ".app.update-Ab12Cd.bak" is not.
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kUniqueChars) return false;
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return kNameChars.find(c) != std::string_view::npos; });
}

// The regular file `executable` names, links followed.
Result<fs::path> resolve_target(const fs::path& executable) {
  char resolved[PATH_MAX];
  if (!::realpath(executable.c_str(), resolved))
    return fail("Cannot install the update: " + executable.string() + ": " + os_error(errno));
  struct stat st;
  if (::stat(resolved, &st) != 0)
    return fail("Cannot install the update: " + std::string(resolved) + ": " + os_error(errno));
  if (!S_ISREG(st.st_mode))
    return fail("Cannot install the update: " + std::string(resolved) + " is not a file");
  return fs::path(resolved);
}

}  // namespace

void remove_leftover_downloads(const fs::path& executable) {
  if (executable.empty()) return;
  Result<fs::path> target = resolve_target(executable);
  if (!target) return;
  const std::string prefix = download_prefix(*target);
  remove_unheld_files(target->parent_path(),
                      [&](std::string_view name) { return is_download_of(prefix, name); });
}

StagedFile::StagedFile(int fd, fs::path path, fs::path target)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

// The source keeps descriptor -1 and counts as installed, so its destructor neither closes nor
// unlinks what now belongs to the new object.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      installed_(std::exchange(other.installed_, true)) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<StagedFile> StagedFile::create_beside(const fs::path& executable) {
  Result<fs::path> target = resolve_target(executable);
  if (!target) return fail(std::move(target).error());
  thread_local std::mt19937 rng{std::random_device{}()};
  const fs::path stem = target->parent_path() / download_prefix(*target);
  // Each call of the lambda draws a new name. Mode 0600 keeps other users out of the file until
  // install sets the final permissions.
  FileResult<LockedFile> file = create_locked_file(
      [&] {
        std::string name = stem.string();
        std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
        for (std::size_t i = 0; i < kUniqueChars; ++i) name += kNameChars[pick(rng)];
        return fs::path(name);
      },
      0600);
  if (!file)
    return fail("Cannot write the update beside " + target->string() + ": " + std::move(file).error().text);
  // release() gives up the descriptor without closing it; from here the StagedFile has to close
  // it.
  return StagedFile(file->fd.release(), std::move(file->path), std::move(target).value());
}

Status StagedFile::append(std::string_view bytes) {
  if (int err = write_all(fd_, bytes))
    return fail("Cannot write the update beside " + target_.string() + ": " + os_error(err));
  return {};
}

Status StagedFile::install() {
  auto failed = [&](int err) {
    return Status(fail("Cannot replace " + target_.string() + " with the update: " + os_error(err)));
  };
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) return failed(errno);
  // The permission bits of the old file, no set-id bits, and execute wherever reading is allowed.
  mode_t mode = (st.st_mode & 0777) | S_IXUSR;
  // An old mode of 0644 becomes 0755, 0640 becomes 0750 and 0600 becomes 0700.
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  // The content must reach the disk before the rename, or a crash could leave the executable's
  // name on an incomplete file. A failure up to and including the rename leaves the old executable
  // in place, and the destructor removes the temporary file.
  if (::fsync(fd_) != 0) return failed(errno);
  if (::fchmod(fd_, mode) != 0) return failed(errno);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return failed(errno);
  // path_ names nothing of ours any more, so the destructor must not unlink it.
  installed_ = true;
  // The rename is done; a folder that cannot be flushed does not undo it.
  UniqueFd dir(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.get());
  return {};
}

}  // namespace tolvex::updater
