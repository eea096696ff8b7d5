#pragma once

namespace mervane::stock_checks {

// Quantities are doubles: a balance this close to zero is zero, so rounding
// noise never reads as a shortfall or as consumed stock.
inline constexpr double kStockTolerance = 1e-6;

}  // namespace mervane::stock_checks
