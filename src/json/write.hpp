// The three written forms: pretty text for store files (two spaces, no final line feed), compact
// text for command results and log lines, and sorted value trees for WebSocket messages.
// Strings carry only the escapes JSON requires; "/" and non-ASCII characters are written as they are.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::json {

std::string pretty(const nlohmann::ordered_json& value);
std::string compact(const nlohmann::ordered_json& value);

// The same value with every object's keys in ascending byte order.
nlohmann::json sorted(const nlohmann::ordered_json& value);
std::string compact(const nlohmann::json& value);

}  // namespace tolvex::json
