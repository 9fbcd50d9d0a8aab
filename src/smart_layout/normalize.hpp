// Normalisation of smart-layout configurations (trimmed texts, limits, unique ids, compilable
// patterns, canonical variable names) and their relation to the saved layouts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "grid/model.hpp"
#include "grid/validation.hpp"
#include "smart_layout/config.hpp"
#include "util/result.hpp"
#include "variables/variables.hpp"

namespace tolvex::smart_layout {

inline constexpr std::size_t SMART_LAYOUT_MAX_RULES = 128;
// A rule's id and the layout id it names both take the layout id's limit.
inline constexpr std::size_t SMART_LAYOUT_ID_MAX_LENGTH = grid::validation::kMaxLayoutIdLength;
inline constexpr std::size_t SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH = 256;
inline constexpr std::size_t SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH = 512;
// The variable a rule reads is named by the variables' own rules.
inline constexpr std::size_t SMART_LAYOUT_VARIABLE_NAME_MAX_LENGTH = variables::kMaxNameLength;

// The normalised configuration (version 1, trimmed texts, canonical variable names), or the first
// problem as the message shown to the user. Normalising a normalised configuration changes nothing.
Result<SmartLayoutConfig> normalize_config(const SmartLayoutConfig& config);

// Trimmed, ASCII letters in capitals, cut to 64 characters; nothing is refused.
std::string normalize_variable_name(std::string_view name);

// Refuses the first rule (enabled or not) whose layout id names no saved layout; the fallback is
// not checked.
Status validate_layout_references(const SmartLayoutConfig& config, const grid::GridLayoutStore& store);

// A copy without the rules whose layout id names no saved layout.
SmartLayoutConfig prune_rules_for_store(const SmartLayoutConfig& config, const grid::GridLayoutStore& store);

}  // namespace tolvex::smart_layout
