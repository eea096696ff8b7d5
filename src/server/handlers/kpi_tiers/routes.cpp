/*
 * Enters the list, create and delete handlers for KPI tiers in the registry, each under its
 * function name.
 */
#include "handlers/kpi_tiers/routes.hpp"

#include "handlers/kpi_tiers/handlers.hpp"

namespace mervane::handlers::kpi_tiers_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_kpi_tiers", list_kpi_tiers);
    r.emplace("create_kpi_tier", create_kpi_tier);
    r.emplace("delete_kpi_tier", delete_kpi_tier);
}

}  // namespace mervane::handlers::kpi_tiers_api
