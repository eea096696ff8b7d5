/*
 * Builds the table that ties each method and path of the tier API to its handler and to the right
 * it needs: listing is an open read, while creating and deleting ask for add and remove on
 * admin.system_config.
 */
#include "orders/kpi_tiers/routes.hpp"

#include "orders/kpi_tiers/handlers.hpp"

namespace mervane::handlers::kpi_tiers_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "settings", {
                        {"GET", "/api/kpi-tiers", "list_kpi_tiers", list_kpi_tiers, route_table::need::open_read},
                        {"POST", "/api/kpi-tiers", "create_kpi_tier", create_kpi_tier,
                         route_table::need::add("admin.system_config")},
                        {"DELETE", "/api/kpi-tiers/:id", "delete_kpi_tier", delete_kpi_tier,
                         route_table::need::remove("admin.system_config")},
                    });
}

}  // namespace mervane::handlers::kpi_tiers_api
