#pragma once
// The routes under /api/kpi-tiers, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::kpi_tiers_api {

http::Response list_kpi_tiers(const state::AppState& st, http::Request& req);
http::Response create_kpi_tier(const state::AppState& st, http::Request& req);
http::Response delete_kpi_tier(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::kpi_tiers_api
