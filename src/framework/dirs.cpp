/*
 * Works out an application's per-user folders and finds its resource folder and executable. The
 * three per-user functions share under(), which passes on the error when no base folder can be
 * had.
 */
#include "framework/dirs.hpp"

#include <system_error>

#include "util/file.hpp"
#include "util/xdg.hpp"

namespace tolvex::framework {

namespace {

// The identifier must be relative: operator/ drops the base for an absolute right side.
Result<std::filesystem::path> under(const char* variable, const char* fallback, std::string_view identifier) {
  auto base = xdg_base_dir(variable, fallback);
  if (!base) return fail(std::move(base).error());
  return *base / identifier;
}

}  // namespace

Result<std::filesystem::path> app_config_dir(std::string_view identifier) {
  return under("XDG_CONFIG_HOME", ".config", identifier);
}
Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return under("XDG_DATA_HOME", ".local/share", identifier);
}
Result<std::filesystem::path> app_cache_dir(std::string_view identifier) {
  return under("XDG_CACHE_HOME", ".cache", identifier);
}

// Purely textual: /usr/bin/tool with the name tool gives /usr/share/tool, whether or not it
// exists.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable, std::string_view name) {
  return (executable.parent_path() / ".." / "share" / name).lexically_normal();
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(FileError::from_errno(ec.value()).text);
  return path;
}

}  // namespace tolvex::framework
