/*
 * Fills the handler registry with the receipt handlers, each stored under a string equal to its
 * function's name, for lookup by name.
 */
#include "handlers/receipts/routes.hpp"

#include "handlers/receipts/handlers.hpp"

namespace mervane::handlers::receipts {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_receipts", list_receipts);
    r.emplace("create_receipt", create_receipt);
    r.emplace("get_receipt", get_receipt);
    r.emplace("update_receipt", update_receipt);
    r.emplace("delete_receipt", delete_receipt);
}

}  // namespace mervane::handlers::receipts
