#include "handlers/health/routes.hpp"

namespace mervane::handlers::health_api {
namespace {

// GET /api/health: liveness only. It reads nothing (no state, no database, no
// token), so it answers even while the rest of the program is unwell.
http::Response health(const app::AppState&, http::Request&) {
    return http::json_text_response(200, R"({"status":"ok","version":"0.1.0"})");
}

}  // namespace

void register_routes(app::HandlerRegistry& registry) { registry.emplace("health", health); }

}  // namespace mervane::handlers::health_api
