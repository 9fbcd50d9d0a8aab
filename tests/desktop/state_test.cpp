// DesktopState: copies share every field that changes, the rules' home pruned against the layouts,
// applying smart layout (saved, in force and sent only when the layout changes), and the context
// watcher's tick with its two signatures.
#include "desktop/state.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "desktop/context_watcher.hpp"
#include "desktop/desktop_fixture.hpp"
#include "grid/fixtures.hpp"
#include "grid/json.hpp"
#include "json/tree.hpp"
#include "server/state/browser_context.hpp"
#include "smart_layout/config.hpp"

namespace tolvex::desktop {
namespace {

namespace fs = std::filesystem;
using testing::DesktopFixture;
using testing::mode_config;
using testing::two_layouts;
using testing::variable_rule;
using tolvex::testing::read_file;
using tolvex::testing::with_file_modes_obeyed;
using tolvex::testing::write_file;

// Tells whether a file was saved again even when its text is the same: a save creates a new file
// in the folder, so an unchanged inode means no save took place. A file that cannot be read by
// stat gives 0.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The profile is fixed, so two tabs made here differ only in title and URL.
server::BrowserContextSnapshot tab(std::string title, std::string url) {
  return {"profile-1", "Work", std::move(title), std::move(url)};
}

TEST(DesktopState, ACopySharesEveryFieldThatChanges) {
  DesktopFixture f;
  // The copy is taken before the changes, so whatever it shows afterwards can only have come
  // through objects it shares with the original.
  DesktopState copy = f.state;
  f.set_variables({{"MODE", "b"}});
  scripts::UserScriptsStore scripts;
  scripts.scripts.push_back(
      scripts::UserScript{"s1", "One", scripts::UserScriptLanguage::Bash, "true", 1, 1});
  ASSERT_TRUE(f.state.scripts_store->replace(scripts));
  ASSERT_TRUE(f.state.smart_layout->replace(mode_config(false)));
  // The focus and the window title must be shared as well; copied by value, they would still read
  // as they did when the copy was made.
  f.state.set_current_focused_application("Editor", "notes.txt");

  EXPECT_EQ(copy.user_variables->get(), (variables::UserVariables{{"MODE", "b"}}));
  ASSERT_EQ(copy.scripts_store->get().scripts.size(), 1u);
  EXPECT_EQ(copy.scripts_store->get().scripts[0].id, "s1");
  EXPECT_FALSE(copy.smart_layout_config().enabled);
  EXPECT_EQ(copy.current_focused_application(), "Editor");
  EXPECT_EQ(copy.current_window_title(), "notes.txt");
  EXPECT_EQ(copy.server_state, f.state.server_state);
  // The LAN side's variable map is the very same one.
  EXPECT_EQ(&f.state.server_state->user_stores().variables(), copy.user_variables.get());
}

TEST(DesktopState, ReadsWhatTheLanSideChangedAtOnce) {
  DesktopFixture f;
  // The variable is set through the server's stores and read through the desktop's with no reload
  // between them. The name "mode" is stored as MODE.
  ASSERT_TRUE(f.state.server_state->user_stores().set_user_variable("mode", "b"));  // a button's step
  EXPECT_EQ(f.state.user_variables->get(), (variables::UserVariables{{"MODE", "b"}}));
  f.state.server_state->browser_context().set(tab("Docs", "https://docs.example/"));
  variables::VariablesSnapshot snapshot = f.state.variables_snapshot();
  ASSERT_EQ(snapshot.user_variables.size(), 1u);
  EXPECT_EQ(snapshot.user_variables[0].name, "MODE");
  EXPECT_EQ(snapshot.user_variables[0].value, "b");
  std::map<std::string, std::string> system;
  // The entries go into a map so that they can be looked up by name whatever their order. A
  // missing name reads as an empty string and fails the comparison.
  for (const auto& entry : snapshot.system_variables) system[entry.name] = entry.value;
  EXPECT_EQ(system["CURRENT_BROWSER_TAB_TITLE"], "Docs");
  EXPECT_EQ(system["BROWSER_PROFILE_NAME"], "Work");

  EXPECT_EQ(f.state.server_info().token, "ABC123");
  // The token is replaced in its store alone, and the next server_info must show it, so the token
  // is read at each call and not kept from start-up.
  ASSERT_TRUE(f.state.server_state->token().replace("NEW456"));
  server::ServerInfo info = f.state.server_info();
  EXPECT_EQ(info.token, "NEW456");
  EXPECT_EQ(info.port, 3875);
  EXPECT_EQ(info.local_url, "http://127.0.0.1:3875");
  EXPECT_EQ(info.network_url, std::nullopt);
}

TEST(DesktopState, PruningWritesOnlyWhenARuleGoes) {
  smart_layout::SmartLayoutConfig config = mode_config();
  // The fallback names "gone" as well as a rule does, to show that pruning looks at the rules
  // only.
  config.fallback_layout_id = "gone";
  config.rules.push_back(variable_rule("to-gone", "MODE", "x", "gone"));
  DesktopFixture f(two_layouts(), config);

  // Every rule's layout exists: nothing is written, even though the file differs from memory.
  grid::GridLayoutStore with_gone = two_layouts();
  // With "gone" among the layouts both rules have a target, so the first prune has nothing to
  // remove.
  with_gone.layouts.push_back(testing::saved_layout("gone"));
  // This text is not a valid config, so it cannot be mistaken for something a save wrote.
  write_file(f.rules_path(), "left as it is");
  ASSERT_TRUE(smart_layout::prune_smart_layout_rules_for_store(*f.state.smart_layout, with_gone));
  EXPECT_EQ(read_file(f.rules_path()), "left as it is");
  EXPECT_EQ(f.state.smart_layout_config().rules.size(), 2u);

  // "gone" is missing: its rule goes, the fallback naming it stays.
  ASSERT_TRUE(smart_layout::prune_smart_layout_rules_for_store(*f.state.smart_layout, two_layouts()));
  // The file is parsed again and compared with memory, so the pruned rules must be both saved and
  // in force.
  auto on_disk = smart_layout::config_from_text(read_file(f.rules_path()));
  ASSERT_TRUE(on_disk) << on_disk.error();
  EXPECT_EQ(*on_disk, f.state.smart_layout_config());
  ASSERT_EQ(on_disk->rules.size(), 1u);
  EXPECT_EQ(on_disk->rules[0].id, "to-b");
  EXPECT_EQ(on_disk->fallback_layout_id, "gone");
}

TEST(DesktopState, APruneThatCannotSaveKeepsTheRule) {
  smart_layout::SmartLayoutConfig config = mode_config();
  config.rules.push_back(variable_rule("to-gone", "MODE", "x", "gone"));
  DesktopFixture f(two_layouts(), config);
  fs::path dir = f.rules_path().parent_path();
  // A save needs to create a file in this folder, so taking away write permission makes it fail
  // while reading still works.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  with_file_modes_obeyed([&] {
    Status pruned = smart_layout::prune_smart_layout_rules_for_store(*f.state.smart_layout, two_layouts());
    // An ASSERT inside the lambda leaves only the lambda, so the modes are restored below even
    // when it fails.
    ASSERT_FALSE(pruned);
    EXPECT_EQ(pruned.error(), "Permission denied (os error 13)");
  });
  fs::permissions(dir, fs::perms::owner_all);
  // The save comes before the change in memory, so both rules are still in force after the
  // failure.
  EXPECT_EQ(f.state.smart_layout_config().rules.size(), 2u);
}

TEST(ApplySmartLayout, SwitchesSavesAndTellsThePanelsOnlyOnAChange) {
  DesktopFixture f;
  ino_t before_inode = inode(f.layout_path());

  // No rule matches and the fallback is already active.
  EXPECT_EQ(f.state.apply_smart_layout().value(), false);
  EXPECT_EQ(inode(f.layout_path()), before_inode);
  EXPECT_TRUE(f.sent().empty());

  // The "to-b" rule now matches, and its layout differs from the active one, "a".
  f.set_variable("MODE", "b");
  EXPECT_EQ(f.state.apply_smart_layout().value(), true);
  EXPECT_EQ(f.active(), "b");
  // This is the starting store with only the active id changed, so any other difference on disk
  // fails the comparison.
  grid::GridLayoutStore expected = two_layouts("b");
  auto on_disk = json::read_text(f.layout_file(), grid::read_layout_store);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, expected);  // only activeLayoutId changed
  // Reading the sent messages also takes them, which is why the check after the third apply
  // expects none although one was sent here.
  std::vector<std::string> sent = f.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].ends_with(R"("type":"grid/layout"})")) << sent[0];
  EXPECT_EQ(sent[0],
            grid::testing::layout_message(grid::testing::starter_layout_json()));  // "b" is a starter layout

  // The same context again: nothing to do.
  ino_t switched_inode = inode(f.layout_path());
  // The rule still matches, but "b" is already active: the result is false, with no save and no
  // message.
  EXPECT_EQ(f.state.apply_smart_layout().value(), false);
  EXPECT_EQ(inode(f.layout_path()), switched_inode);
  EXPECT_TRUE(f.sent().empty());
}

TEST(ApplySmartLayout, DisabledNeverWritesOrSends) {
  // The rule would match MODE=b, so only the disabled flag holds the switch back. The result is a
  // plain false and not an error.
  DesktopFixture f(two_layouts(), mode_config(false));
  ino_t before = inode(f.layout_path());
  f.set_variable("MODE", "b");
  EXPECT_EQ(f.state.apply_smart_layout().value(), false);
  EXPECT_EQ(f.active(), "a");
  EXPECT_EQ(inode(f.layout_path()), before);
  EXPECT_TRUE(f.sent().empty());
}

TEST(ApplySmartLayout, AFailedSaveChangesNothingAndALaterApplyTriesAgain) {
  DesktopFixture f;
  std::string before = f.layout_file();
  fs::path dir = f.layout_path().parent_path();
  // The variable is set before the folder is locked, because saving it needs the same write
  // permission.
  f.set_variable("MODE", "b");
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  with_file_modes_obeyed([&] {
    auto applied = f.state.apply_smart_layout();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "Permission denied (os error 13)");
  });
  fs::permissions(dir, fs::perms::owner_all);
  // The save comes first, so its failure leaves the old layout active, the file as it was and the
  // panels untold.
  EXPECT_EQ(f.active(), "a");
  EXPECT_EQ(f.layout_file(), before);
  EXPECT_TRUE(f.sent().empty());
  // Only the folder's modes changed since the failure. The apply keeps no memory of a failed
  // attempt, so calling it again is enough, unlike the watcher's tick, which skips a context it
  // has already seen.
  EXPECT_EQ(f.state.apply_smart_layout().value(), true);
  EXPECT_EQ(f.active(), "b");
}

TEST(ContextWatcher, Signatures) {
  EXPECT_EQ(browser_signature(std::nullopt), "");
  // The "|" inside the URL is not escaped, so the text cannot be split back into its fields; it
  // serves only for comparison.
  EXPECT_EQ(browser_signature(server::BrowserContextSnapshot{"p", "Name", "Title", "https://x/?a|b"}),
            "p|Name|Title|https://x/?a|b");
  // Four empty fields still leave three separators, so an empty snapshot differs from no snapshot,
  // whose signature is empty.
  EXPECT_EQ(browser_signature(server::BrowserContextSnapshot{}), "|||");
  // Names come out in byte order however they were given: B before A gives "A=1|B=2", and "A",
  // "_", "a" is the order of upper case, underscore and lower case. An empty value keeps its "=".
  struct Case {
    variables::UserVariables map;
    const char* signature;
  } cases[] = {
      {{}, ""},
      {{{"A", "1"}}, "A=1"},
      {{{"B", "2"}, {"A", "1"}}, "A=1|B=2"},
      {{{"A", "1|B=2"}}, "A=1|B=2"},  // not escaped: the same text as two variables
      {{{"A", ""}, {"_", "x"}, {"a", "y"}}, "A=|_=x|a=y"},
  };
  for (const auto& c : cases) EXPECT_EQ(variables_signature(c.map), c.signature);
}

TEST(ContextWatcher, AppliesOnlyWhenTheContextChanged) {
  DesktopFixture f;
  // One watch runs through the whole test, so what each tick saw is the baseline for the next.
  ContextWatch watch(f.state);
  // Nothing to see at the first tick: no variables, no browser tab, the focus as detected.
  EXPECT_FALSE(watch.tick());

  // The rows build on each other and must stay in order. "applies" is what tick returns, which is
  // whether an apply was tried and not whether the layout changed: with MODE at "c" the fallback
  // "a" is active, and adding OTHER still gives true while "a" stays.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool applies;
    const char* active;
  } steps[] = {
      {"a variable appears", [&] { f.set_variable("MODE", "b"); }, true, "b"},
      {"nothing changed", [] {}, false, "b"},
      {"the same value again", [&] { f.set_variable("MODE", "b"); }, false, "b"},
      {"the value changes", [&] { f.set_variable("MODE", "c"); }, true, "a"},
      {"another variable", [&] { f.set_variable("OTHER", "1"); }, true, "a"},
      {"a variable goes",
       [&] {
         // The whole map is replaced, so OTHER goes and the signature shrinks from
         // "MODE=c|OTHER=1" to "MODE=c".
         f.set_variables({{"MODE", "c"}});
       },
       true, "a"},
      {"a tab is reported", [&] { f.state.server_state->browser_context().set(tab("Docs", "u")); }, true,
       "a"},
      {"the same tab again", [&] { f.state.server_state->browser_context().set(tab("Docs", "u")); }, false,
       "a"},
      {"another tab", [&] { f.state.server_state->browser_context().set(tab("Mail", "u")); }, true, "a"},
      {"another focus", [&] { f.state.set_current_focused_application("Editor", "x"); }, true, "a"},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(watch.tick(), step.applies) << step.what;
    EXPECT_EQ(f.active(), step.active) << step.what;
  }
  // The detected focus went back into the state.
  EXPECT_EQ(f.state.current_focused_application(), "Unknown");
  // The last step counts as a change because the state said "Editor" while detection gives
  // "Unknown". The title "x" set with it is cleared too.
  EXPECT_EQ(f.state.current_window_title(), std::nullopt);
}

TEST(ContextWatcher, SignaturesThatReadTheSameCountAsUnchanged) {
  DesktopFixture f;
  // Set before the watch's first tick, this gives the signature "A=1|B=2", which the two variables
  // set later give as well.
  f.set_variables({{"A", "1|B=2"}});
  ContextWatch watch(f.state);
  EXPECT_TRUE(watch.tick());  // the first tick with a variable applies once
  f.set_variables({{"A", "1"}, {"B", "2"}});
  EXPECT_FALSE(watch.tick());
}

TEST(ContextWatcher, AFailedApplyIsPrintedAndNotRetriedForTheSameContext) {
  DesktopFixture f;
  ContextWatch watch(f.state);
  // The first tick takes the empty context as its baseline, so the next one sees MODE as a change.
  EXPECT_FALSE(watch.tick());
  f.set_variable("MODE", "b");  // saved while the folder may still be written
  fs::path dir = f.layout_path().parent_path();
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  std::string printed;
  with_file_modes_obeyed([&] {
    ::testing::internal::CaptureStderr();
    // The tick returns true although the apply fails, and the signature is remembered all the
    // same. The second tick therefore finds no change, and one line is printed, not two.
    EXPECT_TRUE(watch.tick());
    EXPECT_FALSE(watch.tick());
    printed = ::testing::internal::GetCapturedStderr();
  });
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(printed, "smart layout apply failed after context change: Permission denied (os error 13)\n");
  EXPECT_EQ(f.active(), "a");
  f.set_variable("MODE", "bb");
  f.set_variable("MODE", "b");
  EXPECT_FALSE(watch.tick());  // back to the signature it saw: no change
  // The signature becomes "MODE=b|X=1", a new context. The folder can be written again, so this
  // apply makes the switch to "b" that failed before.
  f.set_variable("X", "1");
  EXPECT_TRUE(watch.tick());
  EXPECT_EQ(f.active(), "b");
}

TEST(ContextWatcher, DisabledStillAppliesButNothingSwitches) {
  DesktopFixture f(two_layouts(), mode_config(false));
  ContextWatch watch(f.state);
  f.set_variable("MODE", "b");
  // The layout file's inode is taken just before the tick, so the comparison below covers that
  // tick alone.
  ino_t before = inode(f.layout_path());
  // The context did change, so the tick reports an apply; the disabled rules make that apply do
  // nothing.
  EXPECT_TRUE(watch.tick());
  EXPECT_EQ(f.active(), "a");
  EXPECT_EQ(inode(f.layout_path()), before);
  EXPECT_TRUE(f.sent().empty());
}

}  // namespace
}  // namespace tolvex::desktop
