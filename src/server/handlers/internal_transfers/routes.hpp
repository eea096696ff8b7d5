/*
 * Declares a registration function that fills the caller's handler registry in place.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::internal_transfers {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::internal_transfers
