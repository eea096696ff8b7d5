/*
 * Declares the function that hands over the alert routes.
 */
#pragma once
#include "people/route_table/route_table.hpp"

namespace mervane::handlers::alerts_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::alerts_api
