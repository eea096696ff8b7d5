#include "people/route_table/route_table.hpp"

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

const std::vector<Route>& all_routes() {
    static const std::vector<Route> all = [] {
        std::vector<ResourceRoutes> parts;
        for (auto* of : {&documents::routes, &masters::routes, &money::routes, &ops::routes, &orders::routes,
                         &people::routes, &reports::routes, &stock::routes}) {
            for (auto& part : of()) parts.push_back(std::move(part));
        }
        // One order of resources across subsystems, so that where a resource
        // lives never moves its routes in the table.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const ResourceRoutes& a, const ResourceRoutes& b) { return a.resource < b.resource; });
        std::vector<Route> r;
        for (auto& part : parts) {
            for (auto& route : part.routes) r.push_back(std::move(route));
        }
        return r;
    }();
    return all;
}

}  // namespace mervane::app
