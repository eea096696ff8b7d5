#include "app/router.hpp"

#include "documents/routes.hpp"
#include "masters/routes.hpp"
#include "money/routes.hpp"
#include "ops/routes.hpp"
#include "orders/routes.hpp"
#include "people/routes.hpp"
#include "reports/routes.hpp"
#include "stock/routes.hpp"

#include <algorithm>

namespace mervane::app {

const std::vector<route_table::Route>& all_routes() {
    static const std::vector<route_table::Route> all = [] {
        std::vector<route_table::ResourceRoutes> parts;
        for (auto* of : {&documents::routes, &masters::routes, &money::routes, &ops::routes, &orders::routes,
                         &people::routes, &reports::routes, &stock::routes}) {
            for (auto& part : of()) parts.push_back(std::move(part));
        }
        // One order of resources across subsystems, so that where a resource
        // lives never moves its routes in the table.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const route_table::ResourceRoutes& a, const route_table::ResourceRoutes& b) {
                             return a.resource < b.resource;
                         });
        std::vector<route_table::Route> r;
        for (auto& part : parts) {
            for (auto& route : part.routes) r.push_back(std::move(route));
        }
        return r;
    }();
    return all;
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

route_table::HandlerRegistry all_handlers() {
    route_table::HandlerRegistry r;
    for (const auto& route : all_routes())
        if (route.handler) r.emplace(std::string(route.name), route.handler);
    return r;
}

}  // namespace mervane::app
