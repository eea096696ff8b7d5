/*
 * Enters the list, create, get, update and delete handlers for receipts and for payments into the
 * registry passed in. The string given with a handler is the name it is registered under.
 */
#include "handlers/vouchers/routes.hpp"

#include "handlers/vouchers/handlers.hpp"

namespace mervane::handlers::vouchers_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_receipts", list_receipts);
    r.emplace("create_receipt", create_receipt);
    r.emplace("get_receipt", get_receipt);
    r.emplace("update_receipt", update_receipt);
    r.emplace("delete_receipt", delete_receipt);
    r.emplace("list_payments", list_payments);
    r.emplace("create_payment", create_payment);
    r.emplace("get_payment", get_payment);
    r.emplace("update_payment", update_payment);
    r.emplace("delete_payment", delete_payment);
}

}  // namespace mervane::handlers::vouchers_api
