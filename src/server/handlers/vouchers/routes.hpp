/*
 * Declares the function that returns the voucher routes as a vector.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::vouchers_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::vouchers_api
