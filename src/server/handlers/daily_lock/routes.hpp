/*
 * Declares a function that returns a vector of app::Route by value.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::daily_lock_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::daily_lock_api
