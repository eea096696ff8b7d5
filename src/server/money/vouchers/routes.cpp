#include "money/vouchers/routes.hpp"

#include "money/vouchers/handlers.hpp"

namespace mervane::handlers::vouchers_api {

std::vector<app::Route> routes() {
    return {
        {"GET", "/api/receipts", "list_receipts", list_receipts, app::need::view("fin.receipts")},
        {"POST", "/api/receipts", "create_receipt", create_receipt, app::need::add("fin.receipts")},
        {"GET", "/api/receipts/:id", "get_receipt", get_receipt, app::need::view("fin.receipts")},
        {"PUT", "/api/receipts/:id", "update_receipt", update_receipt, app::need::edit("fin.receipts")},
        {"DELETE", "/api/receipts/:id", "delete_receipt", delete_receipt, app::need::remove("fin.receipts")},
        {"GET", "/api/payments", "list_payments", list_payments, app::need::view("fin.payments")},
        {"POST", "/api/payments", "create_payment", create_payment, app::need::add("fin.payments")},
        {"GET", "/api/payments/:id", "get_payment", get_payment, app::need::view("fin.payments")},
        {"PUT", "/api/payments/:id", "update_payment", update_payment, app::need::edit("fin.payments")},
        {"DELETE", "/api/payments/:id", "delete_payment", delete_payment, app::need::remove("fin.payments")},
    };
}

}  // namespace mervane::handlers::vouchers_api
