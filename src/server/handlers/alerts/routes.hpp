/*
 * Declares the alerts route list, returned by value as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::alerts_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::alerts_api
