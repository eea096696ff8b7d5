#pragma once
// SQL pieces shared by the report handlers of this folder.
#include <cstdint>
#include <string_view>

namespace mervane::handlers::reports_api {

inline constexpr std::int64_t kOpenEnd = 9'223'372'036'854'775'807;

// The conversion factor of a sale line's unit (line aliased soi): joined as
// `pu` by kLineUnitJoinSql, read by kLineUnitFactorSql. A product may hold two
// rows for one unit name (nothing makes the pair unique); the one with the
// lowest id counts, so the profit and the profit per order always agree. A
// unit without a row counts as the base unit.
inline constexpr std::string_view kLineUnitJoinSql =
    " LEFT JOIN (SELECT DISTINCT ON (product_id, unit_name) product_id, unit_name, conversion_factor"
    " FROM product_units ORDER BY product_id, unit_name, id) pu"
    " ON pu.product_id = soi.product_id AND pu.unit_name = soi.unit";
inline constexpr std::string_view kLineUnitFactorSql = "COALESCE(pu.conversion_factor, 1)";

}  // namespace mervane::handlers::reports_api
