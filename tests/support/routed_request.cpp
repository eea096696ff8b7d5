#include "tests/support/routed_request.hpp"

#include <memory>

#include "app/router.hpp"

namespace mervane::test {
namespace {

// The declarations alone decide a match: no state, no handler, no layer.
const http::Service& program_router() {
    static const std::unique_ptr<http::Service> service =
        app::build_router(state::AppState{}, route_table::HandlerRegistry{});
    return *service;
}

}  // namespace

void match_route(http::Request& req) { req.matched = program_router().match(req.method, req.path); }

http::Request routed_request(std::string method, std::string path) {
    http::Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.target = req.path;
    match_route(req);
    return req;
}

}  // namespace mervane::test
