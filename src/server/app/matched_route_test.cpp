// The router matches a request before any layer runs and hands the
// declaration it matched on with the request: the guard, the audit log and the
// handler each read their route from there. Twin routes bound to one handler
// function still see their own declarations, their own rights and their own
// audit facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/router.hpp"
#include "people/audit/request_facts.hpp"
#include "people/permissions/route_rights.hpp"
#include "people/route_table/route_call.hpp"

namespace mervane::app {
namespace {

struct MatchedRouteSighting {
    std::string where;  // "guard", "audit" or "handler"
    const route_table::Route* route = nullptr;
    std::string right;  // the feature the guard asks for, "" for none
    bool recorded = false;
    route_table::AuditFromBody from_body = route_table::AuditFromBody::no;
    std::string call;  // the handler's own route call, as an audit entry it writes names it
};

const route_table::Route* matched_route_declared(std::string_view method, std::string_view path) {
    for (const auto& r : all_routes())
        if (r.method == method && r.path == path) return &r;
    return nullptr;
}

TEST(MatchedRoute, LayersAndHandlerSeeTheDeclarationTheRouterMatched) {
    std::vector<MatchedRouteSighting> seen;
    auto sighting = [&seen](std::string where, const http::Request& req) {
        const auto right = permissions::route_right(req);
        seen.push_back({std::move(where),
                        route_table::matched_route(req),
                        right ? std::string(right->feature) : std::string(),
                        audit::is_recorded_request(req),
                        audit::audit_from_body(req),
                        {}});
    };
    // One handler function behind every name.
    const route_table::AppHandler one_handler = [&](const state::AppState&, http::Request& req) {
        sighting("handler", req);
        seen.back().call =
            (req.params.empty() ? route_table::route_call(req) : route_table::route_call(req, {req.params[0].second}))
                .path;
        return http::json_text_response(200, "{}");
    };
    route_table::HandlerRegistry handlers;
    for (auto name : {"create_customer", "create_supplier", "update_customer", "toggle_active", "rename_document",
                      "health", "auth_login"})
        handlers.emplace(name, one_handler);
    http::LayerSlots slots;
    slots.permission = [&](http::Request& req, const http::Next& next) {
        sighting("guard", req);
        return next(req);
    };
    slots.audit = [&](http::Request& req, const http::Next& next) {
        sighting("audit", req);
        return next(req);
    };
    auto svc = build_router(state::AppState{}, handlers, std::move(slots));

    struct Case {
        const char* method;
        const char* path;
        const route_table::Route* route;  // the declaration all three see; nullptr: none, and no handler runs
        const char* right;
        bool recorded;
        route_table::AuditFromBody from_body;
        int status;
        const char* call;  // the handler's route call, "" where no handler runs
    };
    const Case cases[] = {
        {"POST", "/api/customers", matched_route_declared("POST", "/api/customers"), "master.customers", true,
         route_table::AuditFromBody::no, 200, "/api/customers"},
        {"POST", "/api/suppliers", matched_route_declared("POST", "/api/suppliers"), "master.suppliers", true,
         route_table::AuditFromBody::no, 200, "/api/suppliers"},
        {"PUT", "/api/customers/c7", matched_route_declared("PUT", "/api/customers/:id"), "master.customers", true,
         route_table::AuditFromBody::no, 200, "/api/customers/c7"},
        {"POST", "/api/active-toggle", matched_route_declared("POST", "/api/active-toggle"), "", true,
         route_table::AuditFromBody::active_toggle, 200, "/api/active-toggle"},
        {"POST", "/api/documents/rename", matched_route_declared("POST", "/api/documents/rename"), "", true,
         route_table::AuditFromBody::document_rename, 200, "/api/documents/rename"},
        {"POST", "/api/auth/login", matched_route_declared("POST", "/api/auth/login"), "", false,
         route_table::AuditFromBody::no, 200, "/api/auth/login"},
        // HEAD is served by GET's declaration.
        {"HEAD", "/api/health", matched_route_declared("GET", "/api/health"), "", false, route_table::AuditFromBody::no,
         200, "/api/health"},
        // A method the path does not serve: no declaration, the prefix rules'
        // right, the path's audit facts; the router answers 405.
        {"PATCH", "/api/active-toggle", nullptr, "", true, route_table::AuditFromBody::active_toggle, 405, ""},
        {"PATCH", "/api/customers", nullptr, "master.customers", true, route_table::AuditFromBody::no, 405, ""},
        // A path no declaration serves.
        {"POST", "/api/customers-x", nullptr, "master.customers", true, route_table::AuditFromBody::no, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        if (*c.call) {
            ASSERT_NE(c.route, nullptr);
        }
        seen.clear();
        http::Request req;
        req.method = c.method;
        req.path = c.path;
        req.target = c.path;
        const auto r = svc->handle(req);
        // The unknown path falls to the embedded interface, whatever it answers.
        if (*c.call || c.status == 405) {
            EXPECT_EQ(r.status, c.status);
        }
        std::vector<std::string> where;
        for (const auto& s : seen) {
            where.push_back(s.where);
            EXPECT_EQ(s.route, c.route) << s.where;
            EXPECT_EQ(s.right, c.right) << s.where;
            EXPECT_EQ(s.recorded, c.recorded) << s.where;
            EXPECT_EQ(s.from_body, c.from_body) << s.where;
        }
        const std::vector<std::string> layers{"guard", "audit"};
        const std::vector<std::string> with_handler{"guard", "audit", "handler"};
        EXPECT_EQ(where, *c.call ? with_handler : layers);
        if (*c.call) {
            EXPECT_EQ(seen.back().call, c.call);
        }
    }
}

}  // namespace
}  // namespace mervane::app
