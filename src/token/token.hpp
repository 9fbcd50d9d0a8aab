// The LAN token: six characters A-Z and 0-9 that LAN clients present to use the panel, kept in the
// plain-text file "lan-token.txt" (exactly the six bytes, mode 0600).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/file.hpp"

namespace tolvex::token {

inline constexpr std::string_view kTokenFileName = "lan-token.txt";
inline constexpr std::size_t kTokenLength = 6;
inline constexpr std::string_view kTokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Exactly six bytes, each an ASCII upper-case letter or digit.
bool is_valid_token(std::string_view text);

// Six uniform, independent draws from the alphabet (operating-system randomness).
std::string generate_token();

// Removes the file's leftover temporary files, then reads it; when it cannot be read or holds no
// valid token (after trimming white space), a new token is generated and written over it. A valid
// file is returned as it is and never rewritten.
FileResult<std::string> load_or_create_token(const std::filesystem::path& path);

// Trims the text, checks it and writes it as the whole file; returns the trimmed token.
FileResult<std::string> save_token(const std::filesystem::path& path, std::string_view text);

// Constant-time comparison (only the length check can return early).
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace tolvex::token
