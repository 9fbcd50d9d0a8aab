// Which layout the desktop context asks for: the first enabled rule that matches, then the fallbacks.
#include "smart_layout/evaluate.hpp"

#include <unordered_set>

#include "smart_layout/normalize.hpp"
#include "smart_layout/pattern.hpp"
#include "text/text.hpp"

namespace tolvex::smart_layout {

namespace {

// Picks a layout id for one desktop context. The context values are trimmed and, for plain
// comparisons, lower-cased once into Prepared; then the rules are tried in their order and the
// first that passes decides, with the fallbacks consulted only after the last rule. An absent
// value becomes an empty string here, which rule_passes treats as no match. Patterns go through
// pattern_found, whose cache is the one piece of state kept between calls.
std::string lowered(const std::optional<std::string_view>& value) {
  return value ? text::ascii_lower(text::trim(*value)) : std::string();
}

// The context values in the form the rules compare them, prepared once per evaluation.
struct Prepared {
  // A view into the caller's context, in its original case: the pattern search ignores case by
  // itself, and the equality test lowers both sides.
  std::string_view focused;
  std::string window;
  std::string profile_id;
  std::string profile_name;
  std::string tab_title;
  std::string tab_url;
  // The same URL as tab_url but not lower-cased, because the URL pattern is case-sensitive.
  std::string_view url_for_pattern;
  const variables::UserVariables* variables;
};

// The value a plain-text rule compares, ASCII lower-cased.
std::string plain_value(const SmartLayoutRule& rule, const Prepared& p) {
  switch (rule.source) {
    case SmartLayoutRuleSource::WindowTitle:
      return p.window;
    case SmartLayoutRuleSource::BrowserProfileId:
      return p.profile_id;
    case SmartLayoutRuleSource::BrowserProfileName:
      return p.profile_name;
    case SmartLayoutRuleSource::BrowserTabTitle:
      return p.tab_title;
    case SmartLayoutRuleSource::BrowserTabUrl:
      return p.tab_url;
    case SmartLayoutRuleSource::UserVariable: {
      // Folded again so that the lookup also works for a configuration that never went through
      // normalize_config: " mode " looks up "MODE".
      std::string name = normalize_variable_name(rule.user_variable_name);
      if (name.empty() || p.variables == nullptr) return {};
      auto it = p.variables->find(name);
      // With the value " On", a matcher "on" passes as Contains but not as Equals, since the
      // leading space stays.
      return it == p.variables->end() ? std::string() : text::ascii_lower(it->second);  // untrimmed
    }
    // rule_passes deals with this source before calling, so the case only completes the switch.
    case SmartLayoutRuleSource::FocusedApplication:
      break;
  }
  return {};
}

bool rule_passes(const SmartLayoutRule& rule, const Prepared& p) {
  std::string_view matcher = text::trim(rule.app_matcher);
  // A blank matcher has to stop here: empty text or an empty pattern would be found in every
  // value.
  if (matcher.empty()) return false;

  // Both branches return, so the tab URL pattern plays no part for this source. A pattern that
  // does not compile counts as no match.
  if (rule.source == SmartLayoutRuleSource::FocusedApplication) {
    if (rule.match_type == SmartLayoutMatchType::Contains)
      return pattern_found(matcher, p.focused, PatternCase::Insensitive).value_or(false);
    // ASCII lowering keeps the length, so differing sizes settle the answer without making the two
    // copies.
    return matcher.size() == p.focused.size() && text::ascii_lower(matcher) == text::ascii_lower(p.focused);
  }

  std::string wanted = text::ascii_lower(matcher);
  std::string value = plain_value(rule, p);
  if (value.empty()) return false;
  bool matched = rule.match_type == SmartLayoutMatchType::Contains ? value.find(wanted) != std::string::npos
                                                                   : value == wanted;
  if (!matched) return false;

  if (rule.source == SmartLayoutRuleSource::UserVariable) return true;
  // The URL pattern is a further condition on a rule that already matched. With "/edit$", a tab
  // URL ending in "/edit" passes, one ending in "/Edit" does not, and without a URL the rule
  // fails.
  std::string_view url_pattern = text::trim(rule.browser_tab_url_regex);
  if (url_pattern.empty()) return true;
  if (p.url_for_pattern.empty()) return false;
  return pattern_found(url_pattern, p.url_for_pattern, PatternCase::Sensitive).value_or(false);
}

}  // namespace

std::optional<std::string> resolve_layout_for_context(const SmartLayoutConfig& config,
                                                      const SmartLayoutContext& context,
                                                      const grid::GridLayoutStore& store) {
  if (!config.enabled) return std::nullopt;
  Prepared p;
  p.focused = text::trim(context.focused_application);
  // Returns before the fallbacks: a blank focused application asks for no layout at all, not for
  // the default one.
  if (p.focused.empty()) return std::nullopt;
  p.window = lowered(context.window_title);
  p.profile_id = lowered(context.browser_profile_id);
  p.profile_name = lowered(context.browser_profile_name);
  p.tab_title = lowered(context.browser_tab_title);
  p.tab_url = lowered(context.browser_tab_url);
  p.url_for_pattern = context.browser_tab_url ? text::trim(*context.browser_tab_url) : std::string_view();
  p.variables = context.user_variables;

  // Holds views into the store's ids, so the store must not change during the call.
  std::unordered_set<std::string_view> ids;
  ids.reserve(store.layouts.size());
  for (const grid::SavedGridLayout& saved : store.layouts) ids.insert(saved.id);

  for (const SmartLayoutRule& rule : config.rules) {
    // A rule naming an unknown layout is passed over instead of ending the search, so a later rule
    // can still win.
    if (!rule.enabled || !ids.contains(rule.layout_id)) continue;
    if (rule_passes(rule, p)) return rule.layout_id;
  }

  // With layouts "default" and "work", fallback "work" and no matching rule, the answer is
  // "default". The configured fallback counts only when the store has no "default".
  if (ids.contains(DEFAULT_LAYOUT_ID)) return std::string(DEFAULT_LAYOUT_ID);
  std::string_view fallback = text::trim(config.fallback_layout_id);
  if (!fallback.empty() && ids.contains(fallback)) return std::string(fallback);
  return std::nullopt;
}

}  // namespace tolvex::smart_layout
