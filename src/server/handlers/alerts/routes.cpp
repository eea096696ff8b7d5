/*
 * Registers the stock, lot and customer alert handlers by text name, storing the functions without
 * calling them.
 */
#include "handlers/alerts/routes.hpp"

#include "handlers/alerts/handlers.hpp"

namespace mervane::handlers::alerts_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("low_stock_alerts", low_stock_alerts);
    r.emplace("expiring_lot_alerts", expiring_lot_alerts);
    r.emplace("inactive_customer_alerts", inactive_customer_alerts);
}

}  // namespace mervane::handlers::alerts_api
