/*
 * Declares a registration function that takes the handler registry by reference.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::sales {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::sales
