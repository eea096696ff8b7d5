/*
 * Carries the decoded JSON body of a new tier to the create handler, which trims the employee and
 * checks the ranges itself.
 */
#pragma once
// Request record of the KPI tier creation.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::kpi_tiers_api {

struct KpiTierRequest {
    std::string employee_id;
    std::int64_t valid_from = 0;
    // Empty for a tier without an end; otherwise the last second it still covers.
    std::optional<std::int64_t> valid_to;
    double revenue_from = 0;
    double pct = 0;
};
MERVANE_RECORD(KpiTierRequest, (employee_id, valid_from, valid_to, revenue_from, pct))

}  // namespace mervane::handlers::kpi_tiers_api
