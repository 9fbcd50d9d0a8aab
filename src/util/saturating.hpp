// Sums that stop at the largest value instead of wrapping (file offsets, delays).
#pragma once

#include <cstdint>
#include <limits>

namespace tolvex {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return b > kMax - a ? kMax : a + b;
}

}  // namespace tolvex
