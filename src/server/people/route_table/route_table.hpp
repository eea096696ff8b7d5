#pragma once
// The API's routes, each declared once beside its handler in its resource's
// routes.cpp: method, path pattern, handler, the right it needs, its kind of
// work, its body limit and what the audit log must know of it. The program
// assembles the declarations into its router (app/router.hpp), which hands
// the declaration a request matched to the layers and the handler with the
// request: the permission decision and the audit layer's route facts read it
// from there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "people/permissions/route_rights.hpp"
#include "people/permissions/sales_scope_routes.hpp"
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::route_table {

using AppHandler = std::function<http::Response(const state::AppState&, http::Request&)>;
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

// The route's kind of work, which sets its statement time-out and whether it
// takes a slot of the heavy pool (app/work_limits.hpp).
enum class Work : std::uint8_t {
    plain,       // every other route
    heavy,       // a heavy read: reports, report CSVs, the dashboard
    tool,        // a long administration tool
    heavy_tool,  // both: imports, the data export
};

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
    // Served to this PC only through the program's own pages: when set, a
    // page of another site in a browser on this PC is refused 403 with this
    // text and its preflight is not invited (auth/page_origin.hpp).
    std::string_view foreign_page_refusal = {};
    // The route replaces the database (a restore): it holds every other write
    // back itself while it runs, so it is never held back by its own pause.
    bool replaces_database = false;
};

// One resource's routes, as its subsystem hands them over: each subsystem's
// routes() (its routes.hpp) lists its resources, and the table orders the
// resources by name, whichever subsystem holds them.
struct ResourceRoutes {
    std::string_view resource;
    std::vector<Route> routes;
};

// The declaration the router matched for the request's method (HEAD: GET's);
// nullptr for a path or method no declaration serves.
const Route* matched_route(const http::Request& req);
// A declaration of the request's path, whatever its method: what a
// declaration says of every method of its path (the router's build checks
// that a path's declarations agree on it); nullptr for a path no declaration
// serves. Either throws std::logic_error for a request matched by a router
// whose declarations are not Routes.
const Route* matched_path_route(const http::Request& req);

// Declared for the reserved connections.
Route kept_in_reserve(Route route);
// Declared as a route a foreign page on this PC may not call, refused with
// `refusal`.
Route own_pages_only(std::string_view refusal, Route route);
// Whether the request is a foreign page on this PC calling a path declared
// own_pages_only (whatever its method, so a preflight too).
bool foreign_page_refused(const http::Request& req);
// Declared as replacing the database.
Route replacing_database(Route route);
// Whether the request would change the database while a restore holds
// writes back: any method but a read, on a declared route, except sign-in
// traffic (its sessions end with a restore anyway, and the other PCs stay
// signed in meanwhile) and the restore itself.
bool held_back_by_restore(const http::Request& req);
// Whether the declaration the request matched is kept in reserve (HEAD with
// GET).
bool served_in_reserve(const http::Request& req);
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

}  // namespace mervane::route_table
