// Reading and writing the grid records in their three forms.
#include "grid/json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grid/fixtures.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"

namespace tolvex::grid {
namespace {

using testing::step;

// Reads `text` with `reader` and gives the compact form of what was read, or the error text.
template <class F>
std::string text_outcome(std::string_view text, F reader) {
  auto r = json::read_text(text, reader);
  if (!r) return r.error();
  // The to_json overload follows from the record type the reader yields, so one helper serves
  // actions, buttons, layouts and stores. Because the record is written again, filled-in defaults
  // and aliases turned into their main key show up in the expected text.
  return json::compact(to_json(*r));
}

// The same for a value tree (no positions in errors).
template <class F>
std::string tree_outcome(std::string_view text, F reader) {
  // Input must be well-formed JSON, since nlohmann's parse throws on bad syntax instead of giving
  // an error text to compare. Its objects hold each key once, so an exact repeat is gone before
  // the reader runs. Duplicate-key cases with the same spelling therefore need text_outcome.
  auto r = json::read_tree(nlohmann::json::parse(text), reader);
  if (!r) return r.error();
  return json::compact(to_json(*r));
}

// One table row. `expected` is either the compact JSON of the record or the full error text; the
// outcome helpers return both as a plain string. The pointers own nothing, so a row built from a
// std::string needs that string to outlive the table.
struct Case {
  const char* input;
  const char* expected;
};

// Fixes the accepted forms of an action: an object whose tag may stand anywhere among the keys, or
// an array with the tag first and the fields after it in order. Unknown keys are skipped, variant
// names are case-sensitive and not trimmed, and absent lists and delays take defaults while the
// other fields are required.
TEST(GridActionJson, ReadsEveryVariantAndItsErrors) {
  // Array errors count in two ways. Too few elements are counted without the tag:
  // ["set_variable","A"] reports length 1 of 2. Too many are counted with it: ["open_url","a","b"]
  // reports 3. A step has no tag, but its delay has a default, so both [250] and [] fail at the
  // required action, index 1, and report length 1.
  const Case cases[] = {
      // Tag rules.
      {R"({"type":"none"})", R"({"type":"none"})"},
      {R"({"type":"none","url":"x","delta":5})", R"({"type":"none"})"},
      {R"({"url":"https://a","type":"open_url"})", R"({"type":"open_url","url":"https://a"})"},
      {R"({"url":"x"})", "missing field `type`"},
      {R"({"type":"Open_url","url":"x"})",
       "unknown variant `Open_url`, expected one of `none`, `brightness_adjust`, `brightness_set`, "
       "`open_url`, "
       "`launch_app`, `set_variable`, `run_script`, `multi_action`, `multi_action_switch`"},
      {R"({"type":" open_url","url":"x"})",
       "unknown variant ` open_url`, expected one of `none`, `brightness_adjust`, `brightness_set`, "
       "`open_url`, "
       "`launch_app`, `set_variable`, `run_script`, `multi_action`, `multi_action_switch`"},
      {R"({"type":3,"url":"x"})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"("open_url")", "invalid type: string \"open_url\", expected internally tagged enum GridAction"},
      {"null", "invalid type: null, expected internally tagged enum GridAction"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum GridAction"},
      // Fields, defaults and ranges.
      {R"({"type":"open_url"})", "missing field `url`"},
      {R"({"type":"brightness_adjust","delta":-5})", R"({"type":"brightness_adjust","delta":-5})"},
      {R"({"type":"brightness_adjust","delta":-40000})", "invalid value: integer `-40000`, expected i16"},
      {R"({"type":"brightness_adjust"})", "missing field `delta`"},
      {R"({"type":"brightness_set","value":150})", R"({"type":"brightness_set","value":150})"},
      {R"({"type":"brightness_set","value":256})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"brightness_set","value":50.5})", "invalid type: floating point `50.5`, expected u8"},
      {R"({"type":"launch_app","command":"gedit"})", R"({"type":"launch_app","command":"gedit","args":[]})"},
      {R"({"type":"launch_app","command":"a","args":["-x",""]})",
       R"({"type":"launch_app","command":"a","args":["-x",""]})"},
      {R"({"type":"launch_app","command":"a","args":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"set_variable","name":"A"})", "missing field `value`"},
      {R"({"type":"run_script","script_id":"s1"})", R"({"type":"run_script","scriptId":"s1"})"},
      {R"({"type":"multi_action"})", R"({"type":"multi_action","steps":[]})"},
      {R"({"type":"multi_action_switch"})",
       R"({"type":"multi_action_switch","onSteps":[],"offSteps":[],"initialStateOn":false})"},
      {R"({"type":"multi_action_switch","initialStateOn":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"multi_action_switch","initialStateOn":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"multi_action_switch","on_steps":[{"action":{"type":"none"}}],"initial_state_on":true})",
       R"({"type":"multi_action_switch","onSteps":[{"delayMs":0,"action":{"type":"none"}}],"offSteps":[],)"
       R"("initialStateOn":true})"},
      // Array form.
      {R"(["open_url","https://a"])", R"({"type":"open_url","url":"https://a"})"},
      {R"(["none"])", R"({"type":"none"})"},
      {R"(["none",1])", "invalid length 2, expected fewer elements in array"},
      {R"([])", "missing field `type`"},
      {R"(["set_variable","A"])",
       "invalid length 1, expected struct variant GridAction::SetVariable with 2 elements"},
      {R"(["brightness_adjust"])",
       "invalid length 0, expected struct variant GridAction::BrightnessAdjust with 1 element"},
      {R"(["brightness_set"])",
       "invalid length 0, expected struct variant GridAction::BrightnessSet with 1 element"},
      {R"(["open_url"])", "invalid length 0, expected struct variant GridAction::OpenUrl with 1 element"},
      {R"(["launch_app"])",
       "invalid length 0, expected struct variant GridAction::LaunchApp with 2 elements"},
      {R"(["launch_app","a"])", R"({"type":"launch_app","command":"a","args":[]})"},
      {R"(["run_script"])", "invalid length 0, expected struct variant GridAction::RunScript with 1 element"},
      {R"(["open_url","a","b"])", "invalid length 3, expected fewer elements in array"},
      {R"(["multi_action"])", R"({"type":"multi_action","steps":[]})"},
      {R"(["multi_action_switch",[],[],true])",
       R"({"type":"multi_action_switch","onSteps":[],"offSteps":[],"initialStateOn":true})"},
      {R"([3,"https://a"])", "invalid type: integer `3`, expected variant identifier"},
      // Steps: delay default and alias, numeric tags at any depth.
      {R"({"type":"multi_action","steps":[{"action":{"type":"none"}}]})",
       R"({"type":"multi_action","steps":[{"delayMs":0,"action":{"type":"none"}}]})"},
      {R"({"type":"multi_action","steps":[{"delay_ms":250,"action":["none"]}]})",
       R"({"type":"multi_action","steps":[{"delayMs":250,"action":{"type":"none"}}]})"},
      {R"({"type":"multi_action","steps":[[250,{"type":"none"}]]})",
       R"({"type":"multi_action","steps":[{"delayMs":250,"action":{"type":"none"}}]})"},
      {R"({"type":"multi_action","steps":[[250]]})",
       "invalid length 1, expected struct GridActionStep with 2 elements"},
      {R"({"type":"multi_action","steps":[[]]})",
       "invalid length 1, expected struct GridActionStep with 2 elements"},
      {R"({"type":"multi_action","steps":[[{"type":"none"}]]})", "invalid type: map, expected u32"},
      {R"({"type":"multi_action","steps":[[1,{"type":"none"},2]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"type":"multi_action","steps":[{"delayMs":1}]})", "missing field `action`"},
      {R"({"type":"multi_action","steps":["x"]})",
       "invalid type: string \"x\", expected struct GridActionStep"},
      {R"({"type":"multi_action","steps":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"multi_action","steps":[{"delayMs":4294967296,"action":["none"]}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"multi_action","steps":[{"action":{"type":3,"url":"https://a"}}]})",
       R"({"type":"multi_action","steps":[{"delayMs":0,"action":{"type":"open_url","url":"https://a"}}]})"},
      {R"({"type":"multi_action","steps":[{"action":[8]}]})",
       R"({"type":"multi_action","steps":[{"delayMs":0,"action":{"type":"multi_action_switch","onSteps":[],)"
       R"("offSteps":[],"initialStateOn":false}}]})"},
      {R"({"type":"multi_action","steps":[{"action":{"type":9}}]})",
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {R"({"type":"multi_action","steps":[{"action":{"type":-1}}]})",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":"multi_action","steps":[{"action":{"type":1.0}}]})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"type":"multi_action_switch","offSteps":[{"action":{"type":"multi_action","steps":)"
       R"([{"action":{"type":6,"script_id":"deep"}}]}}]})",
       R"({"type":"multi_action_switch","onSteps":[],"offSteps":[{"delayMs":0,"action":{"type":"multi_action",)"
       R"("steps":[{"delayMs":0,"action":{"type":"run_script","scriptId":"deep"}}]}}],"initialStateOn":false})"},
  };
  // A numeric tag is accepted only for an action inside a step, at any nesting; the same tag on
  // the outermost action is refused. The number is the position in the variant list of the error
  // text, from 0: 3 is open_url, 6 run_script, 8 multi_action_switch, and 9 is out of range.
  // Reordering the variants would change what such input means.
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the streamed input tells which row
    // failed.
    EXPECT_EQ(tree_outcome(c.input, read_action), c.expected) << c.input;
  }
}

// Runs on text because only there does an exact repeat reach the reader. The error gives the main
// key even when the alias was the one repeated, and the column is that of the closing quote of the
// second key. In the first case that key fills columns 16 to 21, hence 21.
TEST(GridActionJson, RefusesDuplicateKeysInTextNamingTheKey) {
  const Case cases[] = {
      {R"({"type":"none","type":"none"})", "duplicate field `type` at line 1 column 21"},
      {R"({"type":"run_script","scriptId":"a","script_id":"b"})",
       "duplicate field `scriptId` at line 1 column 47"},
      {R"({"type":"run_script","script_id":"a","scriptId":"b"})",
       "duplicate field `scriptId` at line 1 column 47"},
      {R"({"type":"multi_action_switch","offSteps":[],"off_steps":[]})",
       "duplicate field `offSteps` at line 1 column 55"},
      {R"({"type":"multi_action_switch","initialStateOn":true,"initial_state_on":true})",
       "duplicate field `initialStateOn` at line 1 column 70"},
      {R"({"type":"multi_action","steps":[{"delayMs":1,"delay_ms":2,"action":["none"]}]})",
       "duplicate field `delayMs` at line 1 column 55"},
      {R"({"type":"open_url","url":"a","url":"b"})", "duplicate field `url` at line 1 column 34"},
      // A repeated unknown key is skipped.
      {R"({"type":"open_url","url":"a","x":1,"x":2})", R"({"type":"open_url","url":"a"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_outcome(c.input, read_action), c.expected) << c.input;
}

// An alias and its main key are different names to nlohmann, so both survive the parse and the
// reader itself has to notice that they fill the same field. The message is the one given for
// text, without the position.
TEST(GridActionJson, AliasAndKeyTogetherIsADuplicateInValueTreesToo) {
  EXPECT_EQ(tree_outcome(R"({"type":"run_script","scriptId":"a","script_id":"b"})", read_action),
            "duplicate field `scriptId`");
  EXPECT_EQ(tree_outcome(R"({"type":"multi_action_switch","onSteps":[],"on_steps":[]})", read_action),
            "duplicate field `onSteps`");
}

TEST(GridActionJson, RoundTripsInEveryForm) {
  const char* text =
      R"({"type":"multi_action_switch","onSteps":[{"delayMs":5,"action":{"type":"launch_app","command":"c",)"
      R"("args":["a","\u001f\"é/"]}},{"delayMs":0,"action":{"type":"brightness_adjust","delta":-100}}],)"
      R"("offSteps":[{"delayMs":60000,"action":{"type":"multi_action","steps":[{"delayMs":1,"action":)"
      R"({"type":"set_variable","name":"n","value":""}}]}}],"initialStateOn":true})";
  auto action = json::read_text(text, read_action);
  // The result is dereferenced from here on, so a failed read must end the test rather than let it
  // go on.
  ASSERT_TRUE(action) << action.error();
  EXPECT_EQ(json::compact(to_json(*action)), text);
  auto from_pretty = json::read_text(json::pretty(to_json(*action)), read_action);
  ASSERT_TRUE(from_pretty);
  // Compares records, not text, since the pretty form differs from `text` in white space only and
  // must read back to the same value.
  EXPECT_EQ(*from_pretty, *action);
  // Sorting moves the tag behind most fields: the switch arrives as initialStateOn, offSteps,
  // onSteps, type. The reader therefore cannot rely on seeing the tag before the fields it
  // governs.
  auto from_tree = json::read_tree(json::sorted(to_json(*action)), read_action);
  ASSERT_TRUE(from_tree);
  EXPECT_EQ(*from_tree, *action);
}

// The value tree orders keys alphabetically, whereas direct writing follows the record's own order
// with the tag first. Code that compares stored text has to know which of the two forms it holds.
TEST(GridActionJson, ValueTreeSortsKeys) {
  GridAction launch = GridAction::LaunchApp{"c", {"x"}};
  EXPECT_EQ(json::compact(json::sorted(to_json(launch))),
            R"({"args":["x"],"command":"c","type":"launch_app"})");
  // The step shows that sorting reaches nested objects: "action" comes before "delayMs" there, the
  // reverse of the written order. A default GridAction is the "none" action.
  GridAction sw = GridAction::MultiActionSwitch{{step(7, GridAction{})}, {}, false};
  EXPECT_EQ(json::compact(json::sorted(to_json(sw))),
            R"({"initialStateOn":false,"offSteps":[],"onSteps":[{"action":{"type":"none"},"delayMs":7}],)"
            R"("type":"multi_action_switch"})");
}

// A step holds its action in a Box, so copying an action has to copy what the Box holds at each
// level. If copies shared it, the write through `copy` below would also change `source`.
TEST(GridActionJson, CopiesAreDeep) {
  GridAction inner = GridAction::OpenUrl{"https://a"};
  // Two levels of nesting, so that a copy which duplicates the outer step but shares the inner one
  // is caught as well.
  GridAction source = GridAction::MultiAction{{step(1, GridAction::MultiAction{{step(2, inner)}})}};
  GridAction copy = source;
  // The step action nested two levels down, or null when a level is missing.
  auto innermost = [](GridAction& action) -> GridAction* {
    // as<> gives null when the action holds another variant, so each level is tested before it is
    // entered.
    auto* outer = action.as<GridAction::MultiAction>();
    if (outer == nullptr || outer->steps.empty()) return nullptr;
    auto* nested = outer->steps[0].action->as<GridAction::MultiAction>();
    if (nested == nullptr || nested->steps.empty()) return nullptr;
    // Dereferences the Box and takes the address of the action inside it. The pointer leads into
    // the argument itself, not into a copy, so writes through it change that argument, and it is
    // good only while the argument lives and its steps stay as they are.
    return &*nested->steps[0].action;
  };
  GridAction* copied = innermost(copy);
  ASSERT_NE(copied, nullptr);
  auto* copied_url = copied->as<GridAction::OpenUrl>();
  ASSERT_NE(copied_url, nullptr);
  copied_url->url = "changed";
  GridAction* original = innermost(source);
  ASSERT_NE(original, nullptr);
  // `inner` was copied into the step when `source` was built, so it is an independent reference
  // value for the unchanged URL.
  EXPECT_EQ(*original, inner);
}

// Only the label is required. A missing action, interactions or style takes its default, but an
// explicit null for one of them is an error. The five entries within interactions are the
// exception: null there means that no action is set.
TEST(GridButtonJson, ReadsButtonsStylesAndInteractions) {
  // The rest of a button after its label with every default filled in. Several differently shaped
  // inputs must end in this same text.
  const char* kDefaultButtonRest =
      R"("action":{"type":"none"},"interactions":{"onTap":null,"onDoubleTap":null,"onHold":null,"onPress":null,)"
      R"("onRelease":null},"style":{"backgroundColor":"","backgroundMediaUrl":"","titleHorizontalAlign":"center",)"
      R"("titleVerticalAlign":"center","titleFontSize":16}})";
  // Kept in a named local because the rows below hold its c_str(); a temporary would be gone
  // before the loop reads it.
  const std::string only_label = std::string(R"({"label":"A",)") + kDefaultButtonRest;
  // An alignment is given as its name or as an object with that name as the single key and null as
  // its value. An object with two keys is refused even if both names are valid. Short arrays are
  // filled with defaults, so [] is a full style, but a sixth interaction is one too many even when
  // it is null.
  const Case cases[] = {
      {R"({"label":"A"})", only_label.c_str()},
      {R"(["A"])", only_label.c_str()},
      {R"({"label":"A","interactions":{"onTap":null},"style":{}})", only_label.c_str()},
      {R"({"label":"A","interactions":[],"style":[]})", only_label.c_str()},
      {R"({"label":"A","unknown":{"deep":[1]}})", only_label.c_str()},
      {R"([])", "invalid length 0, expected struct GridButton with 4 elements"},
      {R"(["A",["none"],[],[],1])", "invalid length 5, expected fewer elements in array"},
      {R"({"action":{"type":"none"},"interactions":{},"style":{}})", "missing field `label`"},
      {R"({"label":5})", "invalid type: integer `5`, expected a string"},
      {R"({"label":"A","action":null})", "invalid type: null, expected internally tagged enum GridAction"},
      {R"({"label":"A","interactions":null})", "invalid type: null, expected struct GridButtonInteractions"},
      {R"({"label":"A","style":null})", "invalid type: null, expected struct GridButtonStyle"},
      {R"("A")", "invalid type: string \"A\", expected struct GridButton"},
      {R"({"label":"A","style":{"titleFontSize":300}})", "invalid value: integer `300`, expected u8"},
      {R"({"label":"A","style":{"titleFontSize":-1}})", "invalid value: integer `-1`, expected u8"},
      {R"({"label":"A","style":{"titleFontSize":null}})", "invalid type: null, expected u8"},
      {R"({"label":"A","style":{"backgroundColor":null}})", "invalid type: null, expected a string"},
      {R"({"label":"A","style":{"titleHorizontalAlign":"middle"}})",
       "unknown variant `middle`, expected one of `left`, `center`, `right`"},
      {R"({"label":"A","style":{"titleVerticalAlign":"Top"}})",
       "unknown variant `Top`, expected one of `top`, `center`, `bottom`"},
      {R"({"label":"A","style":{"titleVerticalAlign":{"bottom":null,"top":null}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"label":"A","style":{"titleHorizontalAlign":1}})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"label":"A","style":{"titleHorizontalAlign":null}})",
       "invalid type: null, expected string or map"},
      {R"({"label":"A","interactions":{"onHold":{"type":3,"url":"x"}}})",
       "invalid type: integer `3`, expected variant identifier"},
      {R"({"label":"A","interactions":[null,null,null,null,null,null]})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"label":"A","interactions":"x"})",
       "invalid type: string \"x\", expected struct GridButtonInteractions"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_outcome(c.input, read_button), c.expected) << c.input;

  // Array forms depend on position. The style is colour, media URL, horizontal alignment, vertical
  // alignment, font size; the interactions are tap, double tap, hold, press, release. Only three
  // interactions are given here, so the last two stay unset.
  auto styled = json::read_text(R"({"label":"B","style":["#fff","u",{"right":null},{"bottom":null},72],)"
                                R"("interactions":[null,{"type":"none"},["brightness_set",5]]})",
                                read_button);
  ASSERT_TRUE(styled) << styled.error();
  EXPECT_EQ(styled->style,
            (GridButtonStyle{"#fff", "u", GridHorizontalAlign::Right, GridVerticalAlign::Bottom, 72}));
  EXPECT_FALSE(styled->interactions.on_tap);
  // Null and {"type":"none"} are not the same: null leaves the tap entry empty, while this entry
  // holds an action that happens to be "none".
  EXPECT_EQ(styled->interactions.on_double_tap, GridAction{});
  EXPECT_EQ(styled->interactions.on_hold, GridAction(GridAction::BrightnessSet{5}));
  EXPECT_FALSE(styled->interactions.on_press);
}

TEST(GridButtonJson, ValueTreeSortsButtonKeys) {
  GridButton b;
  b.label = "A";
  b.interactions.on_hold = GridAction::OpenUrl{"https://a"};
  // Sorting changes the order at each level: "action" comes before "label", onTap moves from first
  // to last, and titleFontSize moves ahead of the two alignments.
  EXPECT_EQ(
      json::compact(json::sorted(to_json(b))),
      R"({"action":{"type":"none"},"interactions":{"onDoubleTap":null,"onHold":{"type":"open_url",)"
      R"("url":"https://a"},"onPress":null,"onRelease":null,"onTap":null},"label":"A","style":)"
      R"({"backgroundColor":"","backgroundMediaUrl":"","titleFontSize":16,"titleHorizontalAlign":"center",)"
      R"("titleVerticalAlign":"center"}})");
}

TEST(GridTriggerJson, ReadsTheFiveTriggers) {
  // A trigger is shown by its name here rather than through to_json, so tree_outcome does not fit.
  // The name is wrapped in a std::string to give both branches of the conditional the same type.
  auto run = [](const char* text) {
    auto r = json::read_tree(nlohmann::json::parse(text), read_trigger);
    return r ? std::string(trigger_name(*r)) : r.error();
  };
  // Like the alignments, a trigger is a name or a one-key object holding null. An empty object and
  // one with two keys give the same error, and a one-element array is not accepted as a third
  // form.
  const Case cases[] = {
      {R"("tap")", "tap"},
      {R"("double_tap")", "double_tap"},
      {R"("release")", "release"},
      {R"({"hold":null})", "hold"},
      {R"({"press":null})", "press"},
      {R"("Tap")", "unknown variant `Tap`, expected one of `tap`, `double_tap`, `hold`, `press`, `release`"},
      {R"({"tap":null,"hold":null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["tap"])", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.input), c.expected) << c.input;
}

// Reading checks types, required fields and number ranges, not whether the values fit together. A
// 0 x 9 layout and a 1 x 1 layout without buttons are both read, as is a store of version 0 with
// an empty active id and no layouts.
TEST(GridLayoutJson, ReadsLayoutsAndStores) {
  // The length in a too-short array error is the index of the first required element that is
  // missing, not the size of the input. [1,4,4] has three elements, but the style at index 3 has a
  // default, so reading fails at the buttons, index 4, and reports length 4.
  const Case layout_cases[] = {
      {R"({"version":1,"columns":1,"rows":1,"buttons":[]})",
       R"({"version":1,"columns":1,"rows":1,"style":{"backgroundColor":"","backgroundMediaUrl":""},"buttons":[]})"},
      {R"({"version":1,"columns":0,"rows":9,"style":{},"buttons":[]})",
       R"({"version":1,"columns":0,"rows":9,"style":{"backgroundColor":"","backgroundMediaUrl":""},"buttons":[]})"},
      {R"({"version":1,"columns":1,"rows":1,"style":{"backgroundColor":"red"},"buttons":[],"extra":1})",
       R"({"version":1,"columns":1,"rows":1,"style":{"backgroundColor":"red","backgroundMediaUrl":""},"buttons":[]})"},
      {R"([1,4,4,{},[]])",
       R"({"version":1,"columns":4,"rows":4,"style":{"backgroundColor":"","backgroundMediaUrl":""},"buttons":[]})"},
      {R"([1,4,4,["c"],[]])",
       R"({"version":1,"columns":4,"rows":4,"style":{"backgroundColor":"c","backgroundMediaUrl":""},"buttons":[]})"},
      {R"([1,4,4])", "invalid length 4, expected struct GridLayout with 5 elements"},
      {R"([1,4,4,{},[],0])", "invalid length 6, expected fewer elements in array"},
      {R"({"version":1,"buttons":[]})", "missing field `columns`"},
      {R"({"version":1,"columns":1,"rows":1})", "missing field `buttons`"},
      {R"({"version":1,"columns":300,"rows":1,"buttons":[]})", "invalid value: integer `300`, expected u8"},
      {R"({"version":1,"columns":-1,"rows":1,"buttons":[]})", "invalid value: integer `-1`, expected u8"},
      {R"({"version":1,"columns":4.0,"rows":1,"buttons":[]})",
       "invalid type: floating point `4.0`, expected u8"},
      {R"({"version":1,"columns":1,"rows":1,"style":null,"buttons":[]})",
       "invalid type: null, expected struct GridLayoutStyle"},
      {R"({"version":1,"columns":1,"rows":1,"style":{"backgroundColor":null},"buttons":[]})",
       "invalid type: null, expected a string"},
      {R"({"version":1,"columns":1,"rows":1,"style":["a","b","c"],"buttons":[]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"version":1,"columns":1,"rows":1,"buttons":[{}]})", "missing field `label`"},
      {R"(7)", "invalid type: integer `7`, expected struct GridLayout"},
  };
  for (const Case& c : layout_cases) EXPECT_EQ(tree_outcome(c.input, read_layout), c.expected) << c.input;

  // Leaves out the style, so the expected store text shows that defaults are also filled in for a
  // layout nested in a store.
  const char* kLayout = R"({"version":1,"columns":1,"rows":1,"buttons":[]})";
  // A local string for the same reason as only_label above: the first store row points into it.
  const std::string with_layout =
      std::string(R"({"version":1,"activeLayoutId":"a","layouts":[{"id":"a","name":"A","layout":)") +
      kLayout + "}]}";
  // All three store fields are required, and so are the three of a saved layout. The array form is
  // accepted at each level, which is why the missing-name row can give its layout as
  // [1,1,1,{},[]].
  const Case store_cases[] = {
      {with_layout.c_str(),
       R"({"version":1,"activeLayoutId":"a","layouts":[{"id":"a","name":"A","layout":{"version":1,"columns":1,)"
       R"("rows":1,"style":{"backgroundColor":"","backgroundMediaUrl":""},"buttons":[]}}]})"},
      {R"([0,"",[]])", R"({"version":0,"activeLayoutId":"","layouts":[]})"},
      {R"([1,"a"])", "invalid length 2, expected struct GridLayoutStore with 3 elements"},
      {R"({"version":1,"activeLayoutId":"a","layouts":[["a","A"]]})",
       "invalid length 2, expected struct SavedGridLayout with 3 elements"},
      {R"({"version":1,"activeLayoutId":"a","layouts":[{"id":"a","layout":[1,1,1,{},[]]}]})",
       "missing field `name`"},
      {R"({"version":1,"layouts":[]})", "missing field `activeLayoutId`"},
      {R"({"version":1,"activeLayoutId":"a","layouts":[1]})",
       "invalid type: integer `1`, expected struct SavedGridLayout"},
      {R"("x")", "invalid type: string \"x\", expected struct GridLayoutStore"},
  };
  for (const Case& c : store_cases)
    EXPECT_EQ(tree_outcome(c.input, read_layout_store), c.expected) << c.input;
}

TEST(GridLayoutJson, TextErrorsCarryPositions) {
  EXPECT_EQ(text_outcome("{\"version\":1,\n\"version\":1}", read_layout),
            "duplicate field `version` at line 2 column 9");
  // The layout itself is complete and ends at column 47. Only white space may follow it, so the
  // error falls on the opening bracket at column 49, after the space.
  EXPECT_EQ(text_outcome(R"({"version":1,"columns":2,"rows":2,"buttons":[]} [])", read_layout),
            "trailing characters at line 1 column 49");
}

// The start of the pretty store up to its first button, ending in a line feed. It is left open on
// purpose: the test appends the buttons and then the closing brackets. Being literal text, it
// checks the writer without help from another JSON library.
const char* const kDefaultStorePretty = R"({
  "version": 1,
  "activeLayoutId": "default",
  "layouts": [
    {
      "id": "default",
      "name": "Default Layout",
      "layout": {
        "version": 1,
        "columns": 4,
        "rows": 4,
        "style": {
          "backgroundColor": "",
          "backgroundMediaUrl": ""
        },
        "buttons": [
)";

// One entry of the buttons array, indented for its depth in the store: ten spaces for the braces,
// twelve for the keys. `action` must be finished lines ending in a line feed, as pretty_action
// gives them. The label goes in unescaped, so it must not need JSON escaping. `last` drops the
// comma after the entry.
std::string pretty_button(const std::string& label, const std::string& action, bool last) {
  return "          {\n"
         "            \"label\": \"" +
         label +
         "\",\n"
         "            \"action\": {\n" +
         action +
         "            },\n"
         "            \"interactions\": {\n"
         "              \"onTap\": null,\n"
         "              \"onDoubleTap\": null,\n"
         "              \"onHold\": null,\n"
         "              \"onPress\": null,\n"
         "              \"onRelease\": null\n"
         "            },\n"
         "            \"style\": {\n"
         "              \"backgroundColor\": \"\",\n"
         "              \"backgroundMediaUrl\": \"\",\n"
         "              \"titleHorizontalAlign\": \"center\",\n"
         "              \"titleVerticalAlign\": \"center\",\n"
         "              \"titleFontSize\": 16\n"
         "            }\n"
         "          }" +
         (last ? "\n" : ",\n");
}

// The inner lines of an action with at most one field besides its tag. `value` is raw JSON, so a
// number is passed as -10 but a string must bring its own quotes. With an empty key, `value` is
// ignored.
std::string pretty_action(const std::string& type, const std::string& key = "",
                          const std::string& value = "") {
  std::string out = "              \"type\": \"" + type + "\"";
  // The comma is written together with the second field, so an action with only a tag has none
  // after it.
  if (!key.empty()) out += ",\n              \"" + key + "\": " + value;
  return out + "\n";
}

// The expected text is built by hand, piece by piece, so any change to the starter buttons, key
// order, indentation or defaults fails here. The calls below follow the button order in the file.
TEST(GridLayoutJson, DefaultStoreIsWrittenExactly) {
  std::string expected = kDefaultStorePretty;
  expected += pretty_button("Brightness -10", pretty_action("brightness_adjust", "delta", "-10"), false);
  expected += pretty_button("Brightness +10", pretty_action("brightness_adjust", "delta", "10"), false);
  expected += pretty_button("Brightness 25", pretty_action("brightness_set", "value", "25"), false);
  expected += pretty_button("Brightness 50", pretty_action("brightness_set", "value", "50"), false);
  expected += pretty_button("Brightness 75", pretty_action("brightness_set", "value", "75"), false);
  expected += pretty_button("Brightness 100", pretty_action("brightness_set", "value", "100"), false);
  expected += pretty_button("Open Tolvex", pretty_action("open_url", "url", "\"https://tolvex.app\""), false);
  expected +=
      pretty_button("Open Local UI", pretty_action("open_url", "url", "\"http://127.0.0.1:3875\""), false);
  // Eight buttons with actions come before these eight plain ones, which makes the 16 of a 4 x 4
  // grid. Button 16 ends the array and so takes no comma.
  for (int i = 9; i <= 16; ++i)
    expected += pretty_button("Button " + std::to_string(i), pretty_action("none"), i == 16);
  // Closes, in order, the buttons, the layout, the saved entry, the list of layouts and the store.
  // There is no line feed after the last brace.
  expected += "        ]\n      }\n    }\n  ]\n}";
  EXPECT_EQ(json::pretty(to_json(GridLayoutStore::default_store())), expected);
}

// Direct writing begins with the version and ends with the buttons; the sorted tree does nearly
// the reverse. The style looks the same in both, as its two keys are already in alphabetical
// order. The version is not set here, so the 1 in the output is the record's default.
TEST(GridLayoutJson, LayoutKeyOrderDiffersBetweenTextAndTree) {
  GridLayout layout;
  layout.columns = 1;
  layout.rows = 1;
  layout.style.background_media_url = "m";
  EXPECT_EQ(
      json::compact(to_json(layout)),
      R"({"version":1,"columns":1,"rows":1,"style":{"backgroundColor":"","backgroundMediaUrl":"m"},"buttons":[]})");
  EXPECT_EQ(
      json::compact(json::sorted(to_json(layout))),
      R"({"buttons":[],"columns":1,"rows":1,"style":{"backgroundColor":"","backgroundMediaUrl":"m"},"version":1})");
}

TEST(GridLayoutJson, StoreRoundTripsInEveryForm) {
  GridLayoutStore store = GridLayoutStore::default_store();
  // Puts a nested action into one button so that the round trip covers more than the starter
  // values, which have no interactions set.
  store.layouts[0].layout.buttons[3].interactions.on_release =
      GridAction::MultiAction{{step(10, GridAction::RunScript{"s"})}};
  // The second layout makes the list longer than one, and its name carries a character outside
  // ASCII through writing and reading.
  store.layouts.push_back({"second", "Zweite \u00fc", GridLayout::default_layout()});
  // The braced list keeps both strings alive for the whole loop, so binding them by reference is
  // sound.
  for (const std::string& text : {json::pretty(to_json(store)), json::compact(to_json(store))}) {
    auto back = json::read_text(text, read_layout_store);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, store);
    // Checks the written bytes as well as the equality of the records, so reading and writing
    // again must leave the file form unchanged.
    EXPECT_EQ(json::pretty(to_json(*back)), json::pretty(to_json(store)));
  }
  // In the sorted tree the buttons come before columns, rows and version, so the layout reader has
  // to accept its keys in any order.
  auto layout = json::read_tree(json::sorted(to_json(store.layouts[0].layout)), read_layout);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(*layout, store.layouts[0].layout);
}

// Changes one value in a saved layout and one in a button further down, then compares the source
// with a freshly made default store. Either change leaking through the copy would make them
// differ.
TEST(GridLayoutJson, CopiesShareNothing) {
  GridLayoutStore store = GridLayoutStore::default_store();
  GridLayoutStore copy = store;
  copy.layouts[0].name = "x";
  copy.layouts[0].layout.buttons[0].label = "y";
  EXPECT_EQ(store, GridLayoutStore::default_store());
}

TEST(GridButtonModel, ActionForTrigger) {
  GridButton b;
  b.label = "A";
  b.action = GridAction::BrightnessSet{40};
  // Without interactions, only a tap falls back to the button's main action. The other four
  // triggers give the "none" action, so a button with just a main action does nothing on hold or
  // press.
  EXPECT_EQ(b.action_for_trigger(GridTriggerKind::Tap), b.action);
  for (GridTriggerKind t :
       {GridTriggerKind::DoubleTap, GridTriggerKind::Hold, GridTriggerKind::Press, GridTriggerKind::Release})
    EXPECT_EQ(b.action_for_trigger(t), GridAction{}) << trigger_name(t);

  // The main action is still BrightnessSet{40}, so the tap check below shows that on_tap takes
  // precedence over it. Each entry gets its own value, which makes a mix-up between two triggers
  // visible.
  b.interactions.on_tap = GridAction::OpenUrl{"https://tap"};
  b.interactions.on_double_tap = GridAction::BrightnessSet{1};
  b.interactions.on_hold = GridAction::BrightnessSet{2};
  b.interactions.on_press = GridAction::BrightnessSet{3};
  b.interactions.on_release = GridAction::BrightnessSet{4};
  EXPECT_EQ(b.action_for_trigger(GridTriggerKind::Tap), GridAction(GridAction::OpenUrl{"https://tap"}));
  EXPECT_EQ(b.action_for_trigger(GridTriggerKind::DoubleTap), GridAction(GridAction::BrightnessSet{1}));
  EXPECT_EQ(b.action_for_trigger(GridTriggerKind::Hold), GridAction(GridAction::BrightnessSet{2}));
  EXPECT_EQ(b.action_for_trigger(GridTriggerKind::Press), GridAction(GridAction::BrightnessSet{3}));
  EXPECT_EQ(b.action_for_trigger(GridTriggerKind::Release), GridAction(GridAction::BrightnessSet{4}));

  // Held by value, so the caller may alter what it got. The last check makes sure that the action
  // stored in the button keeps its URL.
  GridAction copy = b.action_for_trigger(GridTriggerKind::Tap);
  auto* copied_url = copy.as<GridAction::OpenUrl>();
  ASSERT_NE(copied_url, nullptr);
  copied_url->url = "changed";
  EXPECT_EQ(b.interactions.on_tap, GridAction(GridAction::OpenUrl{"https://tap"}));
}

}  // namespace
}  // namespace tolvex::grid
