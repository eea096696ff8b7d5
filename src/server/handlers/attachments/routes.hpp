/*
 * Declares register_routes, which fills the caller's registry with the attachment handlers.
 */
#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::attachments_api {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::attachments_api
