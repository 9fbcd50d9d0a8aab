// A temporary folder removed at the end of the test, and helpers for files in it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh temporary folder while it lives.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  std::filesystem::path home() const { return dir_.path(); }
  std::filesystem::path config_dir() const { return dir_ / ".config/app.tolvex.desktop"; }
  std::filesystem::path data_dir() const { return dir_ / ".local/share/app.tolvex.desktop"; }

 private:
  TempDir dir_;
  std::string old_home_, old_config_, old_data_;
};

// Sets (or, with null, unsets) an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// The names of the entries of `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// The "<name>.broken-<unix-ms>" copies that loaders kept in `dir`, sorted.
std::vector<std::filesystem::path> broken_copies(const std::filesystem::path& dir);

// Runs `body` on a thread of its own on which file modes are obeyed even by root (the thread drops
// the capabilities that override them), so a test can use a file the program may write but not read.
void with_file_modes_obeyed(const std::function<void()>& body);

// Polls `done` until it holds or `timeout` passes; returns whether it held.
bool wait_for(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Waits until the clock that stamps file changes (real time, coarse) has passed the last change of
// `path` and of everything under it: the LAN server takes a web file's state as settled only then
// (before, a change within the same tick could leave every time of it as it was). False when it
// did not within the deadline.
bool settle_files(const std::filesystem::path& path);

}  // namespace tolvex::testing
