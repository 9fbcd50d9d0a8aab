// The layout and smart-layout commands against real stores and a real LAN server: the commit's
// order (saved, in force, rules pruned, panels told), its refusals, the rules' failed save that
// still tells the panels, set_grid_layout on the active layout, and set_smart_layout_config with
// its apply and its line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "desktop/command_fixture.hpp"
#include "desktop/desktop_fixture.hpp"
#include "grid/fixtures.hpp"

namespace tolvex::desktop::testing {
namespace {

using grid::testing::button_json;
using grid::testing::file_form;
using grid::testing::layout_of;
using grid::testing::starter_layout_json;

// Tells a replaced file from an untouched one: a save that puts a new file at the path changes the
// inode even when the content stays the same. If stat fails, the expectation is recorded and the
// zeroed struct gives 0.
ino_t inode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Goes through the program's own compact text and parses it again, so layouts are compared as JSON
// values and key order plays no part.
json layout_json(const grid::GridLayout& layout) {
  return json::parse(tolvex::json::compact(grid::to_json(layout)));
}

json store_json(const grid::GridLayoutStore& store) {
  return json::parse(tolvex::json::compact(grid::to_json(store)));
}

// The matcher is "Unknown" with Equals because that is the focus these tests run under, so an
// enabled rule matches as soon as the config is switched on. The source stays at its default,
// which the saved file shows as "focused_application".
smart_layout::SmartLayoutRule focus_rule(std::string id, std::string layout, bool enabled = true) {
  smart_layout::SmartLayoutRule rule;
  rule.id = std::move(id);
  rule.app_matcher = "Unknown";
  rule.layout_id = std::move(layout);
  rule.match_type = smart_layout::SmartLayoutMatchType::Equals;
  rule.enabled = enabled;
  return rule;
}

// Switched off unless asked otherwise, so that rules given to boot do not change the active layout
// while a test looks at something else.
smart_layout::SmartLayoutConfig rules(std::vector<smart_layout::SmartLayoutRule> list, bool enabled = false,
                                      std::string fallback = "b") {
  smart_layout::SmartLayoutConfig config;
  config.enabled = enabled;
  config.fallback_layout_id = std::move(fallback);
  config.rules = std::move(list);
  return config;
}

// Keeps the config's order, so a comparison checks the order of the rules as well as which ones
// are left.
std::vector<std::string> rule_ids(const smart_layout::SmartLayoutConfig& config) {
  std::vector<std::string> ids;
  for (const auto& r : config.rules) ids.push_back(r.id);
  return ids;
}

using LayoutCommands = Commands;

// Traced: layouts a, b and c shrink to a alone. r1 names b and r2 names c, so both go, r2 although
// it is disabled; r3 names a and stays.
TEST_F(LayoutCommands, SetGridLayoutsSavesPutsInForcePrunesAndTellsThePanels) {
  grid::GridLayoutStore three = two_layouts("a");
  three.layouts.push_back(saved_layout("c"));
  boot(three, rules({focus_rule("r1", "b"), focus_rule("r2", "c", false), focus_rule("r3", "a")}));
  // The panel joins before the command, so the layout message that the commit sends reaches it.
  auto client = panel();
  ASSERT_TRUE(client);
  // Deletes both layouts that rules name.
  grid::GridLayoutStore next = two_layouts("a");
  // two_layouts holds a and b and never had c, so dropping the last entry leaves a alone.
  next.layouts.pop_back();
  next.layouts[0].layout = layout_of(2, 1);

  json reply = ok("set_grid_layouts", store_arg(next));
  EXPECT_EQ(reply, store_json(next));
  // The file is compared as text, which also pins the key order and the version field.
  EXPECT_EQ(
      layout_file(),
      file_form(R"({"version":1,"activeLayoutId":"a","layouts":[{"id":"a","name":"Layout a","layout":)" +
                grid::testing::layout_json(2, 1, {button_json("1"), button_json("2")}) + "}]}"));
  EXPECT_EQ(layouts_in_force(), next);
  // Both rules of the deleted layouts are gone, in memory and in the file; the fallback stays.
  EXPECT_EQ(rule_ids(state()->smart_layout_config()), std::vector<std::string>{"r3"});
  EXPECT_EQ(smart_layout::load_or_create_config(config_path("smart-layout.json"))->rules,
            state()->smart_layout_config().rules);
  EXPECT_EQ(state()->smart_layout_config().fallback_layout_id, "b");
  auto sent = layout_messages(client->drain());
  // Saving the store and pruning two rules still adds up to a single layout message, not one per
  // step.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], layout_json(next.layouts[0].layout));
  EXPECT_EQ(ok("get_grid_layouts"), reply);
}

TEST_F(LayoutCommands, TheStoreInForceAgainIsSavedAndSentButTheRulesFileIsNotRewritten) {
  boot(two_layouts("a"), rules({focus_rule("r1", "b")}));
  auto client = panel();
  ino_t layouts_before = inode(config_path("grid-layout.json"));
  ino_t rules_before = inode(config_path("smart-layout.json"));
  ok("set_grid_layouts", store_arg(two_layouts("a")));
  // The content is the same as before, so the new inode is what shows that a save took place.
  EXPECT_NE(inode(config_path("grid-layout.json")), layouts_before);
  // Both layouts still exist, so no rule is pruned and there is nothing to write.
  EXPECT_EQ(inode(config_path("smart-layout.json")), rules_before);
  // Draining here also clears the message, so the next drain counts the second command's alone.
  EXPECT_EQ(layout_messages(client->drain()).size(), 1u);

  // Another active layout goes to the panels and is what get_grid_layout returns.
  ok("set_grid_layouts", store_arg(two_layouts("b")));
  auto sent = layout_messages(client->drain());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], ok("get_grid_layout"));
  EXPECT_EQ(layouts_in_force().active_layout_id, "b");
}

TEST_F(LayoutCommands, ARefusedStoreChangesNothingAndTellsNoOne) {
  boot(two_layouts("a"), rules({focus_rule("r1", "b")}));
  auto client = panel();
  std::string layouts_before = layout_file();
  std::string rules_before = rules_file();

  // The fault sits in the second, inactive layout, so checking just the active one would let it
  // through. A lone space counts as empty.
  grid::GridLayoutStore empty_id = two_layouts("a");
  empty_id.layouts[1].id = " ";
  // The saved ids are a and b, so c matches neither.
  grid::GridLayoutStore missing_active = two_layouts("c");
  grid::GridLayoutStore wide = two_layouts("a");
  // Nine columns is one past the limit of 8, again in the inactive layout.
  wide.layouts[1].layout = layout_of(9, 1);
  struct Case {
    grid::GridLayoutStore store;
    const char* error;
  };
  const Case cases[] = {
      {empty_id, "Layout id cannot be empty."},
      {missing_active, "Active layout id must match one saved layout."},
      {wide, "Grid columns must be between 1 and 8."},
  };
  for (const Case& c : cases) EXPECT_EQ(error("set_grid_layouts", store_arg(c.store)), c.error);
  EXPECT_EQ(error("set_grid_layout", args_with("layout", layout_json(layout_of(9, 1)))),
            "Grid columns must be between 1 and 8.");
  EXPECT_EQ(layout_file(), layouts_before);
  EXPECT_EQ(rules_file(), rules_before);
  EXPECT_EQ(layouts_in_force(), two_layouts("a"));
  // Drained once after all four refusals, so a message from any of them would show here.
  EXPECT_TRUE(layout_messages(client->drain()).empty());
}

TEST_F(LayoutCommands, ARulesFileThatCannotBeSavedStillLeavesTheNewStoreInForceAndSent) {
  boot(two_layouts("a"), rules({focus_rule("r1", "b"), focus_rule("r2", "a")}));
  auto client = panel();
  // Blocked after boot, which has already loaded the rules; from here on saving them fails, while
  // the layout file can still be written.
  block_file("smart-layout.json");
  grid::GridLayoutStore next = two_layouts("a");
  next.layouts.pop_back();

  // An error reply does not mean that nothing changed: the store is saved and in force before the
  // rules are saved, and it is not rolled back.
  EXPECT_EQ(error("set_grid_layouts", store_arg(next)), "Is a directory (os error 21)");
  EXPECT_EQ(layouts_in_force(), next);
  EXPECT_EQ(
      layout_file(),
      file_form(R"({"version":1,"activeLayoutId":"a","layouts":[{"id":"a","name":"Layout a","layout":)" +
                starter_layout_json() + "}]}"));
  // The rules in memory stay as they were when their save fails, so r1 still names the deleted
  // layout b.
  EXPECT_EQ(rule_ids(state()->smart_layout_config()), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(layout_messages(client->drain()).size(), 1u);
}

// The command takes a grid without an id, so the active layout decides the target. Here that is b,
// the second entry, which would expose code that always changes the first.
TEST_F(LayoutCommands, SetGridLayoutReplacesTheActiveGridAndKeepsItsName) {
  boot(two_layouts("b"));
  auto client = panel();
  grid::GridLayout given = layout_of(3, 2);
  EXPECT_EQ(ok("set_grid_layout", args_with("layout", layout_json(given))), layout_json(given));
  grid::GridLayoutStore store = layouts_in_force();
  ASSERT_EQ(store.layouts.size(), 2u);
  EXPECT_EQ(store.layouts[1].name, "Layout b");
  EXPECT_EQ(store.layouts[1].layout, given);
  // The inactive layout keeps its starter grid.
  EXPECT_EQ(store.layouts[0].layout, grid::GridLayout::default_layout());
  EXPECT_EQ(layout_messages(client->drain()), std::vector<json>{layout_json(given)});
}

// Both the rule and the config are switched off, yet the layout id is still checked, so a dangling
// rule cannot lie in wait until someone enables it.
TEST_F(LayoutCommands, SetSmartLayoutConfigRefusesUnknownLayoutsEvenForDisabledRules) {
  boot(two_layouts("a"), rules({}));
  std::string before = rules_file();
  json config = json::parse(smart_layout::to_compact_text(rules({focus_rule("off", "gone", false)})));
  EXPECT_EQ(error("set_smart_layout_config", args_with("config", config)),
            "Smart layout rule 'off' references unknown layout id 'gone'.");
  EXPECT_EQ(rules_file(), before);
  EXPECT_TRUE(state()->smart_layout_config().rules.empty());
}

TEST_F(LayoutCommands, SetSmartLayoutConfigSavesTheNormalisedFormAndAppliesItBeforeTheReply) {
  boot(two_layouts("a"), rules({}));
  auto client = panel();
  // Switched off: saved, nothing applied.
  json off = json::parse(smart_layout::to_compact_text(rules({focus_rule("to-b", "  b  ")}, false)));
  // The spaces around the layout id are trimmed before the reply and the file are made: "  b  "
  // comes back as "b".
  json saved = ok("set_smart_layout_config", args_with("config", off));
  EXPECT_EQ(saved["rules"][0]["layoutId"], "b");
  EXPECT_EQ(layouts_in_force().active_layout_id, "a");
  EXPECT_EQ(rules_file(),
            file_form(R"({"version":1,"enabled":false,"fallbackLayoutId":"b","rules":[{"id":"to-b",)"
                      R"("appMatcher":"Unknown","layoutId":"b","browserTabUrlRegex":"",)"
                      R"("userVariableName":"","enabled":true,"matchType":"equals",)"
                      R"("source":"focused_application"}]})"));

  // Switched on: the rule matches the focus ("Unknown"), so the layout is switched, saved and sent
  // before the reply.
  off["enabled"] = true;
  // The request still carries the untrimmed "  b  ", so the rule must be normalised again before
  // it can find layout b.
  saved = ok("set_smart_layout_config", args_with("config", off));
  EXPECT_EQ(saved["enabled"], true);
  // Asked straight after the reply with no waiting, which is what shows that the switch was
  // finished by then.
  EXPECT_EQ(ok("get_grid_layouts")["activeLayoutId"], "b");
  EXPECT_EQ(grid::storage::load_or_create_layout_store(config_path("grid-layout.json"))->active_layout_id,
            "b");
  EXPECT_EQ(ok("get_smart_layout_config"), saved);
  // Checks that something was sent without fixing how many messages an apply may cause.
  EXPECT_FALSE(layout_messages(client->drain()).empty());
}

TEST_F(LayoutCommands, AFailedApplyIsOneLineAndTheCommandStillSucceeds) {
  boot(two_layouts("a"), rules({}));
  // The config itself can still be saved; it is the layout switch that fails, because the new
  // active id cannot be written.
  block_file("grid-layout.json");
  json on = json::parse(smart_layout::to_compact_text(rules({focus_rule("to-b", "b")}, true)));
  ::testing::internal::CaptureStderr();
  // Uses call so that the answer can be judged after the capture has ended.
  framework::Answer answer = call("set_smart_layout_config", args_with("config", on));
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(printed, "smart layout apply failed after config update: Is a directory (os error 21)\n");
  EXPECT_TRUE(state()->smart_layout_config().enabled);
  // The failed save leaves layout a active in memory too, although the config that asks for b is
  // now in force.
  EXPECT_EQ(layouts_in_force().active_layout_id, "a");
}

}  // namespace
}  // namespace tolvex::desktop::testing
