// XDG base directories, shared by every per-user folder the program names.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace tolvex {

// The variable's value when it is an absolute path, else $HOME/{home_fallback}
// (e.g. "XDG_CONFIG_HOME", ".config"). Fails when neither is usable.
Result<std::filesystem::path> xdg_base_dir(const char* variable, const char* home_fallback);

}  // namespace tolvex
