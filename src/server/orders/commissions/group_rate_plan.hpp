#pragma once
// What one entry of a group-rate save does to the group's rate history. A
// change takes effect from the start of the business day (UTC+7) it is made
// on; the first rate a group ever gets reaches back to every earlier date.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/business_time.hpp"

namespace mervane::handlers::commissions_api {

using core::start_of_business_day;

// A pct brings a rate only above this; smaller values clear the rate.
inline constexpr double kRateEpsilon = 0.000000001;

// Null, absent, or too small to count: no rate.
std::optional<double> rate_brought(std::optional<double> pct) noexcept;

// Present and not a finite number in [0, 100].
bool rate_out_of_range(std::optional<double> pct) noexcept;

struct CurrentGroupRate {
    std::string id;
    double pct = 0;
    std::int64_t valid_from = 0;
};

enum class GroupRateStep {
    keep,         // nothing changes, not counted
    replace_pct,  // the period started today: its pct changes in place
    remove,       // the period started today and the rate is cleared
    close,        // the older period ends at the start of today minus 1
    insert,       // a new open period (and the older one closed first, if any)
};

struct GroupRatePlan {
    GroupRateStep step = GroupRateStep::keep;
    bool close_current = false;    // with insert: close the current period first
    std::int64_t insert_from = 0;  // with insert: valid_from of the new period
};

// `had_rows`: the group had any period at all before this entry.
GroupRatePlan plan_group_rate(const std::optional<CurrentGroupRate>& current, std::optional<double> new_rate,
                              bool had_rows, std::int64_t day_start) noexcept;

}  // namespace mervane::handlers::commissions_api
