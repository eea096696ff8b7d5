/*
 * Binds the deposit endpoints and the sale form's deposit preview to their handlers. Each entry
 * carries the method, the path, a name, the handler and the permission it needs, and is wrapped in
 * the scope that fits the way its request refers to records. The handlers run only through this
 * table's entries as far as routing goes, so path, scope and permission are changed together here.
 */
#include "money/deposits/routes.hpp"

#include "money/deposits/handlers.hpp"

namespace mervane::handlers::deposits_api {

// Refund and cancel ask for the add permission, not the remove one that DELETE asks for.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::filter(
            {"GET", "/api/deposits", "list_deposits", list_deposits, route_table::need::view("fin.deposits")}),
        route_table::scope::links(
            {"POST", "/api/deposits", "create_deposit", create_deposit, route_table::need::add("fin.deposits")}),
        route_table::scope::by_id(
            {"GET", "/api/deposits/:id", "get_deposit", get_deposit, route_table::need::view("fin.deposits")}),
        route_table::scope::by_id({"DELETE", "/api/deposits/:id", "delete_deposit", delete_deposit,
                                   route_table::need::remove("fin.deposits")}),
        route_table::scope::by_id({"POST", "/api/deposits/:id/refund", "refund_deposit", refund_deposit,
                                   route_table::need::add("fin.deposits")}),
        route_table::scope::by_id({"POST", "/api/deposits/:id/cancel", "cancel_deposit", cancel_deposit,
                                   route_table::need::add("fin.deposits")}),
        route_table::scope::links({"GET", "/api/sales/deposit-preview/:customer_id", "deposit_preview", deposit_preview,
                                   route_table::need::open_read}),
    };
}

}  // namespace mervane::handlers::deposits_api
