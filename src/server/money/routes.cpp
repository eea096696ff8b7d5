/*
 * Gathers the route lists of the money resources into one vector, each under its resource name; a
 * new money resource needs its include and a push_back here to be part of it.
 */
#include "money/routes.hpp"

#include "money/debt_nettings/routes.hpp"
#include "money/deposits/routes.hpp"
#include "money/internal_transfers/routes.hpp"
#include "money/vouchers/routes.hpp"

namespace mervane::money {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"debt_nettings", handlers::debt_nettings_api::routes()});
    r.push_back({"deposits", handlers::deposits_api::routes()});
    r.push_back({"internal_transfers", handlers::internal_transfers_api::routes()});
    r.push_back({"vouchers", handlers::vouchers_api::routes()});
    return r;
}

}  // namespace mervane::money
