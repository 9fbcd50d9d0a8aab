// Brotli and gzip encodings of a text, for tests of the web UI's compressed copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::testing {

// One brotli stream of `text`.
std::string brotli_bytes(std::string_view text);
// One gzip member of `text`, at zlib's `level` (0 stores it as it is).
std::string gzip_bytes(std::string_view text, int level = 9);
// One gzip member of `count` zero bytes, written without compressing them, so that a copy that
// takes long to check costs the test little: a literal zero, then copies of 258 bytes at distance 1.
std::string gzip_of_zeros(std::uint64_t count);

}  // namespace tolvex::testing
