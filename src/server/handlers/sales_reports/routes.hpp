/*
 * Declares the function that hands back the sales report routes as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::sales_reports_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::sales_reports_api
