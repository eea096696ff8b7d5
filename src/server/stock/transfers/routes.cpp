/*
 * Builds the table that ties each method and path to its handler and permission: the GET routes
 * are registered as open_read, while POST, PUT and DELETE name the add, edit or remove right on
 * ops.transfers.
 */
#include "stock/transfers/routes.hpp"

#include "stock/transfers/handlers.hpp"

namespace mervane::handlers::stock_transfers_api {

std::vector<route_table::Route> routes() {
    // The list is wrapped as a whole, so a route added to it gets the same scope as its
    // neighbours.
    return route_table::scope::outside_all(
        "stock documents",
        {
            {"GET", "/api/stock-transfers", "list_stock_transfers", list_stock_transfers, route_table::need::open_read},
            {"POST", "/api/stock-transfers", "create_stock_transfer", create_stock_transfer,
             route_table::need::add("ops.transfers")},
            {"GET", "/api/stock-transfers/:id/consumption", "stock_transfer_consumption", stock_transfer_consumption,
             route_table::need::open_read},
            {"GET", "/api/stock-transfers/:id", "get_stock_transfer", get_stock_transfer, route_table::need::open_read},
            {"PUT", "/api/stock-transfers/:id", "update_stock_transfer", update_stock_transfer,
             route_table::need::edit("ops.transfers")},
            {"DELETE", "/api/stock-transfers/:id", "delete_stock_transfer", delete_stock_transfer,
             route_table::need::remove("ops.transfers")},
        });
}

}  // namespace mervane::handlers::stock_transfers_api
