#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::module_ops {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::module_ops
