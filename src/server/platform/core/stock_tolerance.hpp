#pragma once

namespace mervane::core {

// Quantities are doubles in base units: a balance within a millionth of a
// base unit of zero is zero, so rounding noise never reads as a shortfall or
// as consumed stock. Every shared stock check compares with this one margin.
inline constexpr double kStockTolerance = 1e-6;

}  // namespace mervane::core
