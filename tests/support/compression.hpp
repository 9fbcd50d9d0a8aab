// Brotli and gzip encodings of a text, for tests of the web UI's compressed copies.
#pragma once

#include <string>
#include <string_view>

namespace tolvex::testing {

// One brotli stream of `text`.
std::string brotli_bytes(std::string_view text);
// One gzip member of `text`.
std::string gzip_bytes(std::string_view text);

}  // namespace tolvex::testing
