#pragma once
// Money as the shop writes it down: whole dong.
#include <cmath>

namespace mervane::core {

// Whole dong, halves away from zero (33,333.5 × 3 = 100,000.5 → 100,001).
inline double round_money(double x) noexcept { return std::round(x); }

}  // namespace mervane::core
