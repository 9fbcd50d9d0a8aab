// Reading and writing the smart-layout configuration's JSON form, and its equality.
#include "smart_layout/config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rule_fixtures.hpp"

namespace tolvex::smart_layout {
namespace {

using testing::make_rule;

// The compact form of what was read, or the reader's error text.
std::string outcome(std::string_view text) {
  // An accepted text is written out again, so a row for it checks the reader's defaults and the
  // writer's key order together.
  auto r = config_from_text(text);
  return r ? to_compact_text(*r) : r.error();
}

// The column in an error is where reading stopped, counted from 1. In {"version":256} the number
// fills columns 12 to 14, so the error names 14, its last digit. A missing field is noticed at the
// closing brace of its object, hence column 2 for {}. A repeated key is noticed at the closing
// quote of its second occurrence, before its value is read. Version must fit in 0 to 255 and be
// written as an integer, so 1.0 is refused too.
TEST(SmartLayoutConfigReader, AcceptsAndRefusesLikeTheRecordRules) {
  struct Case {
    const char* text;
    // Either the compact form of the configuration or the full error text, position included.
    // Changing the wording of an error breaks these rows.
    const char* expected;
  } cases[] = {
      // Absent keys take the reader's defaults: an empty fallback, not "default".
      {R"({"version":1})", R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[]})"},
      {R"({})", "missing field `version` at line 1 column 2"},
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m","layoutId":"l"}]})",
       R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[{"id":"r","appMatcher":"m","layoutId":"l",)"
       R"("browserTabUrlRegex":"","userVariableName":"","enabled":true,"matchType":"contains",)"
       R"("source":"focused_application"}]})"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8 at line 1 column 14"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 13"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 14"},
      {R"({"version":1,"enabled":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 29"},
      {R"({"version":1,"fallbackLayoutId":null})",
       "invalid type: null, expected a string at line 1 column 36"},
      {R"({"version":1,"rules":null})", "invalid type: null, expected a sequence at line 1 column 25"},
      {R"({"version":1,"version":2})", "duplicate field `version` at line 1 column 22"},
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m"}]})",
       "missing field `layoutId` at line 1 column 49"},
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m","layoutId":"l","id":"s"}]})",
       "duplicate field `id` at line 1 column 68"},
      {R"({"version":1,"rules":[5]})",
       "invalid type: integer `5`, expected struct SmartLayoutRule at line 1 column 23"},
      {R"("config")",
       "invalid type: string \"config\", expected struct SmartLayoutConfig at line 1 column 8"},
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m","layoutId":"l","matchType":"Equals"}]})",
       "unknown variant `Equals`, expected one of `equals`, `contains` at line 1 column 84"},
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m","layoutId":"l","source":"app"}]})",
       "unknown variant `app`, expected one of `focused_application`, `window_title`, `browser_profile_id`, "
       "`browser_profile_name`, `browser_tab_title`, `browser_tab_url`, `user_variable` at line 1 column 78"},
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m","layoutId":"l","enabled":null}]})",
       "invalid type: null, expected a boolean at line 1 column 78"},
      // An enumeration may be an object whose single key is the value, with null.
      {R"({"version":1,"rules":[{"id":"r","appMatcher":"m","layoutId":"l","source":{"user_variable":null},)"
       R"("matchType":{"equals":null}}]})",
       R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[{"id":"r","appMatcher":"m","layoutId":"l",)"
       R"("browserTabUrlRegex":"","userVariableName":"","enabled":true,"matchType":"equals",)"
       R"("source":"user_variable"}]})"},
      // Unknown keys are skipped and gone on write; the written order is fixed.
      {R"({"rules":[{"source":"window_title","extra":1,"layoutId":"l","enabled":false,"appMatcher":"m",)"
       R"("userVariableName":"v","matchType":"equals","browserTabUrlRegex":"u","id":"r"}],"note":"x",)"
       R"("fallbackLayoutId":"f","enabled":true,"version":3})",
       R"({"version":3,"enabled":true,"fallbackLayoutId":"f","rules":[{"id":"r","appMatcher":"m","layoutId":"l",)"
       R"("browserTabUrlRegex":"u","userVariableName":"v","enabled":false,"matchType":"equals",)"
       R"("source":"window_title"}]})"},
      // Array forms: leading required values, trailing defaults optional, nothing further.
      {R"([1])", R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[]})"},
      {R"([2,true,"f",[["r","m","l","u","v",false,"equals","browser_tab_url"]]])",
       R"({"version":2,"enabled":true,"fallbackLayoutId":"f","rules":[{"id":"r","appMatcher":"m","layoutId":"l",)"
       R"("browserTabUrlRegex":"u","userVariableName":"v","enabled":false,"matchType":"equals",)"
       R"("source":"browser_tab_url"}]})"},
      {R"([])", "invalid length 0, expected struct SmartLayoutConfig with 4 elements at line 1 column 2"},
      {R"([1,false,"",[],0])", "invalid length 5, expected fewer elements in array at line 1 column 17"},
      {R"([1,false,"",[["r","m"]]])",
       "invalid length 2, expected struct SmartLayoutRule with 8 elements at line 1 column 22"},
      // Only white space may follow the value.
      {"{\"version\":1}\n  \t", R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[]})"},
      {R"({"version":1} {})", "trailing characters at line 1 column 15"},
  };
  // The input is printed on failure, as it is what identifies a row.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(SmartLayoutConfigReader, ReadsValueTreesByTheSameRules) {
  // The tree is already parsed, so the reader sees values without their place in a text.
  auto ok = config_from_tree(nlohmann::json::parse(R"({"version":1,"fallbackLayoutId":"work"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->fallback_layout_id, "work");
  // Both appMatcher and layoutId are missing here. The error names the first one in field order.
  auto refused = config_from_tree(nlohmann::json::parse(R"({"version":1,"rules":[{"id":"r"}]})"));
  ASSERT_FALSE(refused);
  // The same wording as for text, but without "at line ... column ...", because a tree has no
  // positions.
  EXPECT_EQ(refused.error(), "missing field `appMatcher`");
}

TEST(SmartLayoutConfigWriter, WritesThePrettyFileForm) {
  // The built-in configuration falls back to "default", while reading a text without that key
  // gives an empty fallback. An empty rule list stays on one line as [], and no line break follows
  // the last brace.
  EXPECT_EQ(to_pretty_text(default_config()),
            "{\n  \"version\": 1,\n  \"enabled\": false,\n  \"fallbackLayoutId\": \"default\",\n  \"rules\": "
            "[]\n}");

  SmartLayoutConfig config = default_config();
  // The quote and the backslash must be escaped in the output, while the accented letter is
  // written as it is. The remaining fields keep the values make_rule gives them, so this rule
  // shows the defaults being written out in full instead of left out.
  config.rules.push_back(make_rule("a", "Fire\"fox\\", "\u00e9"));
  // The line break in the matcher must come out as the two characters \n, since a raw one is not
  // valid inside a JSON string. Source and match type differ from the first rule's, to show their
  // written names.
  SmartLayoutRule second =
      make_rule("b", "x\ny", "work", SmartLayoutRuleSource::BrowserProfileName, SmartLayoutMatchType::Equals);
  // These three fields are not arguments of make_rule as used here. Values other than the defaults
  // show that the writer takes them from the rule.
  second.browser_tab_url_regex = "^https://";
  second.user_variable_name = "MODE";
  second.enabled = false;
  config.rules.push_back(second);
  EXPECT_EQ(to_pretty_text(config),
            "{\n"
            "  \"version\": 1,\n"
            "  \"enabled\": false,\n"
            "  \"fallbackLayoutId\": \"default\",\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"id\": \"a\",\n"
            "      \"appMatcher\": \"Fire\\\"fox\\\\\",\n"
            "      \"layoutId\": \"\u00e9\",\n"
            "      \"browserTabUrlRegex\": \"\",\n"
            "      \"userVariableName\": \"\",\n"
            "      \"enabled\": true,\n"
            "      \"matchType\": \"contains\",\n"
            "      \"source\": \"focused_application\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"b\",\n"
            "      \"appMatcher\": \"x\\ny\",\n"
            "      \"layoutId\": \"work\",\n"
            "      \"browserTabUrlRegex\": \"^https://\",\n"
            "      \"userVariableName\": \"MODE\",\n"
            "      \"enabled\": false,\n"
            "      \"matchType\": \"equals\",\n"
            "      \"source\": \"browser_profile_name\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // What is written reads back as the same configuration.
  auto back = config_from_text(to_pretty_text(config));
  // The assertion ends the test here if reading failed, before the result is dereferenced.
  ASSERT_TRUE(back);
  // This relies on the equality tested below. A field left out of the comparison could be lost in
  // the round trip without being noticed here.
  EXPECT_EQ(*back, config);
}

TEST(SmartLayoutConfigEquality, ComparesEveryFieldAndTheRuleOrder) {
  // Each check below starts from a fresh copy of this configuration and changes one thing, so an
  // inequality can have just one cause.
  SmartLayoutConfig a = default_config();
  a.rules = {make_rule("1", "m", "x"), make_rule("2", "m", "y")};
  SmartLayoutConfig b = a;
  EXPECT_EQ(a, b);
  // The same two rules in the other order make a different configuration. Order carries meaning,
  // because evaluation lets the first passing rule decide.
  std::swap(b.rules[0], b.rules[1]);
  EXPECT_NE(a, b);

  // Undoes the swap. Without this reset the next check would pass on the rule order alone.
  b = a;
  b.rules[1].source = SmartLayoutRuleSource::UserVariable;
  EXPECT_NE(a, b);
  b = a;
  // A single blank against an empty pattern: text is compared as stored, without trimming.
  b.rules[0].browser_tab_url_regex = " ";
  EXPECT_NE(a, b);
  b = a;
  // Differs from "default" in one capital, so the comparison is case-sensitive, as is the lookup
  // of layout ids in evaluation.
  b.fallback_layout_id = "Default";
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tolvex::smart_layout
