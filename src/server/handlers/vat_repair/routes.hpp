#pragma once
#include "app/route_table.hpp"

namespace mervane::handlers::vat_repair {

void register_routes(app::HandlerRegistry& r);

}  // namespace mervane::handlers::vat_repair
