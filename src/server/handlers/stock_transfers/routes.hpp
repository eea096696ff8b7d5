/*
 * Declares the function that enters the stock transfer handlers in a registry.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::stock_transfers_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::stock_transfers_api
