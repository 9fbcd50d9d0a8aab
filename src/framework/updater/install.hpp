// Replacing the running executable: the new file is written to a temporary file beside it
// (".<name>.update-XXXXXX", locked while it is written) and, once verified, flushed, made
// executable and renamed over it. Until then the executable is not touched, and a temporary file
// that is not installed is removed; one that a crash left behind goes at the next start or
// download.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::updater {

// Removes the downloads beside `executable` that nobody is writing any more (left by a program
// that ended midway); one still being written, by this program or another, stays. Silent.
void remove_leftover_downloads(const std::filesystem::path& executable);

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
  int fd_ = -1;  // holds the file's lock until it is closed
  std::filesystem::path path_;
  std::filesystem::path target_;
  bool installed_ = false;
};

}  // namespace tolvex::updater
