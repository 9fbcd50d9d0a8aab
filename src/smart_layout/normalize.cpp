// Normalising a configuration rule by rule, and its relation to the saved layouts.
#include "smart_layout/normalize.hpp"

#include <unordered_set>

#include "smart_layout/pattern.hpp"
#include "text/text.hpp"

namespace tolvex::smart_layout {

namespace {

// Brings a configuration into its canonical form and relates its rules to the saved layouts.
// normalize_config builds a trimmed copy of each rule and hands it to check_rule, together with
// two sets that carry the ids seen so far from rule to rule; the first refusal ends the work and
// becomes the message. The functions that take a store look up layout ids by exact text, one
// refusing unknown ids and the other dropping their rules. The input configuration is never
// modified.
std::string rule_text(std::size_t number, std::string_view what) {
  return "Smart layout rule " + std::to_string(number) + " " + std::string(what);
}

// The set holds views into the store, so it must not outlive the store or any change to its
// layouts.
std::unordered_set<std::string_view> layout_ids(const grid::GridLayoutStore& store) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(store.layouts.size());
  for (const grid::SavedGridLayout& saved : store.layouts) ids.insert(saved.id);
  return ids;
}

// The checks on one rule, in the order their messages take precedence. Texts of `out` are
// trimmed already.
Status check_rule(std::size_t number, const SmartLayoutRule& out, std::unordered_set<std::string>& seen_ids,
                  std::unordered_set<std::string>& seen_layouts) {
  if (out.id.empty()) return fail(rule_text(number, "id cannot be empty."));
  if (text::char_count(out.id) > SMART_LAYOUT_ID_MAX_LENGTH)
    return fail(rule_text(number, text::too_long("id", SMART_LAYOUT_ID_MAX_LENGTH)));
  // The insertion both tests and records the id. Comparison follows trimming but respects case: "
  // a" and "a" collide, "A" and "a" do not.
  if (!seen_ids.insert(out.id).second) return fail("Duplicate smart layout rule id '" + out.id + "' found.");

  if (out.app_matcher.empty()) return fail(rule_text(number, "app matcher cannot be empty."));
  if (text::char_count(out.app_matcher) > SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH)
    return fail(rule_text(number, text::too_long("app matcher", SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH)));
  // Only this combination makes rule_passes read the matcher as a pattern, so only here must it
  // compile, in the same case mode. A matcher "(" is refused here but is ordinary text for a
  // window title.
  if (out.source == SmartLayoutRuleSource::FocusedApplication &&
      out.match_type == SmartLayoutMatchType::Contains) {
    if (auto error = pattern_error(out.app_matcher, PatternCase::Insensitive))
      return fail(rule_text(number, "focused app regex is invalid: " + *error));
  }

  // Checked for every source, including those whose evaluation ignores the URL pattern. An empty
  // text means no URL condition.
  if (text::char_count(out.browser_tab_url_regex) > SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH)
    return fail(rule_text(number, text::too_long("tab URL regex", SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH)));
  if (!out.browser_tab_url_regex.empty()) {
    if (auto error = pattern_error(out.browser_tab_url_regex, PatternCase::Sensitive))
      return fail(rule_text(number, "tab URL regex is invalid: " + *error));
  }

  // Rules with other sources keep whatever variable name they carry, unchecked, since evaluation
  // does not read it.
  if (out.source == SmartLayoutRuleSource::UserVariable) {
    if (out.user_variable_name.empty())
      return fail(rule_text(number, "variable name cannot be empty for user variable source."));
    // The name is already in capitals, so "my_var" passes as "MY_VAR", while "my-var" is refused.
    if (!variables::is_variable_name(out.user_variable_name))
      return fail(rule_text(number, "variable name must use A-Z, 0-9 and underscores."));
  }

  if (out.layout_id.empty()) return fail(rule_text(number, "layout id cannot be empty."));
  if (text::char_count(out.layout_id) > SMART_LAYOUT_ID_MAX_LENGTH)
    return fail(rule_text(number, text::too_long("layout id", SMART_LAYOUT_ID_MAX_LENGTH)));
  // Disabled rules count too, so a disabled and an enabled rule for the same layout are refused
  // together.
  if (!seen_layouts.insert(out.layout_id).second)
    return fail("Only one smart layout rule is allowed per layout id '" + out.layout_id + "'.");
  return {};
}

}  // namespace

std::string normalize_variable_name(std::string_view name) {
  // Folding comes before the cut so that surrounding blanks do not use up the limit: two spaces
  // and 64 letters keep all 64, where cutting first would leave 62. Evaluation uses this same
  // function, which keeps saved names and lookups in step.
  return std::string(text::first_chars(variables::fold_name(name), SMART_LAYOUT_VARIABLE_NAME_MAX_LENGTH));
}

Result<SmartLayoutConfig> normalize_config(const SmartLayoutConfig& config) {
  if (config.version == 0) return fail("Smart layout config version must be greater than 0.");
  if (config.rules.size() > SMART_LAYOUT_MAX_RULES)
    return fail("Smart layout rules cannot exceed " + std::to_string(SMART_LAYOUT_MAX_RULES) + ".");

  SmartLayoutConfig out;
  // Every version but 0 is accepted and becomes 1: a file with version 3 is saved back as 1.
  out.version = 1;
  out.enabled = config.enabled;
  // Neither limited nor compared with the layouts; evaluation ignores a fallback that names none.
  out.fallback_layout_id = text::trimmed(config.fallback_layout_id);
  out.rules.reserve(config.rules.size());

  std::unordered_set<std::string> seen_ids;
  std::unordered_set<std::string> seen_layouts;
  for (std::size_t i = 0; i < config.rules.size(); ++i) {
    const SmartLayoutRule& rule = config.rules[i];
    // Built member by member, so a member added to SmartLayoutRule has to be copied here as well,
    // or normalising resets it to its initialiser.
    SmartLayoutRule normal;
    normal.id = text::trimmed(rule.id);
    normal.app_matcher = text::trimmed(rule.app_matcher);
    normal.layout_id = text::trimmed(rule.layout_id);
    normal.browser_tab_url_regex = text::trimmed(rule.browser_tab_url_regex);
    normal.user_variable_name = normalize_variable_name(rule.user_variable_name);
    normal.enabled = rule.enabled;
    normal.match_type = rule.match_type;
    normal.source = rule.source;
    // Messages number rules from 1, hence i + 1. The check must precede the move below because it
    // reads the texts; the sets store their own copies, so the move does not disturb them.
    if (Status checked = check_rule(i + 1, normal, seen_ids, seen_layouts); !checked)
      return fail(std::move(checked).error());
    out.rules.push_back(std::move(normal));
  }
  return out;
}

Status validate_layout_references(const SmartLayoutConfig& config, const grid::GridLayoutStore& store) {
  // Ids are compared as they stand, so the configuration should be normalised first: " work" would
  // not find "work".
  auto ids = layout_ids(store);
  for (const SmartLayoutRule& rule : config.rules) {
    if (!ids.contains(rule.layout_id))
      return fail("Smart layout rule '" + rule.id + "' references unknown layout id '" + rule.layout_id +
                  "'.");
  }
  return {};
}

SmartLayoutConfig prune_rules_for_store(const SmartLayoutConfig& config, const grid::GridLayoutStore& store) {
  auto ids = layout_ids(store);
  // The remaining rules keep their order, which decides which one wins. A member added to
  // SmartLayoutConfig must be copied here too; otherwise pruning would reset it, and the caller's
  // comparison would take that for a change.
  SmartLayoutConfig out;
  out.version = config.version;
  out.enabled = config.enabled;
  out.fallback_layout_id = config.fallback_layout_id;
  for (const SmartLayoutRule& rule : config.rules)
    if (ids.contains(rule.layout_id)) out.rules.push_back(rule);
  return out;
}

}  // namespace tolvex::smart_layout
