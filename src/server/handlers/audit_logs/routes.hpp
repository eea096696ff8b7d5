/*
 * Declares a function that returns a vector of app::Route by value.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::audit_logs_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::audit_logs_api
