/*
 * Declares the function that returns the purchase endpoints as routes.
 */
#pragma once
#include "people/route_table/route_table.hpp"

namespace mervane::handlers::purchases_api {

std::vector<route_table::Route> routes();

}  // namespace mervane::handlers::purchases_api
