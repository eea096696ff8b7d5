/*
 * Fills the handler registry with the payment handlers, each under a string equal to its function
 * name, so renaming one affects the lookup key.
 */
#include "handlers/payments/routes.hpp"

#include "handlers/payments/handlers.hpp"

namespace mervane::handlers::payments {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_payments", list_payments);
    r.emplace("create_payment", create_payment);
    r.emplace("get_payment", get_payment);
    r.emplace("update_payment", update_payment);
    r.emplace("delete_payment", delete_payment);
}

}  // namespace mervane::handlers::payments
