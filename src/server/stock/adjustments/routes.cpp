/*
 * Builds the route table for stock adjustments, pairing each method and path with a handler and
 * the right it needs. The reads are this folder's own handlers and are declared open_read. The
 * writes come from the shared stock document template, filled in with the adjustment's request
 * type, document kind and save function, and each asks for its own right on ops.adjustments.
 */
#include "stock/adjustments/routes.hpp"

#include "stock/adjustments/adjustment_save.hpp"
#include "stock/adjustments/handlers.hpp"
#include "stock/disposals/stock_doc_routes.hpp"

namespace mervane::handlers::stock_adjustments_api {

using AdjustmentWrites =
    stock_disposals_api::StockDocWrites<CreateAdjustmentRequest, stock_disposals_api::kAdjustmentDocKind,
                                        save_stock_adjustment>;

// The literal suggest-cost path is listed ahead of the :id pattern, whose shape it also fits, so
// keep that order when adding literal paths.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "stock documents", {
                               {"GET", "/api/stock-adjustments", "list_stock_adjustments", list_stock_adjustments,
                                route_table::need::open_read},
                               {"POST", "/api/stock-adjustments", "create_stock_adjustment", AdjustmentWrites::create,
                                route_table::need::add("ops.adjustments")},
                               {"GET", "/api/stock-adjustments/suggest-cost", "suggest_stock_adjustment_cost",
                                suggest_stock_adjustment_cost, route_table::need::open_read},
                               {"GET", "/api/stock-adjustments/:id", "get_stock_adjustment", get_stock_adjustment,
                                route_table::need::open_read},
                               {"PUT", "/api/stock-adjustments/:id", "update_stock_adjustment",
                                AdjustmentWrites::update, route_table::need::edit("ops.adjustments")},
                               {"DELETE", "/api/stock-adjustments/:id", "delete_stock_adjustment",
                                AdjustmentWrites::remove, route_table::need::remove("ops.adjustments")},
                           });
}

}  // namespace mervane::handlers::stock_adjustments_api
