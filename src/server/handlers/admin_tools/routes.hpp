/*
 * Declares the admin tools route list, returned by value as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::admin_tools_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::admin_tools_api
