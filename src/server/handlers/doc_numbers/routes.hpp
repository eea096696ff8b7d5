#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::doc_numbers_api {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::doc_numbers_api
