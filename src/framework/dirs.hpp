// Where the framework puts an application's per-user folders and finds its resources.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::framework {

Result<std::filesystem::path> app_config_dir(std::string_view identifier);
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
Result<std::filesystem::path> app_cache_dir(std::string_view identifier);

// <folder of `executable`>/../share/{name}, normalised.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable, std::string_view name);
// The running program's absolute path (/proc/self/exe).
Result<std::filesystem::path> current_executable();

}  // namespace tolvex::framework
