/*
 * Gathers the seven route lists of the orders area into one vector, each paired with its
 * resource's name. Each list is built by that resource's own routes(), so a path changes there; a
 * new resource needs its header and one push_back here.
 */
#include "orders/routes.hpp"

#include "orders/commissions/routes.hpp"
#include "orders/kpi_tiers/routes.hpp"
#include "orders/purchase_returns/routes.hpp"
#include "orders/purchases/routes.hpp"
#include "orders/quotations/routes.hpp"
#include "orders/sale_returns/routes.hpp"
#include "orders/sales/routes.hpp"

namespace mervane::orders {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"commissions", handlers::commissions_api::routes()});
    r.push_back({"kpi_tiers", handlers::kpi_tiers_api::routes()});
    r.push_back({"purchase_returns", handlers::purchase_returns_api::routes()});
    r.push_back({"purchases", handlers::purchases_api::routes()});
    r.push_back({"quotations", handlers::quotations_api::routes()});
    r.push_back({"sale_returns", handlers::sale_returns_api::routes()});
    r.push_back({"sales", handlers::sales_api::routes()});
    return r;
}

}  // namespace mervane::orders
