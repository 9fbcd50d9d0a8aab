// User variables: name rules, the reserved system names, the file "variables.json", and the
// snapshot beside the six read-only system variables.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/file.hpp"
#include "util/result.hpp"
#include "util/store.hpp"

namespace tolvex::variables {

// Canonical name -> value, in ascending byte order of the names.
using UserVariables = std::map<std::string, std::string>;
// The one shared map's home: "variables.json", the map in memory and its writer lock.
using UserVariablesHome = Store<UserVariables>;

inline constexpr std::string_view kVariablesFileName = "variables.json";

// Every place that names a variable (the store, a button's "set_variable" action, a smart-layout
// rule) follows these rules.
inline constexpr std::size_t kMaxNameLength = 64;
inline constexpr std::size_t kMaxValueLength = 4096;

// The name as it is stored: trimmed, ASCII letters in capitals; nothing is checked.
std::string fold_name(std::string_view name);
// A folded name that may be kept: A-Z first, then A-Z, 0-9 and "_" (the length is not checked).
bool is_variable_name(std::string_view folded);

struct VariableEntry {
  std::string name;
  std::string value;
  friend bool operator==(const VariableEntry&, const VariableEntry&) = default;
};

struct VariablesSnapshot {
  std::vector<VariableEntry> system_variables;  // the six, in fixed order
  std::vector<VariableEntry> user_variables;    // in name order
};
nlohmann::ordered_json to_json(const VariableEntry& entry);
nlohmann::ordered_json to_json(const VariablesSnapshot& snapshot);

Result<std::string> canonicalize_name(std::string_view name);
bool is_reserved_system_variable(std::string_view name);
Status validate_user_variables(const UserVariables& map);
Result<UserVariables> upsert_user_variable(const UserVariables& map, std::string_view name,
                                           std::string_view value,
                                           std::optional<std::string_view> previous_name = std::nullopt);
Result<UserVariables> delete_user_variable(const UserVariables& map, std::string_view name);

FileResult<UserVariables> save_user_variables(const std::filesystem::path& path, const UserVariables& map);
// Silent recovery: leftover temporary files are removed, and an unusable file is kept as a broken
// copy and replaced by an empty store.
FileResult<UserVariables> load_or_create_user_variables(const std::filesystem::path& path);

// Absent or blank gives "Unknown"; otherwise the trimmed text.
std::string normalized_system_value(const std::optional<std::string>& value);
VariablesSnapshot build_snapshot(const UserVariables& map,
                                 const std::optional<std::string>& focused_application,
                                 const std::optional<std::string>& window_title,
                                 const std::optional<std::string>& browser_profile_id,
                                 const std::optional<std::string>& browser_profile_name,
                                 const std::optional<std::string>& tab_title,
                                 const std::optional<std::string>& tab_url);

// This build cannot see the focused window: always "Unknown" and no title.
std::pair<std::string, std::optional<std::string>> detect_current_focused_application();

}  // namespace tolvex::variables
