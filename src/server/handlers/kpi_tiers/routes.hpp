/*
 * Declares the function that adds the KPI tier handlers to a registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::kpi_tiers_api {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::kpi_tiers_api
