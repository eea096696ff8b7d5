/*
 * Declares the function that adds this namespace's handlers to a registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::units_must_round_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::units_must_round_api
