/*
 * Declares the function that returns the supplier routes as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::suppliers_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::suppliers_api
