// The active-layout lookup and stripping references to deleted scripts and media.
#include "grid/references.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "grid/fixtures.hpp"

namespace tolvex::grid::references {
namespace {

using testing::button;
using testing::layout_of;
using testing::step;

// Checks the lookup of the active layout and the two functions that strip references to a deleted
// script or media file from a layout store. Each strip test plants references in a store, calls
// the function and reads back a pair: the stripped store and a flag telling whether anything
// changed. Where a whole store is expected, it is a copy of the input with just the matching
// references emptied, so an extra change fails too. The input store stays as it was, and when
// nothing matches the returned store equals it.
GridLayoutStore store_with(std::vector<SavedGridLayout> layouts, std::string active) {
  GridLayoutStore store;
  store.active_layout_id = std::move(active);
  store.layouts = std::move(layouts);
  return store;
}

TEST(GridReferences, ActiveLayoutComparesIdsExactly) {
  // The three layouts differ in column count, so a result shows which saved layout was picked.
  // Neither case nor padding is forgiven in an id, and of several layouts sharing one id the first
  // wins.
  GridLayout one = layout_of(1, 1), two = layout_of(2, 1), three = layout_of(3, 1);
  EXPECT_EQ(active_layout_from_store(store_with({{"Main", "A", one}, {"main", "B", two}}, "main")), two);
  EXPECT_EQ(active_layout_from_store(store_with({{"Main", "A", one}}, "main")), std::nullopt);
  EXPECT_EQ(active_layout_from_store(store_with({{" main", "A", one}}, "main")), std::nullopt);
  EXPECT_EQ(active_layout_from_store(store_with({{"x", "A", one}, {"x", "B", two}, {"x", "C", three}}, "x")),
            one);
  EXPECT_EQ(active_layout_from_store(store_with({}, "x")), std::nullopt);
}

GridAction run(std::string id) {
  return GridAction::RunScript{std::move(id)};
}

TEST(GridReferences, StripsScriptActionsAtEveryLevel) {
  GridButton b = button("B", run("s2"));
  // The stored id and the id searched for carry different whitespace, so they match only when both
  // are trimmed.
  b.interactions.on_hold = run(" s1 ");
  b.interactions.on_tap = GridAction::OpenUrl{"https://a/s1"};
  // Only the second off-step names s1. It must turn into a none step that keeps its delay of 250,
  // since dropping it would change the timing and could leave a sequence without steps, which
  // validation refuses.
  GridAction::MultiActionSwitch sw{{step(5, run("s2"))}, {step(1, GridAction{}), step(250, run("s1"))}, true};
  GridButton c = button("C", sw);
  // A script two multi actions deep is found only if stripping descends through nested steps.
  c.interactions.on_press = GridAction::MultiAction{{step(9, GridAction::MultiAction{{step(3, run("s1"))}})}};
  // Ends in the script's id but is no script action, like the address on on_tap, so both must
  // survive.
  c.style.background_media_url = "/media/s1";
  GridLayout layout = layout_of(2, 1);
  layout.buttons = {b, c};
  GridLayoutStore store = store_with({{"a", "A", layout}, {"b", "B", layout_of(1, 1)}}, "a");
  const GridLayoutStore before = store;

  auto [stripped, changed] = strip_script_actions_from_store(store, "\ts1 ");
  EXPECT_TRUE(changed);
  EXPECT_EQ(store, before);

  GridLayoutStore expected = before;
  GridButton& eb = expected.layouts[0].layout.buttons[0];
  eb.interactions.on_hold = GridAction{};  // stays set, now "none"
  GridButton& ec = expected.layouts[0].layout.buttons[1];
  ec.action = GridAction::MultiActionSwitch{
      {step(5, run("s2"))}, {step(1, GridAction{}), step(250, GridAction{})}, true};
  ec.interactions.on_press =
      GridAction::MultiAction{{step(9, GridAction::MultiAction{{step(3, GridAction{})}})}};
  EXPECT_EQ(stripped, expected);

  // Case counts in an id, and a blank id matches nothing.
  for (const char* id : {"S1", "   ", "", "s3"}) {
    auto [same, flag] = strip_script_actions_from_store(store, id);
    EXPECT_FALSE(flag) << id;
    EXPECT_EQ(same, before) << id;
  }
}

TEST(GridReferences, StripsAssetReferences) {
  const std::string ref = "/media/pics/cat.png";
  GridLayout layout = layout_of(3, 2);
  auto& bs = layout.buttons;
  // An address matches when, once trimmed, it ends in the trimmed reference. The first three do;
  // the query in the fourth changes its ending, and the fifth is the same file name in another
  // folder.
  bs[0].style.background_media_url = ref;
  bs[1].style.background_media_url = "http://192.168.1.5:3875" + ref;
  bs[2].style.background_media_url = ref + " ";
  bs[3].style.background_media_url = ref + "?v=2";
  bs[4].style.background_media_url = "/media/cat.png";
  bs[5].action = GridAction::OpenUrl{"http://127.0.0.1:3875" + ref};
  bs[5].interactions.on_double_tap = GridAction::OpenUrl{"https://other.host" + ref + "#x"};
  bs[5].interactions.on_release = GridAction::MultiActionSwitch{
      {step(4, GridAction::OpenUrl{"https://elsewhere.example" + ref})}, {step(0, run(ref))}, false};
  GridLayoutStore store = store_with({{"a", "A", layout}}, "a");

  auto [stripped, changed] = strip_asset_references_from_store(store, " " + ref);
  EXPECT_TRUE(changed);
  const auto& out = stripped.layouts[0].layout.buttons;
  EXPECT_EQ(out[0].style.background_media_url, "");
  EXPECT_EQ(out[1].style.background_media_url, "");
  EXPECT_EQ(out[2].style.background_media_url, "");
  EXPECT_EQ(out[3].style.background_media_url, ref + "?v=2");
  EXPECT_EQ(out[4].style.background_media_url, "/media/cat.png");
  // A matching open_url becomes a none action, while a matching background turns into an empty
  // string. The fragment on the double tap's address keeps it from ending in the path, so that
  // action stays.
  EXPECT_EQ(out[5].action, GridAction{});
  EXPECT_EQ(out[5].interactions.on_double_tap, bs[5].interactions.on_double_tap);
  // An address on another host that ends in the same path matches too; a run_script never does.
  EXPECT_EQ(out[5].interactions.on_release,
            GridAction(GridAction::MultiActionSwitch{{step(4, GridAction{})}, {step(0, run(ref))}, false}));
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].label, bs[i].label);

  // A blank reference has to be turned away after trimming: an empty text is the ending of every
  // address and would clear them all.
  auto [same, flag] = strip_asset_references_from_store(store, " \n");
  EXPECT_FALSE(flag);
  EXPECT_EQ(same, store);
}

// The changed flag must come up from every place a reference can hide, also when it is the only one
// in the store: a switch's off-steps, in the button's action or in one of its interactions.
TEST(GridReferences, AReferenceOnlyInASwitchsOffStepsIsStrippedAndReported) {
  const std::string url = "http://127.0.0.1:3875/media/lamp.png";
  struct Case {
    const char* what;
    GridAction off_step;
    std::function<std::pair<GridLayoutStore, bool>(const GridLayoutStore&)> strip;
  };
  const Case cases[] = {
      {"script", run("s1"),
       [](const GridLayoutStore& s) { return strip_script_actions_from_store(s, "s1"); }},
      {"asset", GridAction::OpenUrl{url},
       [](const GridLayoutStore& s) { return strip_asset_references_from_store(s, "/media/lamp.png"); }},
  };
  for (const Case& c : cases) {
    for (bool in_interaction : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_interaction ? " in onRelease" : " in the action"));
      // The only match is the last off-step, so a flag taken from the on-steps or from the first
      // off-step would come back false.
      const GridAction sw = GridAction::MultiActionSwitch{
          {step(10, GridAction{})}, {step(20, GridAction{}), step(30, c.off_step)}, false};
      const GridAction stripped_sw = GridAction::MultiActionSwitch{
          {step(10, GridAction{})}, {step(20, GridAction{}), step(30, GridAction{})}, false};
      GridLayout layout = layout_of(2, 1);
      if (in_interaction)
        layout.buttons[1].interactions.on_release = sw;
      else
        layout.buttons[1].action = sw;
      // The first layout is the active one and holds no reference; the match is in the second, so
      // stripping has to go beyond the active layout.
      const GridLayoutStore store = store_with({{"a", "A", layout_of(1, 1)}, {"b", "B", layout}}, "a");

      auto [stripped, changed] = c.strip(store);
      EXPECT_TRUE(changed);
      GridLayoutStore expected = store;
      // The conditional evaluates just the chosen side, so on_release is dereferenced only in the
      // runs that set it.
      GridButton& b = expected.layouts[1].layout.buttons[1];
      (in_interaction ? *b.interactions.on_release : b.action) = stripped_sw;
      EXPECT_EQ(stripped, expected);
    }
  }
}

TEST(GridReferences, LayoutBackgroundAloneIsCleared) {
  GridLayout layout = layout_of(2, 2);
  layout.style.background_media_url = "https://h/media/x.mp4";
  // The colour is there to show that only the media address of the style is cleared.
  layout.style.background_color = "#000";
  GridLayoutStore store = store_with({{"a", "A", layout}}, "a");
  auto [stripped, changed] = strip_asset_references_from_store(store, "/media/x.mp4");
  EXPECT_TRUE(changed);
  GridLayout expected = layout;
  expected.style.background_media_url = "";
  EXPECT_EQ(stripped.layouts[0].layout, expected);

  // Stripping a script never touches media addresses.
  auto [by_script, script_changed] = strip_script_actions_from_store(store, "/media/x.mp4");
  EXPECT_FALSE(script_changed);
  EXPECT_EQ(by_script, store);
}

}  // namespace
}  // namespace tolvex::grid::references
