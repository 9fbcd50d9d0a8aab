// User scripts: records, validation, the file "scripts.json", and running a script captured (for
// the editor) or detached (for button presses).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/error.hpp"
#include "json/node.hpp"
#include "util/file.hpp"
#include "util/result.hpp"
#include "util/store.hpp"

namespace tolvex::scripts {

inline constexpr std::string_view kScriptsFileName = "scripts.json";
// The longest script id; a button's "run_script" action names scripts under the same limit.
inline constexpr std::size_t kMaxIdLength = 120;

enum class UserScriptLanguage : std::uint8_t { Bash, Node, Python };

struct UserScript {
  std::string id;
  std::string name;
  UserScriptLanguage language = UserScriptLanguage::Bash;
  std::string code;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  friend bool operator==(const UserScript&, const UserScript&) = default;
};

struct UserScriptsStore {
  std::uint8_t version = 1;
  std::vector<UserScript> scripts;
  friend bool operator==(const UserScriptsStore&, const UserScriptsStore&) = default;
};
// The saved scripts' home: "scripts.json", the store in memory and its writer lock.
using UserScriptsHome = Store<UserScriptsStore>;

struct ScriptRunResult {
  bool ok = false;
  std::int32_t exit_code = 0;
  std::string stdout_text;
  std::string stderr_text;
  std::string message;
};

// Program name and its two arguments.
struct ScriptCommand {
  std::string program;
  std::vector<std::string> args;
};

json::Read<UserScriptLanguage> read_language(const json::Node& node);
json::Read<UserScriptsStore> read_scripts_store(const json::Node& node);
nlohmann::ordered_json to_json(const UserScript& script);
nlohmann::ordered_json to_json(const UserScriptsStore& store);
nlohmann::ordered_json to_json(const ScriptRunResult& result);

Status validate_script(const UserScript& script);
Status validate_scripts_store(const UserScriptsStore& store);
Result<UserScriptsStore> upsert_script(const UserScriptsStore& store, std::optional<std::string_view> id,
                                       std::string_view name, UserScriptLanguage language,
                                       std::string_view code);
Result<UserScriptsStore> delete_script(const UserScriptsStore& store, std::string_view id);

FileResult<UserScriptsStore> save_scripts_store(const std::filesystem::path& path,
                                                const UserScriptsStore& store);
// Removes leftover temporary files; an unusable file is kept as a broken copy and replaced by an
// empty store.
FileResult<UserScriptsStore> load_or_create_scripts_store(const std::filesystem::path& path);

ScriptCommand build_command(UserScriptLanguage language, std::string_view code);
// Waits for the script with no time limit; both pipes are drained together.
Result<ScriptRunResult> run_script_capture(UserScriptLanguage language, std::string_view code);
// Starts the script and returns at once; the child is reaped in the background.
Status run_script_detached(const UserScript& script);

}  // namespace tolvex::scripts
