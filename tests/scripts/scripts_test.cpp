// User scripts: validation, create/update/delete with the list order, the store file, and runs
// through fake interpreters placed first on PATH.
#include "scripts/scripts.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "support/strings.hpp"
#include "support/temp_dir.hpp"
#include "util/file.hpp"

namespace tolvex::scripts {
namespace {

// Each language's interpreter and the flag that passes the code.
struct Interpreter {
  UserScriptLanguage language;
  const char* program;
  const char* flag;
};
// Shared by the build_command test and the captured run test, so both expect the same program and
// flag. The l in bash's flag asks for a login shell, which the last test in the file checks with
// the real bash.
constexpr Interpreter kInterpreters[] = {
    {UserScriptLanguage::Bash, "bash", "-lc"},
    {UserScriptLanguage::Node, "node", "-e"},
    {UserScriptLanguage::Python, "python", "-c"},
};

namespace fs = std::filesystem;
using testing::broken_copies;
using testing::read_file;
using testing::TempDir;
using testing::wait_for;
using testing::write_file;

using tolvex::testing::repeat;

// The language is fixed to Bash and the creation time to 0; tests that compare created_at_ms or
// whole stores rely on both.
UserScript script(std::string id, std::string name, std::int64_t updated = 0, std::string code = "echo hi") {
  return {std::move(id), std::move(name), UserScriptLanguage::Bash, std::move(code), 0, updated};
}

std::string status_text(const Status& s) {
  return s ? "ok" : s.error();
}

// Uses the same unit as the stored times, so a reading before and one after a call bracket the
// stamp that the call makes.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> names_of(const UserScriptsStore& store) {
  std::vector<std::string> names;
  for (const auto& s : store.scripts) names.push_back(s.name);
  return names;
}

TEST(ValidateScript, LimitsAndMessages) {
  const std::string id121(121, 'i');
  struct Case {
    UserScript script;
    std::string expected;
  } cases[] = {
      {script("a", "n"), "ok"},
      {script(" \u00a0 ", "n"), "Script id cannot be empty."},
      {script(std::string(120, 'i'), "n"), "ok"},
      {script("  " + id121 + "  ", "n"), "Script id '" + id121 + "' cannot exceed 120 characters."},
      {script("a", "\u2003\t"), "Script name cannot be empty."},
      {script("a", " " + repeat("\u00e9", 72) + " "), "ok"},
      {script("a", repeat("n", 73)), "Script name cannot exceed 72 characters."},
      {script("a", "n", 0, " \n\t "), "Script code cannot be empty."},
      {script("a", "n", 0, "\n\n" + repeat("\u00e9", 20000) + "\n\n"), "ok"},
      {script("a", "n", 0, repeat("x", 20001)), "Script code cannot exceed 20000 characters."},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(validate_script(c.script)), c.expected) << c.script.id;
}

TEST(ValidateScriptsStore, VersionCountAndDuplicateIds) {
  std::vector<UserScript> many;
  for (int i = 0; i < 401; ++i) many.push_back(script("id-" + std::to_string(i), "n"));
  std::vector<UserScript> four_hundred(many.begin(), many.begin() + 400);
  // The last row holds both an empty id and, after it, a duplicate; the empty id is the one
  // reported. The 400 and 401 script rows sit on either side of the limit.
  struct Case {
    UserScriptsStore store;
    std::string expected;
  } cases[] = {
      {{1, {}}, "ok"},
      {{0, {}}, "Scripts store version must be greater than 0."},
      {{255, four_hundred}, "ok"},
      {{1, many}, "Scripts store cannot exceed 400 scripts."},
      {{1, {script("a", "n"), script("A", "n"), script(" a", "n")}}, "ok"},  // ids compared as stored
      {{1, {script("a", "n"), script("b", "n"), script("a", "m")}}, "Duplicate script id 'a' found."},
      {{1, {script("a", "n"), script("", "m"), script("a", "m")}}, "Script id cannot be empty."},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(validate_scripts_store(c.store)), c.expected);
}

TEST(UpsertScript, CreatesWithGeneratedIdAndCutsNameAndCode) {
  const std::int64_t before = now_ms();
  auto r = upsert_script({1, {}}, std::nullopt, "  " + repeat("\u00e9", 100) + " ",
                         UserScriptLanguage::Python, "\n" + repeat("c", 25000));
  const std::int64_t after = now_ms();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->scripts.size(), 1u);
  const UserScript& s = r->scripts[0];
  // The id is "script-", the creation time in milliseconds and eight hex digits: 7 + 13 + 1 + 8 =
  // 29 characters. Thirteen digits fit any clock between 2001 and 2286.
  EXPECT_TRUE(std::regex_match(s.id, std::regex("script-[0-9]{13}-[0-9a-f]{8}"))) << s.id;
  EXPECT_EQ(s.id.size(), 29u);
  // The name is trimmed first and then cut, so the leading blanks do not use up any of the 72
  // characters.
  EXPECT_EQ(s.name, repeat("\u00e9", 72));
  // The leading newline counts towards the limit, which leaves room for 19999 of the letters.
  EXPECT_EQ(s.code, "\n" + repeat("c", 19999));  // cut, not trimmed
  EXPECT_EQ(s.language, UserScriptLanguage::Python);
  EXPECT_EQ(s.created_at_ms, s.updated_at_ms);
  EXPECT_GE(s.created_at_ms, before);
  EXPECT_LE(s.created_at_ms, after);
  // Skips the seven characters of "script-" to show that the id and the creation time come from
  // the same clock reading.
  EXPECT_EQ(s.id.substr(7, 13), std::to_string(s.created_at_ms));

  // A blank id creates too; ids differ between creates.
  auto second = upsert_script(*r, "  ", "two", UserScriptLanguage::Node, "x");
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->scripts.size(), 2u);
  EXPECT_NE(second->scripts[0].id, second->scripts[1].id);
}

TEST(UpsertScript, RefusesBlankNameAndCode) {
  const UserScriptsStore store{1, {script("a", "n")}};
  // An id that is given but not found is an error, never a create; only a missing or blank id
  // creates. "A" does not find "a", since ids are compared with their case.
  struct Case {
    std::optional<std::string_view> id;
    const char* name;
    const char* code;
    const char* error;
  } cases[] = {
      {std::nullopt, " \u3000 ", "x", "Script name cannot be empty."},
      {std::nullopt, "n", "\n \n", "Script code cannot be empty."},
      {"a", "", "x", "Script name cannot be empty."},
      {"A", "n", "x", "Script could not be found."},
      {"script-1-00000000", "n", "x", "Script could not be found."},
  };
  for (const auto& c : cases) {
    auto r = upsert_script(store, c.id, c.name, UserScriptLanguage::Bash, c.code);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(UpsertScript, UpdateKeepsIdAndCreationTimeAndMovesToTop) {
  const UserScriptsStore store{
      3, {script("newer", "Newer", 2000), script("x", "Old", 1000), script(" y", "Y", 10)}};
  const std::int64_t before = now_ms();
  // The id is trimmed, including the no-break space, before it is looked up, so this finds "x".
  // The name is trimmed as well, but the code keeps its blanks.
  auto r = upsert_script(store, "\u00a0x\t", "  Renamed ", UserScriptLanguage::Node, " code ");
  ASSERT_TRUE(r) << r.error();
  // The result carries version 1 although the store came in with 3.
  EXPECT_EQ(r->version, 1);
  // The update stamps the current time, far above the 2000 of "Newer", and the newest script is
  // listed first.
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"Renamed", "Newer", "Y"}));
  const UserScript& s = r->scripts[0];
  EXPECT_EQ(s.id, "x");
  EXPECT_EQ(s.code, " code ");
  EXPECT_EQ(s.language, UserScriptLanguage::Node);
  EXPECT_EQ(s.created_at_ms, 0);
  EXPECT_GE(s.updated_at_ms, before);
  // The stored id " y" has a blank; an update names it only byte for byte.
  EXPECT_EQ(upsert_script(store, " y", "n", UserScriptLanguage::Bash, "x").error(),
            "Script could not be found.");
}

TEST(UpsertScript, SortsByUpdateTimeThenLowerCasedName) {
  // A time far beyond the present, so that the script created below, stamped now, sorts last even
  // though "AAA" would come early by name.
  const std::int64_t future = 9000000000000000;
  UserScriptsStore store{
      1,
      {script("1", "beta", future), script("2", "\u00c9b", future), script("3", "Alpha", future),
       script("4", "\u00e9a", future), script("5", "ab", future), script("6", "a", future),
       script("7", "Same", future), script("8", "same", future), script("9", "zzz", future + 1)}};
  auto r = upsert_script(store, std::nullopt, "AAA", UserScriptLanguage::Bash, "x");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"zzz", "a", "ab", "Alpha", "beta", "Same", "same",
                                                    "\u00e9a", "\u00c9b", "AAA"}));
  std::vector<std::string> ids;
  for (const auto& s : r->scripts) ids.push_back(s.id);
  EXPECT_EQ(ids[5], "7");  // equal keys keep their order
  EXPECT_EQ(ids[6], "8");
}

TEST(UpsertScript, The401stCreateFails) {
  UserScriptsStore store{1, {}};
  for (int i = 0; i < 400; ++i) store.scripts.push_back(script("id-" + std::to_string(i), "n"));
  auto r = upsert_script(store, std::nullopt, "one more", UserScriptLanguage::Bash, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Scripts store cannot exceed 400 scripts.");
  // The store is not altered by the failed call; a changed copy is returned only on success.
  EXPECT_EQ(store.scripts.size(), 400u);
  // An update leaves the count at 400, so a full store can still be edited.
  EXPECT_TRUE(upsert_script(store, "id-7", "update", UserScriptLanguage::Bash, "x"));
}

TEST(DeleteScript, RemovesByExactIdAndKeepsOrder) {
  const UserScriptsStore store{4, {script("c", "C"), script("a", "A"), script("b", "B")}};
  auto r = delete_script(store, " a\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, 1);
  // These scripts all have update time 0, so a sort by name would give B before C. Keeping C first
  // shows that deleting does not sort again.
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(delete_script(store, " \t").error(), "Script id cannot be empty.");
  EXPECT_EQ(delete_script(store, "A").error(), "Script could not be found.");
}

TEST(ScriptsJson, WritesEveryFieldInOrder) {
  // The negative creation time shows that times are written as signed numbers, and the slash in
  // the code must come out without a backslash.
  UserScriptsStore store{2, {{"s1", "Name", UserScriptLanguage::Node, "console.log(\"/\")\n", -5, 7}}};
  EXPECT_EQ(json::compact(to_json(store)),
            R"({"version":2,"scripts":[{"id":"s1","name":"Name","language":"node",)"
            R"("code":"console.log(\"/\")\n","createdAtMs":-5,"updatedAtMs":7}]})");
  ScriptRunResult result{false, -1, "out\u00e9", "", "Script failed with exit code -1."};
  EXPECT_EQ(json::compact(to_json(result)), R"({"ok":false,"exitCode":-1,"stdout":"out)"
                                            "\u00e9"
                                            R"(","stderr":"","message":"Script failed with exit code -1."})");
}

TEST(ScriptsFile, SavesAtomicallyAndLoadsWithoutRewriting) {
  TempDir dir;
  // Neither "a" nor "b" exists yet; saving has to create the parent folders.
  auto path = dir / "a/b/scripts.json";
  UserScriptsStore store{3, {script("z", "Z", 5), script("a", "A", 9)}};
  auto saved = save_scripts_store(path, store);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, store);
  const std::string text = read_file(path);
  // The file uses two-space indentation and ends at the closing brace, with no newline after it.
  EXPECT_EQ(text,
            "{\n  \"version\": 3,\n  \"scripts\": [\n    {\n      \"id\": \"z\",\n      \"name\": \"Z\",\n"
            "      \"language\": \"bash\",\n      \"code\": \"echo hi\",\n      \"createdAtMs\": 0,\n"
            "      \"updatedAtMs\": 5\n    },\n    {\n      \"id\": \"a\",\n      \"name\": \"A\",\n"
            "      \"language\": \"bash\",\n      \"code\": \"echo hi\",\n      \"createdAtMs\": 0,\n"
            "      \"updatedAtMs\": 9\n    }\n  ]\n}");
  auto loaded = load_or_create_scripts_store(path);
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(*loaded, store);  // file order (not sorted) and version kept
  // Exactly one entry in the folder means that saving left no temporary file beside the store.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);

  // Validation comes before any writing: the refused store must leave the earlier file byte for
  // byte as it was, which the last check confirms.
  auto invalid = save_scripts_store(path, {0, {}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, FileErrorKind::InvalidInput);
  EXPECT_EQ(invalid.error().text, "Scripts store version must be greater than 0.");
  EXPECT_EQ(read_file(path), text);
}

TEST(ScriptsFile, ReadsDefaultsAndLanguageForms) {
  // A missing script list reads as empty and missing times read as 0. The language may be a name
  // or a one-key map, unknown keys are skipped, and arrays are read by position: in the last row
  // the 4 is the creation time and the update time is left out.
  struct Case {
    const char* text;
    UserScriptsStore expected;
  } cases[] = {
      {R"({"version":1})", {1, {}}},
      {R"({"version":9,"scripts":[{"id":"a","name":"n","language":{"python":null},"code":"c","extra":[]}]})",
       {9, {{"a", "n", UserScriptLanguage::Python, "c", 0, 0}}}},
      {R"([1,[["a","n","node","c",4]]])", {1, {{"a", "n", UserScriptLanguage::Node, "c", 4, 0}}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "scripts.json", c.text);
    auto loaded = load_or_create_scripts_store(dir / "scripts.json");
    ASSERT_TRUE(loaded) << c.text;
    EXPECT_EQ(*loaded, c.expected) << c.text;
    // Even a text unlike the writer's own layout stays untouched, so loading an existing valid
    // file does not write it back.
    EXPECT_EQ(read_file(dir / "scripts.json"), c.text);
  }
}

TEST(ScriptsFile, MissingFileIsCreatedAndWriteFailuresReported) {
  TempDir dir;
  auto loaded = load_or_create_scripts_store(dir / "new/scripts.json");
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(*loaded, (UserScriptsStore{1, {}}));
  EXPECT_EQ(read_file(dir / "new/scripts.json"), "{\n  \"version\": 1,\n  \"scripts\": []\n}");
  EXPECT_TRUE(broken_copies(dir / "new").empty());

  // A plain file stands where a folder is needed, so the path beneath it fails with "Not a
  // directory" rather than counting as a missing file to create.
  write_file(dir / "blocker", "");
  auto blocked = load_or_create_scripts_store(dir / "blocker/scripts.json");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "Not a directory (os error 20)");
}

TEST(BuildCommand, OneProgramAndTwoArguments) {
  for (const auto& c : kInterpreters) {
    // The code must arrive as one argument with its quotes, blanks and final newline intact. There
    // is no quoting or trimming at this step; the captured run trims before it.
    ScriptCommand command = build_command(c.language, " a 'b' \"$c\"\n");
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(command.args, (std::vector<std::string>{c.flag, " a 'b' \"$c\"\n"}));
  }
}

// Fake bash, node and python first on PATH: each records its name, flag and code and its pid in
// the log folder, then runs the code with /bin/sh.
class FakeInterpreters : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // Copied at once, because the pointer from getenv may stop being valid when PATH is set below.
    old_path_ = path ? path : "";
    fs::create_directories(bin());
    fs::create_directories(log());
    for (const char* name : {"bash", "node", "python"}) {
      const std::string l = log().string();
      // The pid goes to a temporary name and is then moved, so a test waiting for "pid" never
      // reads a half-written file, and the other three logs are complete by then. The final exec
      // keeps the process id, so the logged pid is also that of the shell running the code. The
      // log path stands in single quotes and must not contain one itself.
      write_file(bin() / name,
                 "#!/bin/sh\n"
                 "printf %s \"${0##*/}\" > '" +
                     l +
                     "/program'\n"
                     "printf %s \"$1\" > '" +
                     l +
                     "/flag'\n"
                     "printf %s \"$2\" > '" +
                     l +
                     "/code'\n"
                     "echo $$ > '" +
                     l + "/pid.tmp' && mv '" + l + "/pid.tmp' '" + l +
                     "/pid'\n"
                     "exec /bin/sh -c \"$2\"\n");
      fs::permissions(bin() / name, fs::perms::owner_all);
    }
    // The old PATH stays behind the fakes, since their scripts and the test code still need tools
    // such as mv, cat and head.
    set_path(bin().string() + ":" + old_path_);
  }
  // Also undoes the PATH that a test set for itself, so later tests find their programs again.
  void TearDown() override { set_path(old_path_); }

  static void set_path(const std::string& value) { setenv("PATH", value.c_str(), 1); }
  fs::path bin() const { return dir_ / "bin"; }
  fs::path log() const { return dir_ / "log"; }
  std::string logged(const char* what) const { return read_file(log() / what); }

  // For runs that are expected to start. A start error is recorded as a test failure and an empty
  // result returned, so the caller's checks go on without reading a missing value. Tests that
  // expect an error call run_script_capture directly.
  ScriptRunResult run(UserScriptLanguage language, std::string_view code) {
    auto r = run_script_capture(language, code);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ScriptRunResult{};
  }

  TempDir dir_;
  std::string old_path_;
};

TEST_F(FakeInterpreters, CapturedRunPassesTrimmedCodeToEachInterpreter) {
  for (const auto& c : kInterpreters) {
    auto r = run(c.language, "\n  printf '%s|' \"a b\" '$HOME' '\"q\"'  \n\n");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.exit_code, 0);
    // printf repeats its format for each of the three arguments. "a b" staying whole and $HOME
    // staying literal show that the code was not expanded or split on its way to the interpreter.
    EXPECT_EQ(r.stdout_text, "a b|$HOME|\"q\"|");
    EXPECT_EQ(r.message, "Script finished successfully.");
    EXPECT_EQ(logged("program"), c.program);
    EXPECT_EQ(logged("flag"), c.flag);
    EXPECT_EQ(logged("code"), "printf '%s|' \"a b\" '$HOME' '\"q\"'");
  }
}

TEST_F(FakeInterpreters, CapturedRunReportsFailuresAsResults) {
  auto failed = run(UserScriptLanguage::Python, "echo to-out; echo to-err >&2; exit 3");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.stdout_text, "to-out\n");
  EXPECT_EQ(failed.stderr_text, "to-err\n");
  EXPECT_EQ(failed.message, "Script failed with exit code 3.");

  // The fake has replaced itself with this shell, so $$ is the child process itself. Death by a
  // signal has no exit code and is reported as -1, with the output written before it kept.
  auto killed = run(UserScriptLanguage::Node, "echo partial; kill -KILL $$");
  EXPECT_FALSE(killed.ok);
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.stdout_text, "partial\n");
  EXPECT_EQ(killed.message, "Script failed with exit code -1.");
}

TEST_F(FakeInterpreters, CapturedRunSeesEndOfInputAndDecodesLossily) {
  // cat returns only when standard input is at its end, so a run that handed on an open input
  // could hang here.
  auto eof = run(UserScriptLanguage::Bash, "cat; if read x; then echo data; else echo eof; fi");
  EXPECT_EQ(eof.stdout_text, "eof\n");

  // The byte \377 can never occur in UTF-8 and \303 starts a sequence that is cut off, so each
  // becomes one replacement character. \300 and \257 form no valid sequence and are replaced one
  // by one.
  auto bytes = run(UserScriptLanguage::Bash, "printf 'a\\377b\\303'; printf '\\300\\257z' >&2");
  EXPECT_EQ(bytes.stdout_text, "a\uFFFDb\uFFFD");
  EXPECT_EQ(bytes.stderr_text, "\uFFFD\uFFFDz");
}

TEST_F(FakeInterpreters, CapturedRunCollectsLargeOutputOnBothStreams) {
  // Each burst of one mebibyte is far more than a pipe normally holds. Reading one stream to its
  // end before the other would leave the child blocked on a full pipe, and the run would never
  // finish.
  auto r = run(UserScriptLanguage::Bash,
               "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o;"
               "head -c 1048576 /dev/zero | tr '\\0' e >&2");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.stdout_text, std::string(1048576, 'o'));
  EXPECT_EQ(r.stderr_text, std::string(std::size_t{2} * 1048576, 'e'));
}

TEST_F(FakeInterpreters, CapturedRunRefusesCodeBeforeStarting) {
  // The explicit length of 8 keeps the zero byte inside the string. Such code passes the text
  // checks but cannot be handed over as a program argument, so it fails at the start with error
  // 22.
  struct Case {
    std::string code;
    const char* error;
  } cases[] = {
      {" \n\t\u3000", "Script code cannot be empty."},
      {" " + std::string(20001, 'x') + " ", "Script code cannot exceed 20000 characters."},
      {std::string("echo a\0b", 8),
       "Could not execute script runtime. Ensure it is installed. Details: Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto r = run_script_capture(UserScriptLanguage::Bash, c.code);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // The fakes log their name first, so a missing log shows that none of the refused codes reached
  // an interpreter.
  EXPECT_FALSE(fs::exists(log() / "program"));
  // The blanks make 20002 characters, but the limit applies after trimming. Only the presence of a
  // result matters: the long word is no real command, and a failing script still gives a result.
  EXPECT_TRUE(run_script_capture(UserScriptLanguage::Bash, " " + std::string(20000, ':') + " "));
}

TEST_F(FakeInterpreters, MissingInterpreterIsAnError) {
  TempDir empty;
  // PATH now holds nothing but an empty folder, which hides both the fakes and any installed
  // interpreter.
  set_path(empty.path().string());
  auto captured = run_script_capture(UserScriptLanguage::Python, "print(1)");
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(),
            "Could not execute script runtime. Ensure it is installed. Details: No such file or directory "
            "(os error 2)");

  Status detached = run_script_detached(script("s", "My script", 0, "print(1)"));
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), "Could not start script 'My script': No such file or directory (os error 2)");
}

TEST_F(FakeInterpreters, DetachedRunPassesStoredCodeAndIsReaped) {
  // The blank lines around the command are there for the last check: a detached run passes the
  // code as stored, while a captured run trims it.
  const std::string code = "\n  touch '" + (log() / "ran").string() + "'\n\n";
  UserScript s{"s", " Named ", UserScriptLanguage::Node, code, 0, 0};
  Status started = run_script_detached(s);
  ASSERT_TRUE(started) << started.error();

  ASSERT_TRUE(wait_for([&] { return fs::exists(log() / "pid"); }));
  const pid_t pid = std::stoi(logged("pid"));
  const auto proc = fs::path("/proc") / std::to_string(pid);
  // A zombie keeps its /proc entry, so its disappearance means the child was reaped.
  EXPECT_TRUE(wait_for([&] { return !fs::exists(proc); }));
  // Cleared first so that ECHILD below can only come from this waitpid call. It means that the
  // process is no longer a child waiting to be collected.
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(fs::exists(log() / "ran"));
  EXPECT_EQ(logged("program"), "node");
  EXPECT_EQ(logged("flag"), "-e");
  EXPECT_EQ(logged("code"), code);
}

TEST_F(FakeInterpreters, DetachedRunValidatesFirst) {
  // The first two rows fail validation. The third, whose length of 5 includes the zero byte,
  // passes it and fails only when the process is started, hence the message with the script's
  // name.
  struct Case {
    UserScript script;
    const char* error;
  } cases[] = {
      {script("s", "n", 0, "  "), "Script code cannot be empty."},
      {script("", "n"), "Script id cannot be empty."},
      {script("s", "n", 0, std::string("echo\0", 5)),
       "Could not start script 'n': Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    Status r = run_script_detached(c.script);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(log() / "program"));
}

TEST(RealBash, RunsAsALoginShell) {
  // A login shell reads start-up files from the home directory, and anything they print would join
  // the output compared below.
  testing::TempHome home;
  auto r =
      run_script_capture(UserScriptLanguage::Bash, "shopt -q login_shell && echo login; echo $((1 + 2))");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->stdout_text, "login\n3\n");
}

}  // namespace
}  // namespace tolvex::scripts
