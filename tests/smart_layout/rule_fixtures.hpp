// Small builders for smart-layout rules and layout stores used across these tests.
#pragma once

#include <initializer_list>
#include <string>

#include "grid/model.hpp"
#include "smart_layout/config.hpp"

namespace tolvex::smart_layout::testing {

inline SmartLayoutRule make_rule(std::string id, std::string matcher, std::string layout_id,
                                 SmartLayoutRuleSource source = SmartLayoutRuleSource::FocusedApplication,
                                 SmartLayoutMatchType match_type = SmartLayoutMatchType::Contains) {
  SmartLayoutRule rule;
  rule.id = std::move(id);
  rule.app_matcher = std::move(matcher);
  rule.layout_id = std::move(layout_id);
  rule.source = source;
  rule.match_type = match_type;
  return rule;
}

inline SmartLayoutConfig with_rules(std::initializer_list<SmartLayoutRule> rules, bool enabled = true) {
  SmartLayoutConfig config;
  config.version = 1;
  config.enabled = enabled;
  config.rules = rules;
  return config;
}

// A store holding layouts with these ids (their grids are irrelevant here).
inline grid::GridLayoutStore store_with(std::initializer_list<const char*> ids) {
  grid::GridLayoutStore store;
  for (const char* id : ids) store.layouts.push_back(grid::SavedGridLayout{id, id, {}});
  if (!store.layouts.empty()) store.active_layout_id = store.layouts.front().id;
  return store;
}

}  // namespace tolvex::smart_layout::testing
