#include "money/vouchers/routes.hpp"

#include "money/vouchers/handlers.hpp"

namespace mervane::handlers::vouchers_api {

std::vector<app::Route> routes() {
    return {
        app::scope::filter({"GET", "/api/receipts", "list_receipts", list_receipts, app::need::view("fin.receipts")}),
        app::scope::links({"POST", "/api/receipts", "create_receipt", create_receipt, app::need::add("fin.receipts")}),
        app::scope::by_id({"GET", "/api/receipts/:id", "get_receipt", get_receipt, app::need::view("fin.receipts")}),
        app::scope::by_id_links(
            {"PUT", "/api/receipts/:id", "update_receipt", update_receipt, app::need::edit("fin.receipts")}),
        app::scope::by_id(
            {"DELETE", "/api/receipts/:id", "delete_receipt", delete_receipt, app::need::remove("fin.receipts")}),
        app::scope::outside("payments",
                            {"GET", "/api/payments", "list_payments", list_payments, app::need::view("fin.payments")}),
        app::scope::outside(
            "payments", {"POST", "/api/payments", "create_payment", create_payment, app::need::add("fin.payments")}),
        app::scope::outside("payments",
                            {"GET", "/api/payments/:id", "get_payment", get_payment, app::need::view("fin.payments")}),
        app::scope::outside("payments", {"PUT", "/api/payments/:id", "update_payment", update_payment,
                                         app::need::edit("fin.payments")}),
        app::scope::outside("payments", {"DELETE", "/api/payments/:id", "delete_payment", delete_payment,
                                         app::need::remove("fin.payments")}),
    };
}

}  // namespace mervane::handlers::vouchers_api
