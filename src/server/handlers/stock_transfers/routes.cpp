/*
 * Enters the stock transfer handlers in the given registry, each under a string equal to its
 * function's name. Besides reading and writing transfers, this covers the lookup of a transfer's
 * consumption.
 */
#include "handlers/stock_transfers/routes.hpp"

#include "handlers/stock_transfers/handlers.hpp"

namespace mervane::handlers::stock_transfers_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_stock_transfers", list_stock_transfers);
    r.emplace("create_stock_transfer", create_stock_transfer);
    r.emplace("get_stock_transfer", get_stock_transfer);
    r.emplace("update_stock_transfer", update_stock_transfer);
    r.emplace("delete_stock_transfer", delete_stock_transfer);
    r.emplace("stock_transfer_consumption", stock_transfer_consumption);
}

}  // namespace mervane::handlers::stock_transfers_api
