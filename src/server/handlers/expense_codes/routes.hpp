/*
 * Declares the function that returns the expense code routes as a list.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::expense_codes_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::expense_codes_api
