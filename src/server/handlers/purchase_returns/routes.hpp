/*
 * Declares the call that adds the purchase return handlers to a registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::purchase_returns_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::purchase_returns_api
