/*
 * Resolves one per-user directory from the environment on each call; a relative or empty variable
 * counts as unset, and HOME is consulted only for the fallback.
 */
#include "util/xdg.hpp"

#include <cstdlib>
#include <string>

namespace tolvex {

Result<std::filesystem::path> xdg_base_dir(const char* variable, const char* home_fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
    return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
    return fail(std::string("could not resolve the ") + variable + " directory: HOME is not set");
  return std::filesystem::path(home) / home_fallback;
}

}  // namespace tolvex
