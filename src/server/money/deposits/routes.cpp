#include "money/deposits/routes.hpp"

#include "money/deposits/handlers.hpp"

namespace mervane::handlers::deposits_api {

std::vector<app::Route> routes() {
    return {
        app::scope::filter({"GET", "/api/deposits", "list_deposits", list_deposits, app::need::view("fin.deposits")}),
        app::scope::links({"POST", "/api/deposits", "create_deposit", create_deposit, app::need::add("fin.deposits")}),
        app::scope::by_id({"GET", "/api/deposits/:id", "get_deposit", get_deposit, app::need::view("fin.deposits")}),
        app::scope::by_id(
            {"DELETE", "/api/deposits/:id", "delete_deposit", delete_deposit, app::need::remove("fin.deposits")}),
        app::scope::by_id(
            {"POST", "/api/deposits/:id/refund", "refund_deposit", refund_deposit, app::need::add("fin.deposits")}),
        app::scope::by_id(
            {"POST", "/api/deposits/:id/cancel", "cancel_deposit", cancel_deposit, app::need::add("fin.deposits")}),
        app::scope::links({"GET", "/api/sales/deposit-preview/:customer_id", "deposit_preview", deposit_preview,
                           app::need::open_read}),
    };
}

}  // namespace mervane::handlers::deposits_api
