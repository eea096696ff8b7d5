#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::expense_codes {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::expense_codes
