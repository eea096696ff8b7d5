/*
 * Declares the function that returns this namespace's routes as route_table::Route values.
 */
#pragma once
#include "people/route_table/route_table.hpp"

namespace mervane::handlers::units_must_round_api {

std::vector<route_table::Route> routes();

}  // namespace mervane::handlers::units_must_round_api
