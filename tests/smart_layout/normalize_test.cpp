// Normalisation of smart-layout configurations and variable names, and the checks and pruning
// against the saved layouts.
#include "smart_layout/normalize.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "rule_fixtures.hpp"
#include "support/strings.hpp"

namespace tolvex::smart_layout {
namespace {

using testing::make_rule;
using testing::store_with;
using testing::with_rules;
using Source = SmartLayoutRuleSource;
using Match = SmartLayoutMatchType;

using tolvex::testing::repeat;

// Ids and layout ids both carry the index, so n = 3 gives r0/l0, r1/l1 and r2/l2. Neither the
// duplicate id check nor the one-rule-per-layout check can then fire, and the count alone decides
// the outcome.
SmartLayoutConfig many_rules(std::size_t n) {
  SmartLayoutConfig config = with_rules({});
  for (std::size_t i = 0; i < n; ++i)
    config.rules.push_back(make_rule("r" + std::to_string(i), "app", "l" + std::to_string(i)));
  return config;
}

// The message for a configuration of `first` (a valid rule) followed by `rule`, or "ok".
std::string second_rule_outcome(const SmartLayoutRule& rule) {
  // The rule under test comes second, so messages about it carry the number 2. The first rule also
  // gives it an id ("first") and a layout id ("first-layout") to collide with.
  auto r = normalize_config(with_rules({make_rule("first", "app", "first-layout"), rule}));
  return r ? "ok" : r.error();
}

TEST(SmartLayoutNormalize, RefusesTheConfigurationBeforeLookingAtRules) {
  // The rule itself is valid, which leaves the version as the sole ground for refusal.
  SmartLayoutConfig zero = with_rules({make_rule("a", "x", "l")});
  zero.version = 0;
  EXPECT_EQ(normalize_config(zero).error(), "Smart layout config version must be greater than 0.");

  // 128 is the last accepted count and 129 the first refused one.
  EXPECT_TRUE(normalize_config(many_rules(128)));
  EXPECT_EQ(normalize_config(many_rules(129)).error(), "Smart layout rules cannot exceed 128.");

  // With two faults at once the version message wins, so the version is checked before the count.
  SmartLayoutConfig both = many_rules(129);
  both.version = 0;
  EXPECT_EQ(normalize_config(both).error(), "Smart layout config version must be greater than 0.");

  // Were the rules looked at first, the empty id of rule 1 would be reported. The count message
  // shows that an oversized list is refused before its entries are read.
  SmartLayoutConfig bad_first = many_rules(129);
  bad_first.rules[0].id = "";
  EXPECT_EQ(normalize_config(bad_first).error(), "Smart layout rules cannot exceed 128.");
}

TEST(SmartLayoutNormalize, ChecksEveryRuleWithItsNumber) {
  // Starts from a valid rule and applies one change, so the outcome of a case can be put down to
  // that change.
  auto rule = [](const std::function<void(SmartLayoutRule&)>& change) {
    SmartLayoutRule r = make_rule("second", "app", "second-layout");
    change(r);
    return r;
  };
  // Sets the source together with the name, because a bad name is refused for the user variable
  // source and accepted for a focused application rule. The name is captured by value, as the
  // returned closure outlives this call.
  auto user_variable = [](const std::string& name) {
    return [name](SmartLayoutRule& r) {
      r.source = Source::UserVariable;
      r.user_variable_name = name;
    };
  };
  // `expected` is the complete message, or "ok" for an accepted rule. The length cases count
  // characters and not bytes: 80 two-byte characters take 160 bytes and still pass the limit of
  // 80.
  struct Case {
    const char* what;
    SmartLayoutRule rule;
    std::string expected;
  } cases[] = {
      {"blank id", rule([](auto& r) { r.id = " \u3000\t"; }), "Smart layout rule 2 id cannot be empty."},
      {"81-character id", rule([](auto& r) { r.id = repeat("i", 81); }),
       "Smart layout rule 2 id cannot exceed 80 characters."},
      {"80 two-byte characters", rule([](auto& r) { r.id = repeat("\u00e9", 80); }), "ok"},
      {"80 characters after trimming", rule([](auto& r) { r.id = "  " + repeat("i", 80) + "  "; }), "ok"},
      {"id repeated after trimming", rule([](auto& r) { r.id = " first "; }),
       "Duplicate smart layout rule id 'first' found."},
      {"id differing in case", rule([](auto& r) { r.id = "FIRST"; }), "ok"},
      {"blank matcher", rule([](auto& r) { r.app_matcher = "\u00a0"; }),
       "Smart layout rule 2 app matcher cannot be empty."},
      {"257-character matcher", rule([](auto& r) { r.app_matcher = repeat("m", 257); }),
       "Smart layout rule 2 app matcher cannot exceed 256 characters."},
      {"256-character matcher", rule([](auto& r) { r.app_matcher = repeat("\u00e9", 256); }), "ok"},
      {"focused app pattern that does not compile", rule([](auto& r) { r.app_matcher = "("; }),
       "Smart layout rule 2 focused app regex is invalid: missing ): ("},
      {"look-behind in a focused app pattern", rule([](auto& r) { r.app_matcher = "(?<=a)b"; }),
       "Smart layout rule 2 focused app regex is invalid: invalid perl operator: (?<"},
      {"backreference in a focused app pattern", rule([](auto& r) { r.app_matcher = "(a)\\1"; }),
       "Smart layout rule 2 focused app regex is invalid: invalid escape sequence: \\1"},
      {"named group in a focused app pattern",
       rule([](auto& r) { r.app_matcher = "(?<name>code)|\\p{Greek}+"; }), "ok"},
      {"'(' with equals is plain text",
       rule([](auto& r) { r.match_type = Match::Equals, r.app_matcher = "("; }), "ok"},
      {"'(' on the window title is plain text",
       rule([](auto& r) { r.source = Source::WindowTitle, r.app_matcher = "("; }), "ok"},
      {"513-character URL pattern", rule([](auto& r) { r.browser_tab_url_regex = repeat("u", 513); }),
       "Smart layout rule 2 tab URL regex cannot exceed 512 characters."},
      {"512-character URL pattern", rule([](auto& r) { r.browser_tab_url_regex = repeat("u", 512); }), "ok"},
      {"URL pattern on a focused app rule", rule([](auto& r) { r.browser_tab_url_regex = "("; }),
       "Smart layout rule 2 tab URL regex is invalid: missing ): ("},
      {"URL pattern on a user variable rule", rule([](auto& r) {
         // The variable name is valid here, so the pattern is the one fault left. A URL pattern is
         // compiled even for a source that does not look at tabs.
         r.source = Source::UserVariable, r.user_variable_name = "MODE", r.browser_tab_url_regex = "[z-a]";
       }),
       "Smart layout rule 2 tab URL regex is invalid: invalid character class range: z-a"},
      {"negative look-behind in a URL pattern", rule([](auto& r) { r.browser_tab_url_regex = "(?<!a)b"; }),
       "Smart layout rule 2 tab URL regex is invalid: invalid perl operator: (?<"},
      {"named group in a URL pattern",
       rule([](auto& r) { r.browser_tab_url_regex = "^https://(?<host>[^/]+)"; }), "ok"},
      {"empty variable name", rule(user_variable(" ")),
       "Smart layout rule 2 variable name cannot be empty for user variable source."},
      {"variable name starting with a digit", rule(user_variable("1MODE")),
       "Smart layout rule 2 variable name must use A-Z, 0-9 and underscores."},
      {"variable name with a hyphen", rule(user_variable("my-mode")),
       "Smart layout rule 2 variable name must use A-Z, 0-9 and underscores."},
      {"variable name with a non-ASCII letter", rule(user_variable("\u00e9t\u00e9")),
       "Smart layout rule 2 variable name must use A-Z, 0-9 and underscores."},
      {"variable name in small letters", rule(user_variable(" my_mode_2 ")), "ok"},
      {"variable name cut to 64 characters", rule(user_variable(repeat("A", 64) + "-")), "ok"},
      {"bad variable name on another source", rule([](auto& r) { r.user_variable_name = "a b"; }), "ok"},
      {"blank layout id", rule([](auto& r) { r.layout_id = "\u2028"; }),
       "Smart layout rule 2 layout id cannot be empty."},
      {"81-character layout id", rule([](auto& r) { r.layout_id = repeat("l", 81); }),
       "Smart layout rule 2 layout id cannot exceed 80 characters."},
      {"layout id repeated after trimming", rule([](auto& r) { r.layout_id = "\tfirst-layout"; }),
       "Only one smart layout rule is allowed per layout id 'first-layout'."},
      // The first failing step wins.
      {"empty id before empty matcher", rule([](auto& r) { r.id = "", r.app_matcher = ""; }),
       "Smart layout rule 2 id cannot be empty."},
      {"bad pattern before empty layout id", rule([](auto& r) { r.app_matcher = "(", r.layout_id = ""; }),
       "Smart layout rule 2 focused app regex is invalid: missing ): ("},
      {"bad variable name before repeated layout", rule([](auto& r) {
         // "9" fails the name rule and "first-layout" is already used by rule 1. The expected
         // message shows that the name is checked before the layout id is compared with earlier
         // rules.
         r.source = Source::UserVariable, r.user_variable_name = "9", r.layout_id = "first-layout";
       }),
       "Smart layout rule 2 variable name must use A-Z, 0-9 and underscores."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(second_rule_outcome(c.rule), c.expected) << c.what;
    // Switching a rule off must not exempt it from a check, nor free the id or layout id it
    // repeats. Each case therefore has to give the same outcome a second time.
    SmartLayoutRule disabled = c.rule;
    disabled.enabled = false;
    EXPECT_EQ(second_rule_outcome(disabled), c.expected) << c.what << " (disabled rule)";
  }
}

TEST(SmartLayoutNormalize, TrimsTextsAndKeepsTheRest) {
  // The padding mixes an ideographic space, plain spaces and a newline, so trimming has to know
  // Unicode white space as well as ASCII.
  SmartLayoutRule variable = make_rule("\u3000vars ", " on ", " work\n", Source::UserVariable, Match::Equals);
  variable.user_variable_name = "\tmy_mode ";
  variable.browser_tab_url_regex = "  ^https://  ";
  variable.enabled = false;
  SmartLayoutRule title = make_rule(" title", "Editor ", "default ", Source::WindowTitle);
  // The name on a window title rule is not validated, but it is still trimmed and upper-cased: " a
  // bß " becomes "A Bß", with the inner space and the non-ASCII letter kept.
  title.user_variable_name = " a b\u00df ";
  SmartLayoutConfig input = with_rules({variable, title});
  // Any version above 0 would be accepted here; the result must carry 1, which with_rules() puts
  // into `want`.
  input.version = 7;
  // The fallback id is trimmed like the rules' texts, including the no-break space.
  input.fallback_layout_id = " \u00a0work ";

  auto r = normalize_config(input);
  ASSERT_TRUE(r) << r.error();
  SmartLayoutRule want_variable = make_rule("vars", "on", "work", Source::UserVariable, Match::Equals);
  want_variable.user_variable_name = "MY_MODE";
  want_variable.browser_tab_url_regex = "^https://";
  want_variable.enabled = false;
  SmartLayoutRule want_title = make_rule("title", "Editor", "default", Source::WindowTitle);
  want_title.user_variable_name = "A B\u00df";
  // Comparing whole configurations also proves that rule order, the enabled flags, sources and
  // match types come through unchanged.
  SmartLayoutConfig want = with_rules({want_variable, want_title});
  want.fallback_layout_id = "work";
  EXPECT_EQ(*r, want);

  // Normalising again changes nothing, and the input is untouched.
  auto again = normalize_config(*r);
  ASSERT_TRUE(again);
  // A configuration that was normalised once can be passed in again, for instance after a save and
  // reload, without drifting.
  EXPECT_EQ(*again, *r);
  EXPECT_EQ(input.version, 7);
  EXPECT_EQ(input.rules[0].id, "\u3000vars ");

  // An empty rule list is accepted. The empty fallback id stays empty in the result, and the
  // configuration stays switched off.
  SmartLayoutConfig disabled_empty = with_rules({}, false);
  EXPECT_EQ(normalize_config(disabled_empty)->fallback_layout_id, "");
  EXPECT_FALSE(normalize_config(disabled_empty)->enabled);
}

TEST(SmartLayoutNormalize, CanonicalisesVariableNames) {
  // Trimming covers the ideographic space at the end as well as the ASCII spaces in front.
  EXPECT_EQ(normalize_variable_name("  my_var\u3000"), "MY_VAR");
  EXPECT_EQ(normalize_variable_name("stra\u00dfe"), "STRA\u00dfE");  // only ASCII letters change
  // The cut is at 64 characters, here 128 bytes. A cut counted in bytes would keep 32 of them.
  EXPECT_EQ(normalize_variable_name(repeat("\u00e9", 70)), repeat("\u00e9", 64));
  // Trimming has to come before the cut. The other way round, the leading space would use up one
  // of the 64 places and 63 letters would remain.
  EXPECT_EQ(normalize_variable_name(" " + repeat("a", 65) + " "), repeat("A", 64));
  // This function reports no errors: an empty name comes back empty, and refusing it is left to
  // normalize_config().
  EXPECT_EQ(normalize_variable_name(""), "");
}

TEST(SmartLayoutReferences, RefusesTheFirstRuleNamingAMissingLayout) {
  auto store = store_with({"default", "work"});
  SmartLayoutConfig config = with_rules({make_rule("a", "x", "default"), make_rule("b", "y", "work")});
  // The store has no layout "gone", yet validation succeeds: the fallback id is not part of this
  // check.
  config.fallback_layout_id = "gone";
  EXPECT_TRUE(validate_layout_references(config, store));

  // Layout ids are compared with case, so "Work" does not find "work". The rule is also disabled,
  // which does not spare it.
  SmartLayoutRule wrong_case = make_rule("c", "z", "Work");
  wrong_case.enabled = false;
  config.rules.push_back(wrong_case);
  // A second rule with a missing layout. The message still names 'c', so the check stops at the
  // first one in list order.
  config.rules.push_back(make_rule("d", "z", "also-gone"));
  EXPECT_EQ(validate_layout_references(config, store).error(),
            "Smart layout rule 'c' references unknown layout id 'Work'.");
  EXPECT_EQ(validate_layout_references(config, store_with({})).error(),
            "Smart layout rule 'a' references unknown layout id 'default'.");
  // Without rules there is nothing to look up, so even an empty store passes.
  EXPECT_TRUE(validate_layout_references(with_rules({}), store_with({})));
}

TEST(SmartLayoutReferences, PruningDropsRulesForMissingLayoutsOnly) {
  // Its layout exists, so this rule has to survive although it is disabled.
  SmartLayoutRule disabled = make_rule("b", "y", "work");
  disabled.enabled = false;
  // 'a' goes because "Work" differs from "work" in case, and 'd' because no layout is called "x".
  // What remains is 'c' and then 'b', in their old order.
  SmartLayoutConfig config = with_rules(
      {make_rule("a", "x", "Work"), make_rule("c", "z", "default"), disabled, make_rule("d", "w", "x")},
      false);
  // Pruning does not normalise: version 3 and the unknown fallback id must come out as they went
  // in.
  config.version = 3;
  config.fallback_layout_id = "gone";

  SmartLayoutConfig pruned = prune_rules_for_store(config, store_with({"default", "work"}));
  SmartLayoutConfig want = with_rules({make_rule("c", "z", "default"), disabled}, false);
  want.version = 3;
  want.fallback_layout_id = "gone";
  EXPECT_EQ(pruned, want);
  // Comparing the result with the input tells a caller whether a rule was dropped.
  EXPECT_NE(pruned, config);

  EXPECT_EQ(prune_rules_for_store(pruned, store_with({"default", "work"})), pruned);  // nothing to drop
  // With no saved layouts no rule can stay.
  EXPECT_TRUE(prune_rules_for_store(config, store_with({})).rules.empty());
}

}  // namespace
}  // namespace tolvex::smart_layout
