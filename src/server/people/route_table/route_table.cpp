#include "people/route_table/route_table.hpp"

#include <algorithm>
#include <stdexcept>

#include "auth/client_address.hpp"
#include "people/route_table/route_call.hpp"
#include "people/route_table/work_limits.hpp"

namespace mervane::app {
namespace {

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

// A parameter takes exactly one non-empty segment, as in the router.
bool route_table_matches(const std::vector<std::string_view>& pattern, const std::vector<std::string_view>& segs) {
    if (pattern.size() != segs.size()) return false;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (pattern[i].starts_with(':') ? segs[i].empty() : pattern[i] != segs[i]) return false;
    }
    return true;
}

// Of two patterns that both match, the router walks the one with the first
// literal where the other has a parameter.
bool route_table_more_literal(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool pa = a[i].starts_with(':'), pb = b[i].starts_with(':');
        if (pa != pb) return pb;
    }
    return false;
}

}  // namespace

const Route* find_route(std::string_view method, std::string_view path) {
    struct Pattern {
        std::string_view path;
        std::vector<std::string_view> segs;
    };
    static const std::vector<Pattern> patterns = [] {
        std::vector<Pattern> out;
        for (const auto& row : route_table()) out.push_back({row.path, route_table_segments(row.path)});
        return out;
    }();
    const auto segs = route_table_segments(path);
    if (segs.empty()) return nullptr;
    const Pattern* best = nullptr;
    for (const auto& p : patterns)
        if (route_table_matches(p.segs, segs) && (!best || route_table_more_literal(p.segs, best->segs))) best = &p;
    if (!best) return nullptr;
    const std::string_view m = method == "HEAD" ? std::string_view("GET") : method;
    for (const auto& r : all_routes())
        if (r.path == best->path && (m.empty() || r.method == m)) return &r;
    return nullptr;
}

namespace {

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

RouteCall route_call(const http::Request& req, std::initializer_list<std::string_view> ids) {
    if (req.route_path.empty()) throw std::logic_error("the request came through no declared route");
    return route_table_call(req.route_method, req.route_path, ids);
}

RouteCall declared_route_call(std::string_view name, std::initializer_list<std::string_view> ids) {
    for (const auto& r : all_routes())
        if (r.name == name) return route_table_call(r.method, r.path, ids);
    throw std::logic_error("no route declares " + std::string(name));
}

// One row per path in the order the paths are first declared; within a path
// the methods go GET, POST, PUT, DELETE, which orders the `allow` header of a
// 405.
const std::vector<RouteRow>& route_table() {
    static const std::vector<RouteRow> rows = [] {
        std::vector<RouteRow> out;
        for (const auto& r : all_routes()) {
            auto it = std::find_if(out.begin(), out.end(), [&](const RouteRow& row) { return row.path == r.path; });
            if (it == out.end()) it = out.insert(out.end(), RouteRow{r.path, {}, {}, {}, {}, std::nullopt});
            if (r.method == "GET")
                it->get = r.name;
            else if (r.method == "POST")
                it->post = r.name, it->post_body_limit = r.body_limit;
            else if (r.method == "PUT")
                it->put = r.name;
            else if (r.method == "DELETE")
                it->del = r.name;
        }
        return out;
    }();
    return rows;
}

Route kept_in_reserve(Route route) {
    route.in_reserve = true;
    return route;
}

bool served_in_reserve(std::string_view method, std::string_view path) {
    const auto* route = find_route(method, path);
    return route && route->in_reserve;
}

bool reserve_serves(const http::Request& head) {
    return served_in_reserve(head.method, head.path) || auth::is_this_pc(head);
}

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
    for (auto& r : routes)
        if (!r.sales_scope.use && r.sales_scope.outside_because.empty()) r.sales_scope.outside_because = why;
    return routes;
}

}  // namespace scope

HandlerRegistry all_handlers() {
    HandlerRegistry r;
    for (const auto& route : all_routes())
        if (route.handler) r.emplace(std::string(route.name), route.handler);
    return r;
}

// The kind of work of the routes that are not plain, one row per path: the
// heavy reads (reports, report CSVs, the dashboard), the imports and the
// export, and the long administration tools.
const std::vector<RouteWork>& route_work() {
    static const std::vector<RouteWork> rows = [] {
        std::vector<RouteWork> out;
        for (const auto& r : all_routes()) {
            if (r.work == Work::plain) continue;
            if (std::none_of(out.begin(), out.end(), [&](const RouteWork& w) { return w.path == r.path; }))
                out.push_back({r.path, r.work});
        }
        return out;
    }();
    return rows;
}

}  // namespace mervane::app
