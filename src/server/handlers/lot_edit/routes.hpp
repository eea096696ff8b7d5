/*
 * Declares a function that returns its routes as a list by value.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::lot_edit_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::lot_edit_api
