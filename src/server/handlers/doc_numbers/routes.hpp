/*
 * Declares the function that returns the document number routes as a list.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::doc_numbers_api {

std::vector<app::Route> routes();

}  // namespace mervane::handlers::doc_numbers_api
