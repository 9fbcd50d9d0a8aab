#include "framework/updater/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "util/file.hpp"

namespace tolvex::updater {

namespace fs = std::filesystem;

namespace {
std::string os_error(int err) {
  return FileError::from_errno(err).text;
}
}  // namespace

StagedFile::StagedFile(int fd, fs::path path, fs::path target)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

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
  char resolved[PATH_MAX];
  if (!::realpath(executable.c_str(), resolved))
    return fail("Cannot install the update: " + executable.string() + ": " + os_error(errno));
  struct stat st;
  if (::stat(resolved, &st) != 0)
    return fail("Cannot install the update: " + std::string(resolved) + ": " + os_error(errno));
  if (!S_ISREG(st.st_mode))
    return fail("Cannot install the update: " + std::string(resolved) + " is not a file");
  fs::path target = resolved;
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail("Cannot write the update beside " + target.string() + ": " + os_error(errno));
  return StagedFile(fd, tmpl, target);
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
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  if (::fsync(fd_) != 0) return failed(errno);
  if (::fchmod(fd_, mode) != 0) return failed(errno);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return failed(errno);
  installed_ = true;
  // The rename is done; a folder that cannot be flushed does not undo it.
  UniqueFd dir(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.get());
  return {};
}

}  // namespace tolvex::updater
