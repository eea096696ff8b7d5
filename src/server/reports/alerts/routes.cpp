/*
 * Ties each alert path to its handler in the table that routes() returns. The two stock routes are
 * registered through scope::outside with a label, while inactive customers goes through
 * scope::filter, as its handler narrows the rows by SalesScope.
 */
#include "reports/alerts/routes.hpp"

#include "reports/alerts/handlers.hpp"

namespace mervane::handlers::alerts_api {

std::vector<route_table::Route> routes() {
    return {
        route_table::scope::outside("stock figures", {"GET", "/api/alerts/low-stock", "low_stock_alerts",
                                                      low_stock_alerts, route_table::need::open_read}),
        route_table::scope::filter({"GET", "/api/alerts/inactive-customers", "inactive_customer_alerts",
                                    inactive_customer_alerts, route_table::need::open_read}),
        route_table::scope::outside("stock figures", {"GET", "/api/alerts/expiring-lots", "expiring_lot_alerts",
                                                      expiring_lot_alerts, route_table::need::open_read}),
    };
}

}  // namespace mervane::handlers::alerts_api
