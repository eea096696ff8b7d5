#include "reports/alerts/routes.hpp"

#include "reports/alerts/handlers.hpp"

namespace mervane::handlers::alerts_api {

std::vector<app::Route> routes() {
    return {
        app::scope::outside("stock figures", {"GET", "/api/alerts/low-stock", "low_stock_alerts", low_stock_alerts,
                                              app::need::open_read}),
        app::scope::filter({"GET", "/api/alerts/inactive-customers", "inactive_customer_alerts",
                            inactive_customer_alerts, app::need::open_read}),
        app::scope::outside("stock figures", {"GET", "/api/alerts/expiring-lots", "expiring_lot_alerts",
                                              expiring_lot_alerts, app::need::open_read}),
    };
}

}  // namespace mervane::handlers::alerts_api
