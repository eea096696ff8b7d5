#pragma once
// The moving-average cost rule every stock figure is replayed with: the
// valuation, the cost replays, the checkpoints and the cost worksheet all fold
// a movement in through these two, so their figures cannot part.
#include <string_view>
#include <utility>

namespace mervane::valuation {

// (q + dq, average) after folding an inbound value dv (not a unit cost) into
// (q, c): an empty or negative position takes dv / dq; a position that ends at
// or below zero keeps a whole or 4-decimal cost, never NaN or -0.
std::pair<double, double> moving_average_cost(double q, double c, double dq, double dv);

// (quantity, average cost) after one movement: "in" (exactly) folds the value
// in as a moving average, anything else takes the quantity out at the same cost.
std::pair<double, double> apply_movement_cost(double quantity, double average, std::string_view direction,
                                              double movement_quantity, double unit_cost);

}  // namespace mervane::valuation
