/*
 * Enters the stock adjustment handlers in the registry it is given, each under a string equal to
 * its function's name. A renamed handler needs its string checked too, since the compiler does not
 * compare them.
 */
#include "handlers/stock_adjustments/routes.hpp"

#include "handlers/stock_adjustments/handlers.hpp"

namespace mervane::handlers::stock_adjustments_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_stock_adjustments", list_stock_adjustments);
    r.emplace("suggest_stock_adjustment_cost", suggest_stock_adjustment_cost);
    r.emplace("get_stock_adjustment", get_stock_adjustment);
    r.emplace("create_stock_adjustment", create_stock_adjustment);
    r.emplace("update_stock_adjustment", update_stock_adjustment);
    r.emplace("delete_stock_adjustment", delete_stock_adjustment);
}

}  // namespace mervane::handlers::stock_adjustments_api
