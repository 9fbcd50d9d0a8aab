// User regular expressions of smart-layout rules: compile checks with the engine's own error text,
// and unanchored searches. The engine stays behind this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::smart_layout {

enum class PatternCase : bool { Sensitive, Insensitive };

// The engine's description of why `pattern` does not compile, or none when it compiles.
std::optional<std::string> pattern_error(std::string_view pattern, PatternCase case_mode);

// Whether `pattern` is found anywhere in `text`; none when the pattern does not compile.
std::optional<bool> pattern_found(std::string_view pattern, std::string_view text, PatternCase case_mode);

// Rewrites the named-group spelling "(?<name>" into "(?P<name>", which the engine reads; escaped
// text, character classes and look-behind ("(?<=", "(?<!") are left as they are.
std::string rewrite_named_groups(std::string_view pattern);

}  // namespace tolvex::smart_layout
