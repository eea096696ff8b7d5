/*
 * Declares a registration function that writes into the registry it is given.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::opening_stocks {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::opening_stocks
