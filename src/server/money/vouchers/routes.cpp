/*
 * Builds the endpoint table for receipts and payments, binding each HTTP method and path to a
 * handler, a route name and the permission it needs. Each entry is also wrapped in a sales-scope
 * marker: receipts get one that fits what the request names, while payments are marked as outside
 * that scope.
 */
#include "money/vouchers/routes.hpp"

#include "money/vouchers/handlers.hpp"

namespace mervane::handlers::vouchers_api {

// The permission follows the verb: GET needs view, POST add, PUT edit and DELETE remove, on
// "fin.receipts" or "fin.payments".
std::vector<route_table::Route> routes() {
    // Keep a marker in step with its handler: create_receipt checks the orders and customer the
    // body names, delete_receipt the id, and update_receipt both. The payment writes pass no
    // SalesScope to the save.
    return {
        route_table::scope::filter(
            {"GET", "/api/receipts", "list_receipts", list_receipts, route_table::need::view("fin.receipts")}),
        route_table::scope::links(
            {"POST", "/api/receipts", "create_receipt", create_receipt, route_table::need::add("fin.receipts")}),
        route_table::scope::by_id(
            {"GET", "/api/receipts/:id", "get_receipt", get_receipt, route_table::need::view("fin.receipts")}),
        route_table::scope::by_id_links(
            {"PUT", "/api/receipts/:id", "update_receipt", update_receipt, route_table::need::edit("fin.receipts")}),
        route_table::scope::by_id({"DELETE", "/api/receipts/:id", "delete_receipt", delete_receipt,
                                   route_table::need::remove("fin.receipts")}),
        route_table::scope::outside("payments", {"GET", "/api/payments", "list_payments", list_payments,
                                                 route_table::need::view("fin.payments")}),
        route_table::scope::outside("payments", {"POST", "/api/payments", "create_payment", create_payment,
                                                 route_table::need::add("fin.payments")}),
        route_table::scope::outside("payments", {"GET", "/api/payments/:id", "get_payment", get_payment,
                                                 route_table::need::view("fin.payments")}),
        route_table::scope::outside("payments", {"PUT", "/api/payments/:id", "update_payment", update_payment,
                                                 route_table::need::edit("fin.payments")}),
        route_table::scope::outside("payments", {"DELETE", "/api/payments/:id", "delete_payment", delete_payment,
                                                 route_table::need::remove("fin.payments")}),
    };
}

}  // namespace mervane::handlers::vouchers_api
