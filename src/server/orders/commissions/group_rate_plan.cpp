#include "orders/commissions/group_rate_plan.hpp"

#include <cmath>
#include <limits>

namespace mervane::handlers::commissions_api {

std::optional<double> rate_brought(std::optional<double> pct) noexcept {
    if (pct && *pct > kRateEpsilon) return pct;
    return std::nullopt;
}

bool rate_out_of_range(std::optional<double> pct) noexcept {
    return pct && !(std::isfinite(*pct) && *pct >= 0 && *pct <= 100);
}

GroupRatePlan plan_group_rate(const std::optional<CurrentGroupRate>& current, std::optional<double> new_rate,
                              bool had_rows, std::int64_t day_start) noexcept {
    if (!current) {
        if (!new_rate) return {};
        return {GroupRateStep::insert, false, had_rows ? day_start : 0};
    }
    if (new_rate && std::fabs(current->pct - *new_rate) < kRateEpsilon) return {};
    // A first period (from 0) is history for every earlier date: it is
    // closed, never rewritten, even on the day it was made.
    const bool started_today = current->valid_from != 0 && current->valid_from >= day_start;
    if (started_today) return {new_rate ? GroupRateStep::replace_pct : GroupRateStep::remove, false, 0};
    if (!new_rate) return {GroupRateStep::close, true, 0};
    return {GroupRateStep::insert, true, day_start};
}

}  // namespace mervane::handlers::commissions_api
