#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::debt_nettings {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::debt_nettings
