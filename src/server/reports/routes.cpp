/*
 * Gathers the route lists of five areas into one vector, each paired with its resource name; the
 * areas' own routes() functions build the lists, and the order of the calls is the order of the
 * result.
 */
#include "reports/routes.hpp"

#include "reports/alerts/routes.hpp"
#include "reports/books/routes.hpp"
#include "reports/debt/routes.hpp"
#include "reports/sales/routes.hpp"
#include "reports/stock/routes.hpp"

namespace mervane::reports {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"alerts", handlers::alerts_api::routes()});
    r.push_back({"reports", handlers::reports_api::routes()});
    r.push_back({"debt_reports", handlers::debt_reports_api::routes()});
    r.push_back({"sales_reports", handlers::sales_reports_api::routes()});
    r.push_back({"stock_reports", handlers::stock_reports_api::routes()});
    return r;
}

}  // namespace mervane::reports
