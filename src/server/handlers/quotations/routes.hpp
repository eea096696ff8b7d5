/*
 * Declares the function that returns the quotation routes by value.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::quotations_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::quotations_api
