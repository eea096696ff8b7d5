#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::sales_reports {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::sales_reports
