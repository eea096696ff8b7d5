/*
 * Declares the function that adds the debt netting handlers to a registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::debt_nettings_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::debt_nettings_api
