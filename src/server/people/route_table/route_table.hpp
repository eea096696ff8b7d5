#pragma once
// The API's routes, each declared once beside its handler in its resource's
// routes.cpp: method, path pattern, handler, the right it needs, its kind of
// work, its body limit and what the audit log must know of it. The route
// table, the handler registry, the permission decision and the audit layer's
// route facts are all read from these declarations.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "people/permissions/route_rights.hpp"
#include "people/permissions/sales_scope_routes.hpp"
#include "people/route_table/work_limits.hpp"
#include "platform/http/message.hpp"
#include "platform/http/service.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::app {

using AppHandler = std::function<http::Response(const AppState&, http::Request&)>;
using HandlerRegistry = std::map<std::string, AppHandler, std::less<>>;

namespace need = permissions::need;

// The two routes whose JSON body, not their path, names the record; each
// entry is written its own way.
enum class AuditFromBody : std::uint8_t { no, active_toggle, document_rename };

// What the audit layer must know of a route beyond its path; the entity a
// path names is its first segment (audit_entities.cpp).
struct AuditRoute {
    bool unrecorded = false;  // sign-in traffic and health: never written to the log
    AuditFromBody from_body = AuditFromBody::no;
};

inline constexpr std::size_t kMiB = 1024 * 1024;

struct Route {
    std::string_view method;  // GET, POST, PUT or DELETE
    std::string_view path;    // the router's pattern, ":name" for a parameter
    std::string_view name;    // the handler's name: what a test stubs and a 501 names
    AppHandler handler;
    permissions::RouteNeed need;
    Work work = Work::plain;
    std::optional<std::size_t> body_limit = std::nullopt;
    AuditRoute audit = {};
    permissions::SalesScopePlace sales_scope = {};
    // Still served on a connection opened in the listener's last reserved
    // places: staying alive and signed in.
    bool in_reserve = false;
};

// One resource's routes, as its subsystem hands them over: each subsystem's
// routes() (its routes.hpp) lists its resources, and the table orders the
// resources by name, whichever subsystem holds them.
struct ResourceRoutes {
    std::string_view resource;
    std::vector<Route> routes;
};

// Declared for the reserved connections.
Route kept_in_reserve(Route route);
// Whether a declaration kept in reserve serves the request (HEAD with GET).
bool served_in_reserve(std::string_view method, std::string_view path);
// What the listener's reserved connections serve: a route kept in reserve,
// and anything the desktop window (this PC, no forwarding header) asks.
bool reserve_serves(const http::Request& head);

// How a declaration meets the sales scope, said beside it: the rule it
// takes, or why it touches no sales record. A route that says neither fails
// the scope's route test.
namespace scope {
Route filter(Route route);
Route by_id(Route route);
Route links(Route route);
Route by_id_links(Route route);
Route outside(std::string_view why, Route route);
// A resource whose routes all lie outside, for the same reason; a route of
// it placed on its own keeps its place.
std::vector<Route> outside_all(std::string_view why, std::vector<Route> routes);
}  // namespace scope

// Every declared route, resource by resource, each resource's in its own
// order.
const std::vector<Route>& all_routes();

// The declaration that serves the request, as the router would pick it
// (literal segments before parameters; HEAD is served by GET); nullptr for a
// path or method no declaration serves. An empty method asks for the path's
// first declaration, whatever its method.
const Route* find_route(std::string_view method, std::string_view path);

// The declarations as one row per path, in the order the paths are first
// declared.
struct RouteRow {
    std::string_view path;
    std::string_view get, post, put, del;  // handler names; empty = no handler for the method
    std::optional<std::size_t> post_body_limit;
};

const std::vector<RouteRow>& route_table();

// Every declared handler, by name.
HandlerRegistry all_handlers();

// The finished service: the table bound to the handlers, the embedded
// interface as fallback, wrapped in the layers. Throws std::logic_error when a
// registered handler name is not in the table (a typo would silently leave the
// route at 501).
std::unique_ptr<http::Service> build_router(AppState state, const HandlerRegistry& handlers,
                                            http::LayerSlots slots = {});
// The same with other bounds on heavy work than the program's own (tests).
struct HeavyLimits;
std::unique_ptr<http::Service> build_router(AppState state, const HandlerRegistry& handlers, http::LayerSlots slots,
                                            const HeavyLimits& heavy);

}  // namespace mervane::app
