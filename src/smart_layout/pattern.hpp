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

// What the engine is given for a user's pattern: the named-group spelling "(?<name>" becomes
// "(?P<name>" (look-behind "(?<=", "(?<!" stays, and is refused), and \d, \w, \s, \D, \W, \S become
// their Unicode forms, inside character classes too. Escaped and quoted text (\Q...\E) is left as
// it is. The word boundary \b stays ASCII: the engine has no Unicode form of it.
std::string rewrite_pattern(std::string_view pattern);

}  // namespace tolvex::smart_layout
