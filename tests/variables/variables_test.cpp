// User variables: name rules and messages, upsert/rename/delete, the store file and the snapshot.
#include "variables/variables.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "support/strings.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::variables {
namespace {

namespace fs = std::filesystem;
using testing::broken_copies;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Folds both outcomes into one string so that a table row needs a single expected value. A success
// is prefixed, so " my_var " gives "ok:MY_VAR", while a failure gives its bare message.
std::string outcome(const Result<std::string>& r) {
  return r ? "ok:" + *r : r.error();
}

using tolvex::testing::repeat;

// The rows pin the order of the checks as well as their messages: trim, empty, length, first
// character, then the rest. Sixty-five dashes break three rules and must report the length; "ßX"
// breaks two and must report the start. Reordering the checks changes which message the user sees.
TEST(VariableName, Canonicalisation) {
  const std::string allowed = "Variable name must use only uppercase A-Z, digits, and underscores.";
  const std::string start = "Variable name must start with A-Z.";
  const std::string too_long = "Variable name cannot exceed 64 characters.";
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {" my_var ", "ok:MY_VAR"},
      {"mY_Var9", "ok:MY_VAR9"},
      {"\u00a0\u3000\t x\u2028\u205f\n", "ok:X"},
      {"", "Variable name cannot be empty."},
      {" \u00a0\u2003 ", "Variable name cannot be empty."},
      {"9LIVES", start},
      {"_X", start},
      {"\u00dfX", start},
      {"A-B", allowed},
      {"A B", allowed},
      {"stra\u00dfe", allowed},  // ß is not upper-cased and not allowed
      {"A\u200bB", allowed},     // zero-width space is not White_Space
      {std::string(64, 'a'), "ok:" + std::string(64, 'A')},
      {std::string(65, 'A'), too_long},
      {std::string(65, '-'), too_long},  // length is checked before the characters
      {"A" + repeat("\u00df", 64), too_long},
      {"A" + repeat("\u00df", 63), allowed},  // 64 characters, 127 bytes
      {"  " + std::string(64, 'Q') + "  ", "ok:" + std::string(64, 'Q')},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(canonicalize_name(c.name)), c.expected) << c.name;
}

// The reserved-name check compares exactly: lower case or a trailing space makes it answer false.
// Whoever calls it has to canonicalise the name first, which the edits below prove for upsert,
// delete and validate.
TEST(VariableName, ReservedNames) {
  for (const char* name : {"CURRENT_FOCUSED_APPLICATION", "CURRENT_WINDOW_TITLE", "BROWSER_PROFILE_ID",
                           "BROWSER_PROFILE_NAME", "CURRENT_BROWSER_TAB_TITLE", "CURRENT_BROWSER_TAB_URL"})
    EXPECT_TRUE(is_reserved_system_variable(name)) << name;
  for (const char* name :
       {"current_window_title", "CURRENT_WINDOW_TITLE ", "CURRENT_WINDOW", "BROWSER_PROFILE"})
    EXPECT_FALSE(is_reserved_system_variable(name)) << name;

  // The leading space and lower case would slip past the exact check if upsert looked at the raw
  // name. The message quotes the canonical form, not what was typed.
  auto edit = upsert_user_variable({}, " current_window_title", "x");
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error(), "CURRENT_WINDOW_TITLE is a system variable and cannot be edited.");
  auto del = delete_user_variable({}, "current_window_title");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error(), "CURRENT_WINDOW_TITLE is a system variable and cannot be deleted.");
  // Validation refuses a reserved name found in a whole map with its own wording, distinct from
  // the edit and delete messages.
  auto check = validate_user_variables({{"browser_profile_id", "x"}});
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "BROWSER_PROFILE_ID is reserved for system variables.");
}

// The value limit counts characters, not bytes: 4096 "é" take 8192 bytes and still pass, and one
// more fails. Unlike names, values may be empty and keep their padding.
TEST(UpsertUserVariable, ValueLimitsAndVerbatimValues) {
  struct Case {
    std::string value;
    bool ok;
  } cases[] = {
      {"", true},
      {"  padded  ", true},
      {std::string(4096, 'v'), true},
      {repeat("\u00e9", 4096), true},
      {std::string(4097, 'v'), false},
      {repeat("\u00e9", 4097), false},
  };
  for (const auto& c : cases) {
    auto r = upsert_user_variable({}, "v", c.value);
    // Stops the test on a mismatch, since the next lines read either the value or the error of r.
    // The size printed is in bytes, so the failing "é" row would show 8194.
    ASSERT_EQ(bool(r), c.ok) << c.value.size();
    if (c.ok)
      EXPECT_EQ(*r, (UserVariables{{"V", c.value}}));
    else
      EXPECT_EQ(r.error(), "Variable value cannot exceed 4096 characters.");
  }
}

// Upsert takes the name to write and, for a rename, the name it replaces. Renaming A to B with
// value "3" drops A and overwrites B's "2", leaving one entry. When both names canonicalise to the
// same key, the entry is simply updated.
TEST(UpsertUserVariable, CreatesUpdatesAndRenames) {
  const UserVariables ab = {{"A", "1"}, {"B", "2"}};
  struct Case {
    const char* name;
    const char* value;
    // Canonicalised before the lookup, so "a" finds A. A well-formed name that is not in the map
    // is ignored, and so is a reserved one, although a reserved name is refused as the new name.
    std::optional<std::string_view> previous;
    UserVariables expected;
  } cases[] = {
      {"c", "3", std::nullopt, {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"b", "3", std::nullopt, {{"A", "1"}, {"B", "3"}}},
      {"C", "3", "a", {{"B", "2"}, {"C", "3"}}},                    // rename
      {"B", "3", "A", {{"B", "3"}}},                                // rename onto another variable
      {"A", "9", "a", {{"A", "9"}, {"B", "2"}}},                    // same canonical name: in place
      {"D", "4", "MISSING", {{"A", "1"}, {"B", "2"}, {"D", "4"}}},  // unknown previous: plain create
      {"D", "4", "current_window_title", {{"A", "1"}, {"B", "2"}, {"D", "4"}}},
  };
  for (const auto& c : cases) {
    auto r = upsert_user_variable(ab, c.name, c.value, c.previous);
    // The streamed error is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

// A previous name that is merely unknown is ignored, but a malformed one fails the whole edit even
// when the new name is fine, as the first two rows show.
TEST(UpsertUserVariable, FailuresLeaveTheMapAlone) {
  const UserVariables ab = {{"A", "1"}, {"B", "2"}};
  struct Case {
    const char* name;
    std::optional<std::string_view> previous;
    const char* error;
  } cases[] = {
      {"A", " ", "Variable name cannot be empty."},
      {"A", "1A", "Variable name must start with A-Z."},
      {" ", "A", "Variable name cannot be empty."},
      {"A.B", std::nullopt, "Variable name must use only uppercase A-Z, digits, and underscores."},
  };
  for (const auto& c : cases) {
    // The edited map comes back in the result, so the argument itself must still equal the
    // original after a refusal.
    UserVariables copy = ab;
    auto r = upsert_user_variable(copy, c.name, "x", c.previous);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(copy, ab);
  }
}

// Deleting a valid name that is not there succeeds and returns the map as it was; only a name that
// cannot be canonicalised, such as an empty one, is an error.
TEST(DeleteUserVariable, RemovesByCanonicalName) {
  const UserVariables ab = {{"A", "1"}, {"B", "2"}};
  EXPECT_EQ(*delete_user_variable(ab, " a "), (UserVariables{{"B", "2"}}));
  EXPECT_EQ(*delete_user_variable(ab, "ZZZ"), ab);
  EXPECT_EQ(delete_user_variable(ab, "").error(), "Variable name cannot be empty.");
}

// Keys that differ as map keys can still collide: "FOO" and "foo" both canonicalise to FOO and
// count as duplicates. A lone "foo" passes, so validation does not require keys to be canonical
// already.
TEST(ValidateUserVariables, ChecksCanonicalForms) {
  struct Case {
    UserVariables map;
    const char* error;  // nullptr: valid
  } cases[] = {
      {{}, nullptr},
      {{{"foo", "x"}}, nullptr},  // not canonical, but its canonical form is fine
      {{{"FOO", "1"}, {"foo", "2"}}, "Duplicate variable name 'FOO' found."},
      {{{"A", std::string(4097, 'x')}}, "Variable 'A' value cannot exceed 4096 characters."},
      {{{"a b", "x"}}, "Variable name must use only uppercase A-Z, digits, and underscores."},
      {{{"current_browser_tab_url", "x"}}, "CURRENT_BROWSER_TAB_URL is reserved for system variables."},
  };
  for (const auto& c : cases) {
    Status s = validate_user_variables(c.map);
    if (!c.error)
      EXPECT_TRUE(s) << s.error();
    else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(UserVariablesFile, SavesPrettyJsonInNameOrder) {
  TempDir dir;
  // Neither directory exists in the fresh temporary one, so the save has to create both.
  auto path = dir / "nested/deeper/variables.json";
  // Names sort by byte value, where '1' comes before 'B' and 'B' before '_', giving A1, AB, A_B.
  // The quotes and line break in A1's value exercise JSON escaping.
  UserVariables map = {{"AB", "2"}, {"A_B", "3"}, {"A1", "1 \"q\"\n"}};
  auto saved = save_user_variables(path, map);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, map);
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"userVariables\": [\n"
            "    {\n"
            "      \"name\": \"A1\",\n"
            "      \"value\": \"1 \\\"q\\\"\\n\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"AB\",\n"
            "      \"value\": \"2\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"A_B\",\n"
            "      \"value\": \"3\"\n"
            "    }\n"
            "  ]\n"
            "}");

  // Saving again replaces the earlier content entirely, and an empty list stays on one line as [].
  ASSERT_TRUE(save_user_variables(path, {}));
  EXPECT_EQ(read_file(path), "{\n  \"version\": 1,\n  \"userVariables\": []\n}");
  auto entries = std::distance(fs::directory_iterator(dir / "nested/deeper"), fs::directory_iterator());
  EXPECT_EQ(entries, 1);  // no temporary file left beside it
}

// The existing text is a marker: if it survives, the duplicate was caught before the file was
// touched. The InvalidInput kind tells a refused map apart from a file system error.
TEST(UserVariablesFile, SaveValidatesFirst) {
  TempDir dir;
  auto path = dir / "variables.json";
  write_file(path, "before");
  auto saved = save_user_variables(path, {{"FOO", "1"}, {"foo", "2"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, FileErrorKind::InvalidInput);
  EXPECT_EQ(saved.error().text, "Duplicate variable name 'FOO' found.");
  EXPECT_EQ(read_file(path), "before");
}

TEST(UserVariablesFile, SaveReportsFileSystemErrors) {
  TempDir dir;
  // A regular file standing where a directory is needed makes the save fail with ENOTDIR, which
  // does not depend on the permissions of whoever runs the test. The empty map is valid, so
  // validation cannot be the cause.
  write_file(dir / "blocker", "");
  auto saved = save_user_variables(dir / "blocker/variables.json", {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "Not a directory (os error 20)");
}

TEST(UserVariablesFile, LoadsValidFilesWithoutRewritingThem) {
  TempDir dir;
  auto path = dir / "variables.json";
  // Everything unusual here is accepted: keys in either order, an entry given as a [name, value]
  // pair, another version number and an unknown field. Names are canonicalised on loading, so "
  // foo" becomes FOO, while the value " x " keeps its spaces. The file keeps its original
  // spelling, because loading does not write the result back.
  const std::string text =
      R"({"userVariables":[{"value":" x ","name":" foo"},{"name":"Bar","value":""},["BAZ","z"]],"version":7,"extra":1})";
  write_file(path, text);
  auto loaded = load_or_create_user_variables(path);
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(*loaded, (UserVariables{{"BAR", ""}, {"BAZ", "z"}, {"FOO", " x "}}));
  EXPECT_EQ(read_file(path), text);
  EXPECT_TRUE(broken_copies(dir.path()).empty());
}

// A missing file is not an error: the load creates it, along with its missing directory, using the
// same bytes as saving an empty map.
TEST(UserVariablesFile, MissingFileIsCreatedEmpty) {
  TempDir dir;
  auto path = dir / "config/variables.json";
  auto loaded = load_or_create_user_variables(path);
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_TRUE(loaded->empty());
  EXPECT_EQ(read_file(path), "{\n  \"version\": 1,\n  \"userVariables\": []\n}");
  EXPECT_TRUE(broken_copies(dir / "config").empty());
}

// When the empty store cannot be written, the caller gets the file system error, not an empty map
// that exists only in memory.
TEST(UserVariablesFile, LoadFailsOnlyWhenTheEmptyStoreCannotBeWritten) {
  TempDir dir;
  write_file(dir / "blocker", "");
  auto loaded = load_or_create_user_variables(dir / "blocker/variables.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text, "Not a directory (os error 20)");
}

TEST(VariablesSnapshot, SystemValuesAndUserVariables) {
  // Each absent system value is reported as "Unknown", so all six names appear in the output. User
  // values pass through untouched, as " 2 " shows.
  auto none = build_snapshot({{"B", " 2 "}, {"A", "1"}}, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(
      json::compact(to_json(none)),
      R"({"systemVariables":[{"name":"CURRENT_FOCUSED_APPLICATION","value":"Unknown"},)"
      R"({"name":"CURRENT_WINDOW_TITLE","value":"Unknown"},{"name":"BROWSER_PROFILE_ID","value":"Unknown"},)"
      R"({"name":"BROWSER_PROFILE_NAME","value":"Unknown"},)"
      R"({"name":"CURRENT_BROWSER_TAB_TITLE","value":"Unknown"},)"
      R"({"name":"CURRENT_BROWSER_TAB_URL","value":"Unknown"}],)"
      R"("userVariables":[{"name":"A","value":"1"},{"name":"B","value":" 2 "}]})");

  // System values are trimmed, and one that is empty or only white space, including the
  // ideographic space U+3000, counts as absent. Hence "  News\n" becomes "News", while the blank
  // profile name becomes "Unknown".
  auto some = build_snapshot({}, "Firefox", "", "p1", " \u3000 ", "  News\n", "https://x.test/");
  std::vector<VariableEntry> expected = {
      {"CURRENT_FOCUSED_APPLICATION", "Firefox"},
      {"CURRENT_WINDOW_TITLE", "Unknown"},
      {"BROWSER_PROFILE_ID", "p1"},
      {"BROWSER_PROFILE_NAME", "Unknown"},
      {"CURRENT_BROWSER_TAB_TITLE", "News"},
      {"CURRENT_BROWSER_TAB_URL", "https://x.test/"},
  };
  EXPECT_EQ(some.system_variables, expected);
  EXPECT_TRUE(some.user_variables.empty());
  EXPECT_TRUE(json::compact(to_json(some)).ends_with(R"(],"userVariables":[]})"));
}

// The application comes back as the text "Unknown" but the title as an empty optional, which
// build_snapshot in turn shows as "Unknown".
TEST(VariablesSnapshot, FocusedApplicationIsUnknown) {
  auto [app, title] = detect_current_focused_application();
  EXPECT_EQ(app, "Unknown");
  EXPECT_FALSE(title.has_value());
}

}  // namespace
}  // namespace tolvex::variables
