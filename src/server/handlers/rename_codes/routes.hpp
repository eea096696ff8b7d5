/*
 * Declares the function that adds this folder's handlers to the registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::rename_codes_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::rename_codes_api
