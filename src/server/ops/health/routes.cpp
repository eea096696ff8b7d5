#include "ops/health/routes.hpp"

namespace mervane::handlers::health_api {
namespace {

// GET /api/health: liveness only. It reads nothing (no state, no database, no
// token), so it answers even while the rest of the program is unwell.
http::Response health(const app::AppState&, http::Request&) {
    return http::json_text_response(200, R"({"status":"ok","version":"0.1.0"})");
}

}  // namespace

std::vector<app::Route> routes() {
    return app::scope::outside_all("no record", {
                                                    app::kept_in_reserve({"GET",
                                                                          "/api/health",
                                                                          "health",
                                                                          health,
                                                                          app::need::liveness,
                                                                          app::Work::plain,
                                                                          std::nullopt,
                                                                          {.unrecorded = true}}),
                                                });
}

}  // namespace mervane::handlers::health_api
