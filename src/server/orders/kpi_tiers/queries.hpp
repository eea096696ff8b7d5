#pragma once
// SQL of the revenue-tier routes.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "orders/kpi_tiers/dto.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::kpi_tiers_api::queries {

// Every tier with its employee's name (null for an employee gone), newest
// window first, rows as the list route answers them.
boost::json::array list_tiers(db::Session& s);

// The earliest tier of the employee at the same threshold (within half a
// đồng) whose window meets [valid_from, valid_to]; an open end reaches
// `open_end`.
struct OverlappingTier {
    std::int64_t valid_from = 0;
    std::optional<std::int64_t> valid_to;
    double pct = 0;
};
std::optional<OverlappingTier> find_overlapping_tier(db::Session& s, const std::string& employee,
                                                     const KpiTierRequest& body, std::int64_t open_end);

void insert_tier(db::Session& s, const std::string& id, const std::string& employee, const KpiTierRequest& body,
                 std::int64_t now);

// Rows deleted: 0 when the tier is missing.
std::int64_t delete_tier(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::kpi_tiers_api::queries
