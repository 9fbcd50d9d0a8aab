// The smart-layout configuration: the switch, the fallback layout and the ordered rules that pick
// the active layout from the desktop context, with their one JSON form (file, commands, web page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "grid/model.hpp"
#include "json/error.hpp"
#include "json/node.hpp"
#include "util/result.hpp"

namespace tolvex::smart_layout {

// The layout that wins over the configured fallback when no rule matches: the default store's layout.
inline constexpr std::string_view DEFAULT_LAYOUT_ID = grid::kDefaultLayoutId;

enum class SmartLayoutMatchType : std::uint8_t { Equals, Contains };

enum class SmartLayoutRuleSource : std::uint8_t {
  FocusedApplication,
  WindowTitle,
  BrowserProfileId,
  BrowserProfileName,
  BrowserTabTitle,
  BrowserTabUrl,
  UserVariable,
};

// The wire names: "equals", "contains"; "focused_application" ... "user_variable".
std::string_view match_type_name(SmartLayoutMatchType type);
std::string_view rule_source_name(SmartLayoutRuleSource source);

struct SmartLayoutRule {
  std::string id;
  std::string app_matcher;
  std::string layout_id;
  std::string browser_tab_url_regex;
  std::string user_variable_name;
  bool enabled = true;
  SmartLayoutMatchType match_type = SmartLayoutMatchType::Contains;
  SmartLayoutRuleSource source = SmartLayoutRuleSource::FocusedApplication;

  friend bool operator==(const SmartLayoutRule&, const SmartLayoutRule&) = default;
};

struct SmartLayoutConfig {
  std::uint8_t version = 1;
  bool enabled = false;
  std::string fallback_layout_id;
  std::vector<SmartLayoutRule> rules;

  friend bool operator==(const SmartLayoutConfig&, const SmartLayoutConfig&) = default;
};

// Version 1, disabled, fallback "default", no rules: what a missing or unusable file becomes.
// A reader fills absent keys differently (an empty fallback).
SmartLayoutConfig default_config();

json::Read<SmartLayoutConfig> read_config(const json::Node& node);
json::Read<SmartLayoutRule> read_rule(const json::Node& node);
json::Read<SmartLayoutMatchType> read_match_type(const json::Node& node);
json::Read<SmartLayoutRuleSource> read_rule_source(const json::Node& node);

// Whole-input readers giving the reader's full error text (with its position for text).
Result<SmartLayoutConfig> config_from_text(std::string_view text);
Result<SmartLayoutConfig> config_from_tree(const nlohmann::json& tree);

// Every key, in declaration order.
nlohmann::ordered_json to_json(const SmartLayoutConfig& config);
nlohmann::ordered_json to_json(const SmartLayoutRule& rule);
// The file form (two-space indentation, no final line feed) and the command-reply form.
std::string to_pretty_text(const SmartLayoutConfig& config);
std::string to_compact_text(const SmartLayoutConfig& config);

}  // namespace tolvex::smart_layout
