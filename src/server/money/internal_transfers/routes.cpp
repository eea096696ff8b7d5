/*
 * Builds the route table of internal transfers, tying each method and path to its handler and to
 * the permission it needs on fin.internal_transfers.
 */
#include "money/internal_transfers/routes.hpp"

#include "money/internal_transfers/handlers.hpp"

namespace mervane::handlers::internal_transfers_api {

// The five routes share the one scope reason given to outside_all, so a route added to this list
// falls under it too. The permission, by contrast, is named per route: both GETs need view, and
// each write has its own.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "cash between the shop's own accounts",
        {
            {"GET", "/api/internal-transfers", "list_internal_transfers", list_internal_transfers,
             route_table::need::view("fin.internal_transfers")},
            {"POST", "/api/internal-transfers", "create_internal_transfer", create_internal_transfer,
             route_table::need::add("fin.internal_transfers")},
            {"GET", "/api/internal-transfers/:id", "get_internal_transfer", get_internal_transfer,
             route_table::need::view("fin.internal_transfers")},
            {"PUT", "/api/internal-transfers/:id", "update_internal_transfer", update_internal_transfer,
             route_table::need::edit("fin.internal_transfers")},
            {"DELETE", "/api/internal-transfers/:id", "delete_internal_transfer", delete_internal_transfer,
             route_table::need::remove("fin.internal_transfers")},
        });
}

}  // namespace mervane::handlers::internal_transfers_api
