#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::kpi_tiers {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::kpi_tiers
