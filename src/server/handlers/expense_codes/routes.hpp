#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::expense_codes_api {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::expense_codes_api
