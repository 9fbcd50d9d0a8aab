// The smart-layout configuration's records, defaults and their one JSON form.
#include "smart_layout/config.hpp"

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"

namespace tolvex::smart_layout {

namespace {

// Converts the smart-layout configuration to and from JSON by way of two field tables. An entry
// pairs a key with its member and says whether the key may be absent; reading and writing share
// the tables, so a changed entry affects both directions. Text and tree input both end in
// read_config, which reads the nested rules through read_rule, and the text writers build on
// to_json. Enum texts come from arrays indexed by enumerator value.
constexpr std::string_view kMatchTypeNames[] = {"equals", "contains"};
// The order must stay that of SmartLayoutRuleSource: BrowserTabUrl has the value 5, and entry 5 is
// "browser_tab_url". Swapping two entries would change the meaning of files already saved.
constexpr std::string_view kRuleSourceNames[] = {
    "focused_application", "window_title",    "browser_profile_id", "browser_profile_name",
    "browser_tab_title",   "browser_tab_url", "user_variable",
};

using json::Need;

const json::Field<SmartLayoutRule> kRuleFields[] = {
    {"id", Need::Required, json::field<&SmartLayoutRule::id>},
    {"appMatcher", Need::Required, json::field<&SmartLayoutRule::app_matcher>},
    {"layoutId", Need::Required, json::field<&SmartLayoutRule::layout_id>},
    {"browserTabUrlRegex", Need::Default, json::field<&SmartLayoutRule::browser_tab_url_regex>},
    {"userVariableName", Need::Default, json::field<&SmartLayoutRule::user_variable_name>},
    {"enabled", Need::Default, json::field<&SmartLayoutRule::enabled>},
    {"matchType", Need::Default, json::enum_field<&SmartLayoutRule::match_type, kMatchTypeNames>},
    {"source", Need::Default, json::enum_field<&SmartLayoutRule::source, kRuleSourceNames>},
};

const json::Field<SmartLayoutConfig> kConfigFields[] = {
    {"version", Need::Required, json::field<&SmartLayoutConfig::version>},
    {"enabled", Need::Default, json::field<&SmartLayoutConfig::enabled>},
    {"fallbackLayoutId", Need::Default, json::field<&SmartLayoutConfig::fallback_layout_id>},
    {"rules", Need::Default, json::record_field<&SmartLayoutConfig::rules, json::read_list_of<read_rule>>},
};

}  // namespace

// The value indexes the array directly, so it has to be a declared enumerator. The returned view
// points at static text and stays valid.
std::string_view match_type_name(SmartLayoutMatchType type) {
  return kMatchTypeNames[static_cast<std::size_t>(type)];
}

std::string_view rule_source_name(SmartLayoutRuleSource source) {
  return kRuleSourceNames[static_cast<std::size_t>(source)];
}

// load_or_create_config writes this through save_config, so it has to pass normalize_config.
SmartLayoutConfig default_config() {
  SmartLayoutConfig config;
  config.version = 1;
  config.enabled = false;
  config.fallback_layout_id = std::string(DEFAULT_LAYOUT_ID);
  return config;
}

json::Read<SmartLayoutMatchType> read_match_type(const json::Node& node) {
  return json::read_enum<SmartLayoutMatchType, kMatchTypeNames>(node);
}

json::Read<SmartLayoutRuleSource> read_rule_source(const json::Node& node) {
  return json::read_enum<SmartLayoutRuleSource, kRuleSourceNames>(node);
}

json::Read<SmartLayoutRule> read_rule(const json::Node& node) {
  return json::read_struct(node, "struct SmartLayoutRule", kRuleFields);
}

json::Read<SmartLayoutConfig> read_config(const json::Node& node) {
  // The reader's defaults, not default_config(): an absent fallback reads as empty.
  SmartLayoutConfig defaults;
  // "version" is a required key, so this 0 never stands in for a missing one. The other members
  // keep their initialisers: disabled and no rules.
  defaults.version = 0;
  return json::read_struct(node, "struct SmartLayoutConfig", kConfigFields, std::move(defaults));
}

// Only the JSON form is checked here. Trimming, limits and duplicate ids are left to
// normalize_config, which load_or_create_config calls on the result.
Result<SmartLayoutConfig> config_from_text(std::string_view text) {
  return json::read_text(text, read_config);
}

Result<SmartLayoutConfig> config_from_tree(const nlohmann::json& tree) {
  return json::read_tree(tree, read_config);
}

nlohmann::ordered_json to_json(const SmartLayoutRule& rule) {
  return json::write_struct(rule, kRuleFields);
}

nlohmann::ordered_json to_json(const SmartLayoutConfig& config) {
  return json::write_struct(config, kConfigFields);
}

std::string to_pretty_text(const SmartLayoutConfig& config) {
  return json::pretty(to_json(config));
}

std::string to_compact_text(const SmartLayoutConfig& config) {
  return json::compact(to_json(config));
}

}  // namespace tolvex::smart_layout
