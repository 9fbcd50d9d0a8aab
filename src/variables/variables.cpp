// User variables: canonical names, the reserved system names, the store file and the snapshot.
#include "variables/variables.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
#include "text/text.hpp"

namespace tolvex::variables {

namespace {

// In snapshot order.
constexpr std::array<std::string_view, 6> kSystemVariableNames = {
    "CURRENT_FOCUSED_APPLICATION", "CURRENT_WINDOW_TITLE",      "BROWSER_PROFILE_ID",
    "BROWSER_PROFILE_NAME",        "CURRENT_BROWSER_TAB_TITLE", "CURRENT_BROWSER_TAB_URL",
};

constexpr std::string_view kUnknown = "Unknown";

std::string reserved_message(std::string_view name) {
  return std::string(name) + " is reserved for system variables.";
}
std::string duplicate_message(std::string_view name) {
  return "Duplicate variable name '" + std::string(name) + "' found.";
}
std::string entry_value_too_long(std::string_view name) {
  return text::too_long("Variable '" + std::string(name) + "' value", kMaxValueLength);
}

// The parsed form of the file. Version 0, the default here, is refused by map_from_file, and
// save_user_variables writes version 1.
struct VariableStoreFile {
  std::uint8_t version = 0;
  std::vector<VariableEntry> user_variables;
};

// One table serves both directions, read_entry and to_json, so a changed key alters what is
// accepted as well as what is written.
const json::Field<VariableEntry> kEntryFields[] = {
    {"name", json::Need::Required, json::field<&VariableEntry::name>},
    {"value", json::Need::Required, json::field<&VariableEntry::value>},
};

const json::Field<VariablesSnapshot> kSnapshotFields[] = {
    {"systemVariables", json::Need::Required, json::written_field<&VariablesSnapshot::system_variables>},
    {"userVariables", json::Need::Required, json::written_field<&VariablesSnapshot::user_variables>},
};

json::Read<VariableEntry> read_entry(const json::Node& node) {
  return json::read_struct(node, "struct VariableEntry", kEntryFields);
}

const json::Field<VariableStoreFile> kFileFields[] = {
    {"version", json::Need::Required, json::field<&VariableStoreFile::version>},
    {"userVariables", json::Need::Required,
     json::record_field<&VariableStoreFile::user_variables, json::read_list_of<read_entry>>},
};

json::Read<VariableStoreFile> read_store_file(const json::Node& node) {
  return json::read_struct(node, "struct VariableStoreFile", kFileFields);
}

// Flattens the map into a list in the map's own iteration order; the store file and the snapshot
// both use it, so they list user variables alike.
std::vector<VariableEntry> entries_of(const UserVariables& map) {
  std::vector<VariableEntry> entries;
  entries.reserve(map.size());
  for (const auto& [name, value] : map) entries.push_back({name, value});
  return entries;
}

// The map as read from a file: names canonicalised, every entry checked on the way in.
Result<UserVariables> map_from_file(const VariableStoreFile& file) {
  // Any version from 1 up is accepted and read the same way; the number is not kept.
  if (file.version == 0) return fail("Variable store version must be greater than 0.");
  UserVariables map;
  for (const VariableEntry& entry : file.user_variables) {
    auto name = canonicalize_name(entry.name);
    if (!name) return fail(std::move(name).error());
    if (is_reserved_system_variable(*name)) return fail(reserved_message(*name));
    // Tested before emplace, which would silently keep the first entry. Names are compared in
    // canonical form, so "path" and " PATH " in one file clash, and a single bad entry refuses the
    // whole file.
    if (map.contains(*name)) return fail(duplicate_message(*name));
    if (text::char_count(entry.value) > kMaxValueLength) return fail(entry_value_too_long(*name));
    map.emplace(std::move(name).value(), entry.value);
  }
  if (Status valid = validate_user_variables(map); !valid) return fail(valid.error());
  return map;
}

}  // namespace

// Only normalises and never refuses: " my_var " becomes "MY_VAR", and a blank name becomes an
// empty string, which canonicalize_name then rejects.
std::string fold_name(std::string_view name) {
  return text::ascii_upper(text::trim(name));
}

// Expects a name already folded: "MY_VAR2" passes, while "my_var2" and "2VAR" do not. The empty
// test must come first because front() needs a character. Length is not checked here.
bool is_variable_name(std::string_view folded) {
  if (folded.empty() || !text::is_ascii_upper(folded.front())) return false;
  return std::all_of(folded.begin(), folded.end(),
                     [](char c) { return text::is_ascii_upper(c) || text::is_ascii_digit(c) || c == '_'; });
}

nlohmann::ordered_json to_json(const VariableEntry& entry) {
  return json::write_struct(entry, kEntryFields);
}

// The order of the checks decides which message the user sees. "1a" fails on its first character
// and "a-b" on the character set; after the first-letter test, is_variable_name can only fail on a
// later character. The empty test also guards upper[0].
Result<std::string> canonicalize_name(std::string_view name) {
  std::string upper = fold_name(name);
  if (upper.empty()) return fail("Variable name cannot be empty.");
  if (text::char_count(upper) > kMaxNameLength) return fail(text::too_long("Variable name", kMaxNameLength));
  if (!text::is_ascii_upper(upper[0])) return fail("Variable name must start with A-Z.");
  if (!is_variable_name(upper))
    return fail("Variable name must use only uppercase A-Z, digits, and underscores.");
  return upper;
}

// An exact comparison, so callers pass the canonical name; a lower-case spelling of a system name
// would not match.
bool is_reserved_system_variable(std::string_view name) {
  for (std::string_view reserved : kSystemVariableNames)
    if (name == reserved) return true;
  return false;
}

// Checks a map without changing it. Keys that differ as written may still share a canonical form,
// such as "foo" and "FOO", so canonical names are collected in a set and the second one is
// refused. The first problem found ends the check.
Status validate_user_variables(const UserVariables& map) {
  std::set<std::string> seen;
  for (const auto& [raw_name, value] : map) {
    auto name = canonicalize_name(raw_name);
    if (!name) return fail(std::move(name).error());
    if (is_reserved_system_variable(*name)) return fail(reserved_message(*name));
    if (!seen.insert(*name).second) return fail(duplicate_message(*name));
    if (text::char_count(value) > kMaxValueLength) return fail(entry_value_too_long(*name));
  }
  return {};
}

// Works on a copy and returns it, so the caller's map stays as it was on success and on failure
// alike. Nothing is saved here.
Result<UserVariables> upsert_user_variable(const UserVariables& map, std::string_view name,
                                           std::string_view value,
                                           std::optional<std::string_view> previous_name) {
  auto canonical = canonicalize_name(name);
  if (!canonical) return fail(std::move(canonical).error());
  if (is_reserved_system_variable(*canonical))
    return fail(*canonical + " is a system variable and cannot be edited.");
  if (text::char_count(value) > kMaxValueLength)
    return fail(text::too_long("Variable value", kMaxValueLength));

  UserVariables next = map;
  // A rename drops the old entry before the new one is written: with previous name "old" and name
  // "new", OLD goes and NEW comes in. When both have the same canonical form only the value
  // changes, and a previous name that is not in the map is simply ignored.
  if (previous_name) {
    auto previous = canonicalize_name(*previous_name);
    if (!previous) return fail(std::move(previous).error());
    if (*previous != *canonical) next.erase(*previous);
  }
  next.insert_or_assign(*canonical, std::string(value));
  // Covers the entries carried over from the given map too, so an invalid one among them also
  // makes the edit fail.
  if (Status valid = validate_user_variables(next); !valid) return fail(valid.error());
  return next;
}

// Deleting a name that is not in the map succeeds and returns an equal copy; only an invalid or
// reserved name is an error.
Result<UserVariables> delete_user_variable(const UserVariables& map, std::string_view name) {
  auto canonical = canonicalize_name(name);
  if (!canonical) return fail(std::move(canonical).error());
  if (is_reserved_system_variable(*canonical))
    return fail(*canonical + " is a system variable and cannot be deleted.");
  UserVariables next = map;
  next.erase(*canonical);
  return next;
}

// Validation comes before the write, so a refused map leaves the file untouched and its message
// comes back as an invalid-input error. The signature fits the Save function of Store, which puts
// the returned map in force.
FileResult<UserVariables> save_user_variables(const std::filesystem::path& path, const UserVariables& map) {
  if (Status valid = validate_user_variables(map); !valid)
    return fail(FileError::invalid_input(valid.error()));
  const VariableStoreFile file{1, entries_of(map)};
  if (auto written = write_file_atomic(path, json::pretty(json::write_struct(file, kFileFields))); !written)
    return fail(std::move(written).error());
  return map;
}

// Returns early only when reading, parsing and map_from_file all succeed. Each failure falls
// through to the same recovery, and the reason is not reported to the caller.
FileResult<UserVariables> load_or_create_user_variables(const std::filesystem::path& path) {
  remove_leftover_temp_files(path);
  auto text = read_text_file(path);
  if (text) {
    auto file = json::read_text(*text, read_store_file);
    if (file) {
      auto map = map_from_file(*file);
      if (map) return std::move(map).value();
    }
  }
  // Unusable content is replaced silently; the old file stays beside it for inspection.
  if (text || text.error().kind != FileErrorKind::NotFound) keep_broken_copy(path);
  // Has to follow keep_broken_copy, since this write replaces the file at the same path. A file
  // that was merely missing gets no copy, just a new empty store; if this save fails, its error is
  // the result.
  return save_user_variables(path, UserVariables{});
}

// An absent value and one of blanks only both read as "Unknown", so a system variable is never
// empty; other values are trimmed.
std::string normalized_system_value(const std::optional<std::string>& value) {
  if (!value) return std::string(kUnknown);
  std::string_view trimmed = text::trim(*value);
  return trimmed.empty() ? std::string(kUnknown) : std::string(trimmed);
}

VariablesSnapshot build_snapshot(const UserVariables& map,
                                 const std::optional<std::string>& focused_application,
                                 const std::optional<std::string>& window_title,
                                 const std::optional<std::string>& browser_profile_id,
                                 const std::optional<std::string>& browser_profile_name,
                                 const std::optional<std::string>& tab_title,
                                 const std::optional<std::string>& tab_url) {
  // Must list the values in the order of kSystemVariableNames, because the loop pairs them by
  // index: position 1 joins CURRENT_WINDOW_TITLE to window_title. A name added there needs its
  // value here, or the loop would read past the end. Pointers avoid copying the strings.
  const std::optional<std::string>* values[] = {&focused_application,  &window_title, &browser_profile_id,
                                                &browser_profile_name, &tab_title,    &tab_url};
  VariablesSnapshot snapshot;
  for (std::size_t i = 0; i < kSystemVariableNames.size(); ++i)
    snapshot.system_variables.push_back(
        {std::string(kSystemVariableNames[i]), normalized_system_value(*values[i])});
  snapshot.user_variables = entries_of(map);
  return snapshot;
}

nlohmann::ordered_json to_json(const VariablesSnapshot& snapshot) {
  return json::write_struct(snapshot, kSnapshotFields);
}

std::pair<std::string, std::optional<std::string>> detect_current_focused_application() {
  return {std::string(kUnknown), std::nullopt};
}

}  // namespace tolvex::variables
