// Strict JSON text parser (RFC 8259): one value with white space around it, UTF-8 checked,
// no BOM, comments or trailing commas, nesting below 128 levels.
#pragma once

#include <string_view>

#include "json/error.hpp"
#include "json/node.hpp"

namespace tolvex::json {

inline constexpr int kMaxDepth = 128;

Read<Node> parse_text(std::string_view text);

}  // namespace tolvex::json
