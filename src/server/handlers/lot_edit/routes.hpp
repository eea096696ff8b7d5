#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::lot_edit {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::lot_edit
