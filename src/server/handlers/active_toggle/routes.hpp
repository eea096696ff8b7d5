/*
 * Declares the active-toggle route list, returned by value as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::active_toggle_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::active_toggle_api
