/*
 * Declares the function that hands back the settings routes as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::settings_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::settings_api
