/*
 * Declares the function that adds the payment handlers to a registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::payments {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::payments
