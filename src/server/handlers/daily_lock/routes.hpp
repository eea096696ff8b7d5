#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::daily_lock_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::daily_lock_api
