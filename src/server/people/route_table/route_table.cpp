/*
 * Answers questions about a request from the declaration the router matched to it, and offers
 * wrappers that set one property of a Route. The wrappers take and return the Route by value, so
 * they can be nested inside a route list, and the request checks later read what they set. The
 * sales scope wrappers replace the whole sales_scope, so the outermost one counts, while
 * outside_all fills in only the routes that say nothing.
 */
#include "people/route_table/route_table.hpp"

#include <stdexcept>

#include "auth/client_address.hpp"
#include "auth/page_origin.hpp"
#include "people/route_table/route_call.hpp"

namespace mervane::route_table {
namespace {

// The segments are views into path, whose text must outlive them. "/api/roles/:key" gives "api",
// "roles" and ":key"; a trailing slash gives an empty last segment, and a path without a leading
// slash gives no segments.
std::vector<std::string_view> route_table_segments(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    for (std::size_t pos = 0;;) {
        std::size_t slash = path.find('/', pos);
        out.push_back(path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return out;
}

// With the id "clerk", "/api/roles/:key" becomes "/api/roles/clerk". Too few or too many ids
// throw, since either means that the handler and its declaration disagree.
RouteCall route_table_call(std::string_view method, std::string_view pattern,
                           std::initializer_list<std::string_view> ids) {
    RouteCall out{std::string(method), {}};
    const auto* id = ids.begin();
    for (const auto seg : route_table_segments(pattern)) {
        out.path += '/';
        if (!seg.starts_with(':')) {
            out.path += seg;
        } else if (id != ids.end()) {
            out.path += *id++;
        } else {
            throw std::logic_error("no value for " + std::string(seg) + " of " + std::string(pattern));
        }
    }
    if (id != ids.end()) throw std::logic_error("more values than parameters for " + std::string(pattern));
    return out;
}

}  // namespace

// Only the router's build (app/build_router.cpp) binds declarations to the
// router, and it binds the program's own Route records, which live as long as
// the program; the router hands them back as Routes, and a router built over
// any other type throws here rather than passing a stranger off as a Route.
const Route* matched_route(const http::Request& req) { return req.matched.declaration.as<Route>(); }

const Route* matched_path_route(const http::Request& req) { return req.matched.path_declaration.as<Route>(); }

// The method is the declared one, so a HEAD request matched to a GET route is named GET.
RouteCall route_call(const http::Request& req, std::initializer_list<std::string_view> ids) {
    const auto* route = matched_route(req);
    if (!route) throw std::logic_error("the request came through no declared route");
    return route_table_call(route->method, route->path, ids);
}

Route kept_in_reserve(Route route) {
    route.in_reserve = true;
    return route;
}

// The Route keeps only a view of the text, so refusal must outlive it, as a literal does. An empty
// text leaves the route unmarked, because foreign_page_refused takes a non-empty one as the mark.
Route own_pages_only(std::string_view refusal, Route route) {
    route.foreign_page_refusal = refusal;
    return route;
}

bool foreign_page_refused(const http::Request& req) {
    const auto* route = matched_path_route(req);
    return route && !route->foreign_page_refusal.empty() && auth::from_foreign_page_on_this_pc(req);
}

Route replacing_database(Route route) {
    route.replaces_database = true;
    return route;
}

bool held_back_by_restore(const http::Request& req) {
    // The method decides first, so a GET goes through whatever its route declares. PUT
    // /api/permissions, which sets neither flag, is held back.
    if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") return false;
    const auto* route = matched_route(req);
    return route && !route->in_reserve && !route->replaces_database;
}

bool served_in_reserve(const http::Request& req) {
    const auto* route = matched_route(req);
    return route && route->in_reserve;
}

bool reserve_serves(const http::Request& head) { return served_in_reserve(head) || auth::is_this_pc(head); }

namespace scope {

namespace {

Route route_table_scoped(permissions::ScopeUse use, Route route) {
    route.sales_scope = {use, {}};
    return route;
}

}  // namespace

Route filter(Route route) { return route_table_scoped(permissions::ScopeUse::filter, std::move(route)); }
Route by_id(Route route) { return route_table_scoped(permissions::ScopeUse::by_id, std::move(route)); }
Route links(Route route) { return route_table_scoped(permissions::ScopeUse::links, std::move(route)); }
Route by_id_links(Route route) { return route_table_scoped(permissions::ScopeUse::by_id_links, std::move(route)); }

Route outside(std::string_view why, Route route) {
    route.sales_scope = {std::nullopt, why};
    return route;
}

std::vector<Route> outside_all(std::string_view why, std::vector<Route> routes) {
    // A route placed by by_id already has a rule and one placed by outside already has a reason,
    // so both keep their place; only a route with neither takes why.
    for (auto& r : routes)
        if (!r.sales_scope.use && r.sales_scope.outside_because.empty()) r.sales_scope.outside_because = why;
    return routes;
}

}  // namespace scope

}  // namespace mervane::route_table
