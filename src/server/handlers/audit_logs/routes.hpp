#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::audit_logs_api {

void register_routes(app::HandlerRegistry& registry);

}  // namespace mervane::handlers::audit_logs_api
