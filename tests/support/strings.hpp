// Building test texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::testing {

// `unit` written `n` times.
inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace tolvex::testing
