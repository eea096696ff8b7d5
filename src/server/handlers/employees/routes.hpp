/*
 * Declares the function that returns the employee routes as a list.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::employees_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::employees_api
