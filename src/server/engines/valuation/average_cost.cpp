#include "engines/valuation/average_cost.hpp"

#include <cmath>

namespace mervane::valuation {
namespace {

double round_half_away(double x) { return std::round(x); }

}  // namespace

// The shared moving-average rule: an empty or negative position takes the
// inbound unit cost; a position that stays empty or negative keeps a rounded
// base cost so that float dust never becomes a price.
std::pair<double, double> moving_average_cost(double q, double c, double dq, double v) {
    double nq = q + dq;
    if (q <= 1e-9 && dq > 0) return {nq, v / dq};
    if (nq > 0) return {nq, (q * c + v) / nq};
    double t = dq > 0 ? v / dq : c;
    if (!std::isfinite(t)) return {nq, 0.0};
    double r = round_half_away(t);
    double result = std::fabs(t - r) < 1e-6 ? r : round_half_away(t * 10000) / 10000;
    if (result == 0) result = 0.0;  // -0 becomes +0
    return {nq, result};
}

std::pair<double, double> apply_movement_cost(double quantity, double average, std::string_view direction,
                                              double movement_quantity, double unit_cost) {
    if (direction == "in")
        return moving_average_cost(quantity, average, movement_quantity, movement_quantity * unit_cost);
    return {quantity - movement_quantity, average};
}

}  // namespace mervane::valuation
