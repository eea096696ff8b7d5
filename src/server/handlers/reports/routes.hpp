/*
 * Declares the function that adds the report handlers to the registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::reports {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::reports
