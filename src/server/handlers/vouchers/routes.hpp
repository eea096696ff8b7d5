#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::vouchers {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::vouchers
