/*
 * Declares register_routes, which takes the registry by reference to fill it.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::commissions {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::commissions
