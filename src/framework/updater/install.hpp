// Replacing the running executable: the new file is written to a temporary file beside it and,
// once verified, flushed, made executable and renamed over it. Until then the executable is not
// touched, and a temporary file that is not installed is removed.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::updater {

class StagedFile {
 public:
  // A new, empty temporary file in the executable's folder ("executable" must be a regular file;
  // symbolic links are followed to it).
  static Result<StagedFile> create_beside(const std::filesystem::path& executable);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();  // removes the file unless it was installed

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }

  Status append(std::string_view bytes);
  // Flushes the file, gives it the executable's permissions with every execute bit its read bits
  // allow, renames it over the executable and flushes the folder.
  Status install();

 private:
  StagedFile(int fd, std::filesystem::path path, std::filesystem::path target);
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path target_;
  bool installed_ = false;
};

}  // namespace tolvex::updater
