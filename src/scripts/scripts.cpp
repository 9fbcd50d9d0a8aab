// User scripts: the store records and file, validation, create/update/delete with the list order,
// and the captured and detached runs through the process launcher.
#include "scripts/scripts.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
#include "text/text.hpp"
#include "util/process.hpp"

namespace tolvex::scripts {

namespace {

// Treats the script store as a value: creating, updating and deleting work on a copy and return a
// new store, leaving both the argument and the file alone until the result goes to
// save_scripts_store. Saving and loading apply the same store validation, so what one accepts the
// other can read back. The field tables tie the structs to their JSON keys. Captured and detached
// runs share build_command and check the code before a process is launched.
constexpr std::size_t kMaxNameLength = 72;
constexpr std::size_t kMaxCodeLength = 20000;
constexpr std::size_t kMaxScripts = 400;

// Listed in the order of UserScriptLanguage, so index 1, "node", belongs to Node. A new language
// needs its name at the matching place and a case in build_command, which otherwise falls back to
// bash.
constexpr std::array<std::string_view, 3> kLanguageNames = {"bash", "node", "python"};

std::string code_too_long() {
  return text::too_long("Script code", kMaxCodeLength);
}

// One table serves both read_script and to_json, so reading and writing agree on the keys.
// Renaming a key changes the format of files already saved.
const json::Field<UserScript> kScriptFields[] = {
    {"id", json::Need::Required, json::field<&UserScript::id>},
    {"name", json::Need::Required, json::field<&UserScript::name>},
    {"language", json::Need::Required, json::enum_field<&UserScript::language, kLanguageNames>},
    {"code", json::Need::Required, json::field<&UserScript::code>},
    {"createdAtMs", json::Need::Default, json::field<&UserScript::created_at_ms>},
    {"updatedAtMs", json::Need::Default, json::field<&UserScript::updated_at_ms>},
};

const json::Field<ScriptRunResult> kRunResultFields[] = {
    {"ok", json::Need::Required, json::written_field<&ScriptRunResult::ok>},
    {"exitCode", json::Need::Required, json::written_field<&ScriptRunResult::exit_code>},
    {"stdout", json::Need::Required, json::written_field<&ScriptRunResult::stdout_text>},
    {"stderr", json::Need::Required, json::written_field<&ScriptRunResult::stderr_text>},
    {"message", json::Need::Required, json::written_field<&ScriptRunResult::message>},
};

// Stands between the two tables because it reads through kScriptFields and is itself a template
// argument in kStoreFields.
json::Read<UserScript> read_script(const json::Node& node) {
  return json::read_struct(node, "struct UserScript", kScriptFields);
}

const json::Field<UserScriptsStore> kStoreFields[] = {
    {"version", json::Need::Required, json::field<&UserScriptsStore::version>},
    {"scripts", json::Need::Default,
     json::record_field<&UserScriptsStore::scripts, json::read_list_of<read_script>>},
};

// Milliseconds since the epoch, clamped to 0 before it.
std::int64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (ms < 0) return 0;
  if (static_cast<std::uint64_t>(ms) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

std::uint32_t random_u32() {
  // One generator per thread, seeded on that thread's first call, so concurrent callers share no
  // state and need no lock.
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

std::string new_script_id(std::int64_t now) {
  // Eight hex digits and the terminating zero. With now = 5000 and a random value of 255 the id is
  // "script-5000-000000ff"; the random part separates scripts created in the same millisecond.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", random_u32());
  return "script-" + std::to_string(now) + "-" + hex;
}

// Newest first; equal times by lower-cased name in byte order. Stable, so full ties keep their order.
void sort_scripts(std::vector<UserScript>& scripts) {
  // Holds the lower-cased name beside its script, so each name is converted once and not again in
  // every comparison.
  struct Keyed {
    std::string lower_name;
    UserScript script;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(scripts.size());
  // Braced initialisers are evaluated left to right, so the name is read before the script is
  // moved from. Swapping the two members would break this.
  for (UserScript& s : scripts) keyed.push_back({text::unicode_lower(s.name), std::move(s)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.script.updated_at_ms != b.script.updated_at_ms)
      return a.script.updated_at_ms > b.script.updated_at_ms;
    return a.lower_name < b.lower_name;
  });
  scripts.clear();
  for (Keyed& k : keyed) scripts.push_back(std::move(k.script));
}

}  // namespace

json::Read<UserScriptLanguage> read_language(const json::Node& node) {
  return json::read_enum<UserScriptLanguage, kLanguageNames>(node);
}

json::Read<UserScriptsStore> read_scripts_store(const json::Node& node) {
  return json::read_struct(node, "struct UserScriptsStore", kStoreFields);
}

nlohmann::ordered_json to_json(const UserScript& script) {
  return json::write_struct(script, kScriptFields);
}

nlohmann::ordered_json to_json(const UserScriptsStore& store) {
  return json::write_struct(store, kStoreFields);
}

nlohmann::ordered_json to_json(const ScriptRunResult& result) {
  return json::write_struct(result, kRunResultFields);
}

// Measures the trimmed id, name and code but changes none of them, and reports the first problem
// found. The limits count characters through text::char_count, not the size of the string in
// bytes.
Status validate_script(const UserScript& script) {
  std::string_view id = text::trim(script.id);
  if (id.empty()) return fail("Script id cannot be empty.");
  if (text::char_count(id) > kMaxIdLength)
    return fail(text::too_long("Script id '" + std::string(id) + "'", kMaxIdLength));
  std::string_view name = text::trim(script.name);
  if (name.empty()) return fail("Script name cannot be empty.");
  if (text::char_count(name) > kMaxNameLength) return fail(text::too_long("Script name", kMaxNameLength));
  std::string_view code = text::trim(script.code);
  if (code.empty()) return fail("Script code cannot be empty.");
  if (text::char_count(code) > kMaxCodeLength) return fail(code_too_long());
  return {};
}

Status validate_scripts_store(const UserScriptsStore& store) {
  if (store.version == 0) return fail("Scripts store version must be greater than 0.");
  // Checked before the pairwise id search below, which this keeps to at most 400 * 399 / 2 = 79800
  // comparisons.
  if (store.scripts.size() > kMaxScripts)
    return fail("Scripts store cannot exceed " + std::to_string(kMaxScripts) + " scripts.");
  for (std::size_t i = 0; i < store.scripts.size(); ++i) {
    const UserScript& s = store.scripts[i];
    if (Status valid = validate_script(s); !valid) return valid;
    for (std::size_t j = 0; j < i; ++j)
      if (store.scripts[j].id == s.id) return fail("Duplicate script id '" + s.id + "' found.");
  }
  return {};
}

Result<UserScriptsStore> upsert_script(const UserScriptsStore& store, std::optional<std::string_view> id,
                                       std::string_view name, UserScriptLanguage language,
                                       std::string_view code) {
  // Overlong names and code are shortened here rather than rejected, so an 80-character name is
  // saved as its first 72. The name is trimmed before the cut, so leading blanks do not use up its
  // limit; the code keeps its surrounding whitespace.
  std::string cut_name(text::first_chars(text::trim(name), kMaxNameLength));
  std::string cut_code(text::first_chars(code, kMaxCodeLength));
  // A missing id and a blank one both mean "create"; an id that is given but unknown is an error
  // and does not create a script.
  std::string_view wanted = id ? text::trim(*id) : std::string_view{};
  const std::int64_t now = now_millis();

  std::vector<UserScript> scripts = store.scripts;
  if (!wanted.empty()) {
    auto it =
        std::find_if(scripts.begin(), scripts.end(), [&](const UserScript& s) { return s.id == wanted; });
    if (it == scripts.end()) return fail("Script could not be found.");
    // The id and creation time are carried over from the existing record; only the update time
    // moves to now. The replacement is built and validated apart, then put in place.
    UserScript updated{it->id, std::move(cut_name), language, std::move(cut_code), it->created_at_ms, now};
    if (Status valid = validate_script(updated); !valid) return fail(valid.error());
    *it = std::move(updated);
  } else {
    UserScript created{new_script_id(now), std::move(cut_name), language, std::move(cut_code), now, now};
    if (Status valid = validate_script(created); !valid) return fail(valid.error());
    scripts.push_back(std::move(created));
  }
  // A saved script carries the current time, so it normally moves to the front of the list.
  if (scripts.size() >= 2) sort_scripts(scripts);

  UserScriptsStore next{1, std::move(scripts)};
  // Covers what the single-script check cannot: adding to a store of 400 gives 401 and fails here.
  // A bad record elsewhere in the list also blocks the change.
  if (Status valid = validate_scripts_store(next); !valid) return fail(valid.error());
  return next;
}

Result<UserScriptsStore> delete_script(const UserScriptsStore& store, std::string_view id) {
  std::string_view wanted = text::trim(id);
  if (wanted.empty()) return fail("Script id cannot be empty.");
  std::vector<UserScript> scripts = store.scripts;
  // Erasing keeps the remaining order, so no new sort is needed. The count tells an unknown id
  // from a successful removal.
  auto removed = std::erase_if(scripts, [&](const UserScript& s) { return s.id == wanted; });
  if (removed == 0) return fail("Script could not be found.");
  return UserScriptsStore{1, std::move(scripts)};
}

FileResult<UserScriptsStore> save_scripts_store(const std::filesystem::path& path,
                                                const UserScriptsStore& store) {
  // Comes before the write, so a store that fails validation leaves the file on disk untouched.
  if (Status valid = validate_scripts_store(store); !valid)
    return fail(FileError::invalid_input(valid.error()));
  if (auto written = write_file_atomic(path, json::pretty(to_json(store))); !written)
    return fail(std::move(written).error());
  return store;
}

FileResult<UserScriptsStore> load_or_create_scripts_store(const std::filesystem::path& path) {
  remove_leftover_temp_files(path);
  auto text = read_text_file(path);
  if (text) {
    auto store = json::read_text(*text, read_scripts_store);
    // Text that parses can still be unusable: a store with version 0 reads well but fails
    // validation, and then goes the same way as malformed JSON.
    if (store && validate_scripts_store(*store)) return std::move(store).value();
  }
  // Unusable content is replaced silently; the old file stays beside it for inspection.
  if (text || text.error().kind != FileErrorKind::NotFound) keep_broken_copy(path);
  // A missing file and an unusable one both end here, so success means that a valid file exists.
  // If this write fails, the caller gets its error and no store.
  return save_scripts_store(path, UserScriptsStore{1, {}});
}

ScriptCommand build_command(UserScriptLanguage language, std::string_view code) {
  switch (language) {
    case UserScriptLanguage::Node:
      // The code is a single element of the argument list, so no quoting is added for its spaces
      // or quotes.
      return {"node", {"-e", std::string(code)}};
    case UserScriptLanguage::Python:
      return {"python", {"-c", std::string(code)}};
    case UserScriptLanguage::Bash:
      break;
  }
  // Bash arrives here by its break, as would a value outside the enum. The -l makes it a login
  // shell, which reads the user's profile before running the code.
  return {"bash", {"-lc", std::string(code)}};
}

// An error result means that the code was refused or the runtime could not be run. A script that
// runs and exits with 3 is still a successful result, with ok false and the code in the message.
Result<ScriptRunResult> run_script_capture(UserScriptLanguage language, std::string_view code) {
  std::string_view trimmed = text::trim(code);
  if (trimmed.empty()) return fail("Script code cannot be empty.");
  if (text::char_count(trimmed) > kMaxCodeLength) return fail(code_too_long());

  ScriptCommand command = build_command(language, trimmed);
  auto captured = process::run_captured(command.program, command.args);
  if (!captured)
    return fail("Could not execute script runtime. Ensure it is installed. Details: " + captured.error());

  ScriptRunResult result;
  result.exit_code = captured->exit_code;
  result.ok = result.exit_code == 0;
  // Scripts can print arbitrary bytes, while this text ends up in JSON strings, which must be
  // valid UTF-8.
  result.stdout_text = text::lossy_utf8(captured->stdout_bytes);
  result.stderr_text = text::lossy_utf8(captured->stderr_bytes);
  result.message = result.ok ? "Script finished successfully."
                             : "Script failed with exit code " + std::to_string(result.exit_code) + ".";
  return result;
}

Status run_script_detached(const UserScript& script) {
  // Checks the whole record, so a blank name or id stops the run too, unlike in
  // run_script_capture, which sees only the code.
  if (Status valid = validate_script(script); !valid) return valid;
  ScriptCommand command = build_command(script.language, script.code);
  auto started = process::spawn_detached(command.program, command.args);
  // Reports only a failed start; the script's exit code and output do not reach the caller.
  if (!started) return fail("Could not start script '" + script.name + "': " + started.error());
  return {};
}

}  // namespace tolvex::scripts
