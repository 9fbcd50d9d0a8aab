// Layout and store limits: every message, its slots and the order of the checks.
#include "grid/validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "grid/fixtures.hpp"
#include "support/strings.hpp"

namespace tolvex::grid::validation {
namespace {

using testing::button;
using testing::layout_of;
using testing::step;

// Feeds layouts, actions and stores to the validators and compares the exact message, or "ok" when
// the value passes. Two tables drive most of it: each case changes a fresh valid value, and the
// loop below the table validates the result and names the case on failure. Since one message comes
// back per call, a case with two faults pins the order of the checks, so moving a check can fail a
// case even when every rule still holds. The small builders fill multi actions and switches with
// none steps, which have no faults of their own, so that only count or depth can be refused.
std::string outcome(const Status& s) {
  return s ? "ok" : s.error();
}

using tolvex::testing::repeat;

GridAction multi(std::vector<GridActionStep> steps) {
  return GridAction::MultiAction{std::move(steps)};
}
// Both sequences get none steps of delay 0, so a refusal can only come from the counts. The cases
// use 0 and 25, just outside the allowed 1 to 24 steps.
GridAction none_steps_switch(std::size_t on, std::size_t off) {
  GridAction::MultiActionSwitch sw;
  for (std::size_t i = 0; i < on; ++i) sw.on_steps.push_back(step(0, GridAction{}));
  for (std::size_t i = 0; i < off; ++i) sw.off_steps.push_back(step(0, GridAction{}));
  return sw;
}
// Serves the count limits, where 24 steps pass and 25 are refused, and supplies a single valid
// step where the fault lies elsewhere.
std::vector<GridActionStep> none_steps(std::size_t n) {
  std::vector<GridActionStep> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(step(0, GridAction{}));
  return out;
}

// `levels` multi actions, each in the first step of the one before; the innermost holds a none step.
GridAction nested(int levels) {
  // Starts with the innermost level, so the loop runs one time fewer than levels. nested(3) wraps
  // twice, which leaves the none step at depth 3.
  GridAction action = multi(none_steps(1));
  for (int i = 1; i < levels; ++i) action = multi({step(0, action)});
  return action;
}

// One row of the table: change turns a valid 1x1 layout into the case, and expected is the whole
// message or ok. A plain pointer is enough for the message because each expected text here is a
// literal.
struct LayoutCase {
  const char* name;
  std::function<void(GridLayout&)> change;
  const char* expected;
};

// Cases that break two rules pin the order: columns come before rows and button count, a label
// before the title font size, an action before the style, and a variable name's length before its
// characters. A switch has the counts of both sequences checked before its steps, and on-steps are
// checked before off-steps. Steps of both sequences are labelled alike, so a message does not tell
// which one is at fault.
TEST(GridValidation, LayoutMessagesAndOrder) {
  // Captures the action by value, as the temporary passed in is gone by the time the loop calls
  // the change. It sets the button's main action, which messages call "tap action", the same label
  // that on_tap gets.
  auto on_action = [](const GridAction& a) { return [a](GridLayout& l) { l.buttons[0].action = a; }; };
  // Text limits count characters, not bytes: 32 two-byte letters take 64 bytes and pass as a
  // label. Emptiness is judged after trimming, Unicode spaces included, but the length of a label
  // or a script id counts spaces as stored: a space, 31 letters and a space make 33 and are
  // refused. The character rule for variable names ignores outer spaces and accepts lower case,
  // while a URL scheme has to be in lower case.
  const LayoutCase cases[] = {
      {"valid", [](GridLayout&) {}, "ok"},
      {"zero columns beats rows and count",
       [](GridLayout& l) { l.columns = 0, l.rows = 9, l.buttons.clear(); },
       "Grid columns must be between 1 and 8."},
      {"nine rows", [](GridLayout& l) { l = layout_of(3, 9); }, "Grid rows must be between 1 and 8."},
      {"button count", [](GridLayout& l) { l = layout_of(4, 2), l.buttons.pop_back(); },
       "Grid must contain exactly 8 buttons for a 4x2 layout."},
      {"grid colour", [](GridLayout& l) { l.style.background_color = repeat("c", 33); },
       "Grid background color cannot exceed 32 characters."},
      {"grid colour of 32 two-byte characters",
       [](GridLayout& l) { l.style.background_color = repeat("\u00e9", 32); }, "ok"},
      {"grid media", [](GridLayout& l) { l.style.background_media_url = repeat("m", 2049); },
       "Grid background media URL cannot exceed 2048 characters."},
      {"blank label beats font size",
       [](GridLayout& l) { l.buttons[0].label = "  ", l.buttons[0].style.title_font_size = 5; },
       "Button 1 label cannot be empty."},
      {"label blank by unicode space", [](GridLayout& l) { l.buttons[0].label = "\u3000\u00a0"; },
       "Button 1 label cannot be empty."},
      {"label 33 as stored", [](GridLayout& l) { l.buttons[0].label = " " + repeat("a", 31) + " "; },
       "Button 1 label cannot exceed 32 characters."},
      {"label of 32 two-byte characters", [](GridLayout& l) { l.buttons[0].label = repeat("\u00fc", 32); },
       "ok"},
      {"second button numbered 2", [](GridLayout& l) { l = layout_of(2, 1), l.buttons[1].label = ""; },
       "Button 2 label cannot be empty."},
      {"button colour", [](GridLayout& l) { l.buttons[0].style.background_color = repeat("c", 33); },
       "Button 1 background color cannot exceed 32 characters."},
      {"button media", [](GridLayout& l) { l.buttons[0].style.background_media_url = repeat("m", 2049); },
       "Button 1 background media URL cannot exceed 2048 characters."},
      {"font size 9", [](GridLayout& l) { l.buttons[0].style.title_font_size = 9; },
       "Button 1 title font size must be between 10 and 72."},
      {"font size 73", [](GridLayout& l) { l.buttons[0].style.title_font_size = 73; },
       "Button 1 title font size must be between 10 and 72."},
      {"font sizes 10 and 72",
       [](GridLayout& l) {
         // Both ends of the range are allowed, so 10 and 72 pass while 9 and 73 are refused. The
         // second column supplies a button for the upper end.
         l = layout_of(2, 1), l.buttons[0].style.title_font_size = 10,
         l.buttons[1].style.title_font_size = 72;
       },
       "ok"},
      {"action before style",
       [](GridLayout& l) {
         // Font size 1 is out of range as well, so getting the release message shows that even the
         // release action is checked before the style.
         l.buttons[0].style.title_font_size = 1;
         l.buttons[0].interactions.on_release = GridAction::BrightnessSet{101};
       },
       "Button 1 release action brightness value must be 0-100."},
      {"ftp url", on_action(GridAction::OpenUrl{"ftp://x"}),
       "Button 1 tap action URL must start with http:// or https://."},
      {"ftp url on hold",
       [](GridLayout& l) { l.buttons[0].interactions.on_hold = GridAction::OpenUrl{"ftp://x"}; },
       "Button 1 hold action URL must start with http:// or https://."},
      {"double tap label",
       [](GridLayout& l) { l.buttons[0].interactions.on_double_tap = GridAction::OpenUrl{" "}; },
       "Button 1 double tap action URL cannot be empty."},
      {"press label",
       [](GridLayout& l) {
         // A tab alone counts as an empty command. The label in the message follows the
         // interaction that holds the action, so the same fault on hold would read "hold action".
         l.buttons[0].interactions.on_press = GridAction::LaunchApp{"\t", {}};
       },
       "Button 1 press action command cannot be empty."},
      {"onTap label",
       [](GridLayout& l) { l.buttons[0].interactions.on_tap = GridAction::BrightnessAdjust{0}; },
       "Button 1 tap action brightness delta cannot be 0."},
      {"url with leading space", on_action(GridAction::OpenUrl{" https://a"}), "ok"},
      {"bare scheme", on_action(GridAction::OpenUrl{"http://"}), "ok"},
      {"upper-case scheme", on_action(GridAction::OpenUrl{"HTTPS://a"}),
       "Button 1 tap action URL must start with http:// or https://."},
      {"delta 0", on_action(GridAction::BrightnessAdjust{0}),
       "Button 1 tap action brightness delta cannot be 0."},
      {"delta 101", on_action(GridAction::BrightnessAdjust{101}),
       "Button 1 tap action brightness delta must be between -100 and 100."},
      {"delta -101", on_action(GridAction::BrightnessAdjust{-101}),
       "Button 1 tap action brightness delta must be between -100 and 100."},
      {"delta 100", on_action(GridAction::BrightnessAdjust{100}), "ok"},
      {"delta -100", on_action(GridAction::BrightnessAdjust{-100}), "ok"},
      {"value 101", on_action(GridAction::BrightnessSet{101}),
       "Button 1 tap action brightness value must be 0-100."},
      {"value 100", on_action(GridAction::BrightnessSet{100}), "ok"},
      {"13 args", on_action(GridAction::LaunchApp{"app", std::vector<std::string>(13, "")}),
       "Button 1 tap action command has too many args."},
      {"12 args", on_action(GridAction::LaunchApp{"app", std::vector<std::string>(12, "")}), "ok"},
      {"empty variable name", on_action(GridAction::SetVariable{" ", ""}),
       "Button 1 tap action variable name cannot be empty."},
      {"lower-case name framed by spaces", on_action(GridAction::SetVariable{"  my_var_2 ", ""}), "ok"},
      {"name starting with digit", on_action(GridAction::SetVariable{"1A", ""}),
       "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {"name with hyphen", on_action(GridAction::SetVariable{"A-B", ""}),
       "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {"name with non-ASCII letter", on_action(GridAction::SetVariable{"\u00e9A", ""}),
       "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {"65 characters beats the A-Z rule", on_action(GridAction::SetVariable{repeat("-", 65), ""}),
       "Button 1 tap action variable name cannot exceed 64 characters."},
      {"64 characters", on_action(GridAction::SetVariable{repeat("A", 64), ""}), "ok"},
      {"value 4097", on_action(GridAction::SetVariable{"A", repeat("v", 4097)}),
       "Button 1 tap action variable value cannot exceed 4096 characters."},
      {"value 4096 two-byte", on_action(GridAction::SetVariable{"A", repeat("\u00e9", 4096)}), "ok"},
      {"empty script id", on_action(GridAction::RunScript{"\n"}),
       "Button 1 tap action script id cannot be empty."},
      {"script id with leading space", on_action(GridAction::RunScript{" s1"}), "ok"},
      {"script id 120 plus a space", on_action(GridAction::RunScript{repeat("s", 120) + " "}),
       "Button 1 tap action script id cannot exceed 120 characters."},
      {"empty multi", on_action(multi({})),
       "Button 1 tap action multi action must contain at least one step."},
      {"25 steps", on_action(multi(none_steps(25))),
       "Button 1 tap action multi action cannot exceed 24 steps."},
      {"24 steps", on_action(multi(none_steps(24))), "ok"},
      {"delay 60001 in step 2", on_action(multi({step(0, GridAction{}), step(60001, GridAction{})})),
       "Button 1 tap action step 2 delay must be between 0 and 60000ms."},
      {"delay 60000", on_action(multi({step(60000, GridAction{})})), "ok"},
      {"switch counts before steps",
       on_action(GridAction::MultiActionSwitch{{step(0, GridAction::BrightnessSet{200})}, {}, false}),
       "Button 1 tap action switch off-sequence must contain at least one step."},
      {"switch on empty", on_action(none_steps_switch(0, 0)),
       "Button 1 tap action switch on-sequence must contain at least one step."},
      {"switch on 25", on_action(none_steps_switch(25, 25)),
       "Button 1 tap action switch on-sequence cannot exceed 24 steps."},
      {"switch off 25", on_action(none_steps_switch(24, 25)),
       "Button 1 tap action switch off-sequence cannot exceed 24 steps."},
      {"switch off-step labelled like an on-step",
       on_action(
           GridAction::MultiActionSwitch{none_steps(1), {step(0, GridAction::LaunchApp{"", {}})}, true}),
       "Button 1 tap action step 1 command cannot be empty."},
      {"on-steps before off-steps",
       on_action(GridAction::MultiActionSwitch{{step(0, GridAction{}), step(0, GridAction::RunScript{""})},
                                               {step(0, GridAction::LaunchApp{"", {}})},
                                               true}),
       "Button 1 tap action step 2 script id cannot be empty."},
      {"labels grow",
       on_action(multi({step(0, multi({step(0, GridAction{}), step(0, GridAction::BrightnessSet{101})}))})),
       "Button 1 tap action step 1 step 2 brightness value must be 0-100."},
      {"six levels pass", on_action(nested(6)), "ok"},
      {"seven levels refuse the none at depth 7", on_action(nested(7)),
       "Button 1 tap action step 1 step 1 step 1 step 1 step 1 step 1 step 1 action nesting is too deep."},
  };
  for (const LayoutCase& c : cases) {
    // Each case gets its own layout, so no change carries over to the next. EXPECT lets the loop
    // go on after a mismatch and report the other failing cases in the same run.
    GridLayout layout = layout_of(1, 1);
    c.change(layout);
    EXPECT_EQ(outcome(validate_layout(layout)), c.expected) << c.name;
  }
}

// Calls the inner validators with a chosen depth, which through validate_layout would take nested
// multi actions to reach.
TEST(GridValidation, DepthIsCheckedBeforeTheKind) {
  // Even a none action is refused at depth 7, so the limit holds before the kind is looked at.
  // Button index 2 comes out as Button 3, and the fixed text after the label begins with "action",
  // hence the doubled word.
  EXPECT_EQ(outcome(validate_action_with_depth(GridAction{}, 2, "hold action", 7)),
            "Button 3 hold action action nesting is too deep.");
  // Depth 6 is the last one allowed, in line with nested(6), whose none step sits at that depth.
  EXPECT_EQ(outcome(validate_action_with_depth(GridAction::BrightnessSet{1}, 0, "x", 6)), "ok");
  // Button index 0 and step index 4 are counted from zero and come out as Button 1 and step 5. The
  // step number is appended to the label passed in, which is how nested steps build up "step 1
  // step 2".
  EXPECT_EQ(outcome(validate_action_step(step(1, GridAction::RunScript{""}), 0, "tap action", 4, 1)),
            "Button 1 tap action step 5 script id cannot be empty.");
}

struct StoreCase {
  const char* name;
  std::function<void(GridLayoutStore&)> change;
  // A string rather than a pointer, because one message is put together at run time from 81
  // repeated letters. That temporary ends with the table's initialisation, so a stored pointer to
  // it would dangle in the loop.
  std::string expected;
};

// The version is checked before the number of layouts. Whether the active id names a layout comes
// after the layouts themselves: with the active id zzz, a blank layout name is still what gets
// reported.
TEST(GridValidation, StoreMessagesAndOrder) {
  // Wraps a valid 1x1 layout, so unless a case breaks the layout afterwards, only the id or the
  // name can be at fault.
  auto saved = [](std::string id, std::string name) {
    return SavedGridLayout{std::move(id), std::move(name), layout_of(1, 1)};
  };
  // Layout ids and names are measured without their outer spaces: an id of 80 letters framed by
  // spaces passes, 81 letters do not. Button labels differ, as their spaces count. The active id
  // gets no trimming when it is matched: a leading space or a capital letter makes it miss the
  // saved id default, in line with the exact comparison in active_layout_from_store.
  const StoreCase cases[] = {
      {"default store", [](GridLayoutStore&) {}, "ok"},
      {"version 0 with no layouts", [](GridLayoutStore& s) { s.version = 0, s.layouts.clear(); },
       "Layout store version must be greater than 0."},
      {"no layouts", [](GridLayoutStore& s) { s.layouts.clear(); }, "At least one layout must exist."},
      {"blank active id", [](GridLayoutStore& s) { s.active_layout_id = " \u2028"; },
       "Active layout id cannot be empty."},
      {"blank layout id", [&](GridLayoutStore& s) { s.layouts.push_back(saved("\t", "n")); },
       "Layout id cannot be empty."},
      {"layout id 81", [&](GridLayoutStore& s) { s.layouts.push_back(saved(" " + repeat("i", 81), "n")); },
       ("Layout id '" + repeat("i", 81) + "' exceeds 80 characters.").c_str()},
      {"layout id 80 framed by spaces",
       [&](GridLayoutStore& s) { s.layouts.push_back(saved(" " + repeat("i", 80) + " ", "n")); }, "ok"},
      {"duplicate after trimming",
       [&](GridLayoutStore& s) {
         // As raw text the two ids differ, yet they collide once trimmed, and the message shows
         // the trimmed form. The active id is set to main because the layout it named before is no
         // longer in the list.
         s.layouts = {saved("main", "A"), saved(" main ", "B")}, s.active_layout_id = "main";
       },
       "Duplicate layout id 'main' found."},
      {"blank name before the active id",
       [&](GridLayoutStore& s) { s.layouts = {saved(" a ", "  ")}, s.active_layout_id = "zzz"; },
       "Layout 'a' name cannot be empty."},
      {"name 49", [&](GridLayoutStore& s) { s.layouts.push_back(saved("b", repeat("n", 49))); },
       "Layout 'b' name cannot exceed 48 characters."},
      {"name 48 framed by spaces",
       [&](GridLayoutStore& s) { s.layouts.push_back(saved("b", " " + repeat("n", 48) + " ")); }, "ok"},
      {"layout fault without layout name",
       [&](GridLayoutStore& s) { s.layouts.push_back(saved("b", "B")), s.layouts.back().layout.columns = 9; },
       "Grid columns must be between 1 and 8."},
      {"first broken layout reported",
       [&](GridLayoutStore& s) {
         // Within one layout the rows are a matter of the grid and the label one of a button, yet
         // the label fault in the first layout is reported ahead of the zero rows in the second.
         // So each layout is checked in full, in stored order, before the next one. The active id
         // still says default and matches neither, which shows that this check comes later still.
         s.layouts = {saved("a", "A"), saved("b", "B")};
         s.layouts[0].layout.buttons[0].label = "";
         s.layouts[1].layout.rows = 0;
       },
       "Button 1 label cannot be empty."},
      {"active id names none", [](GridLayoutStore& s) { s.active_layout_id = "other"; },
       "Active layout id must match one saved layout."},
      {"active id matches only after trimming", [](GridLayoutStore& s) { s.active_layout_id = " default"; },
       "Active layout id must match one saved layout."},
      {"active id differs in case", [](GridLayoutStore& s) { s.active_layout_id = "Default"; },
       "Active layout id must match one saved layout."},
  };
  for (const StoreCase& c : cases) {
    // The default store is valid and its active id names its own layout, so a case that only
    // appends a layout does not trip the active id check.
    GridLayoutStore store = GridLayoutStore::default_store();
    c.change(store);
    EXPECT_EQ(outcome(validate_layout_store(store)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::grid::validation
