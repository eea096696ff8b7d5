#pragma once
// SQL pieces shared by the report handlers of this folder.
#include <cstdint>
#include <string_view>

namespace mervane::handlers::reports {

inline constexpr std::int64_t kOpenEnd = 9'223'372'036'854'775'807;

// The conversion factor of a sale line's unit (line aliased soi): the first
// product_units row of the product with that unit name, else 1.
inline constexpr std::string_view kLineUnitFactorSql =
    "COALESCE((SELECT pu.conversion_factor FROM product_units pu WHERE pu.product_id = soi.product_id AND "
    "pu.unit_name = soi.unit LIMIT 1), 1)";

}  // namespace mervane::handlers::reports
