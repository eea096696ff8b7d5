/*
 * Gathers the route tables of the stock modules into one list, each under its resource name. The
 * modules build their own tables; a new one joins this list only once routes() adds it.
 */
#include "stock/routes.hpp"

#include "stock/adjustments/routes.hpp"
#include "stock/disposals/routes.hpp"
#include "stock/lots/routes.hpp"
#include "stock/opening/routes.hpp"
#include "stock/transfers/routes.hpp"

namespace mervane::stock {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"stock_adjustments", handlers::stock_adjustments_api::routes()});
    r.push_back({"stock_disposals", handlers::stock_disposals_api::routes()});
    r.push_back({"lot_edit", handlers::lot_edit_api::routes()});
    r.push_back({"opening_stocks", handlers::opening_stocks_api::routes()});
    r.push_back({"stock_transfers", handlers::stock_transfers_api::routes()});
    return r;
}

}  // namespace mervane::stock
