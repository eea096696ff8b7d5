#include "ops/health/routes.hpp"

namespace mervane::handlers::health_api {
namespace {

// GET /api/health: liveness only. It reads nothing (no state, no database, no
// token), so it answers even while the rest of the program is unwell.
http::Response health(const state::AppState&, http::Request&) {
    return http::json_text_response(200, R"({"status":"ok","version":"0.1.0"})");
}

}  // namespace

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all("no record", {
                                                            route_table::kept_in_reserve({"GET",
                                                                                          "/api/health",
                                                                                          "health",
                                                                                          health,
                                                                                          route_table::need::liveness,
                                                                                          route_table::Work::plain,
                                                                                          std::nullopt,
                                                                                          {.unrecorded = true}}),
                                                        });
}

}  // namespace mervane::handlers::health_api
