/*
 * Declares a function that returns a list of routes by value.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::module_ops_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::module_ops_api
