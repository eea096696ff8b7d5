/*
 * Declares the function that returns this namespace's routes as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::vat_repair_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::vat_repair_api
