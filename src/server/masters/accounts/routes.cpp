/*
 * Ties each account path and method to its function and to the right it needs: reads are
 * open_read, while adding, editing and removing name master.accounts. The create and delete
 * functions test no right of their own beyond requiring a user, so changing an entry here changes
 * who is meant to reach them.
 */
#include "masters/accounts/routes.hpp"

#include "masters/accounts/handlers.hpp"

namespace mervane::handlers::accounts_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "cash accounts",
        {
            {"GET", "/api/accounts", "list_accounts", list_accounts, route_table::need::open_read},
            {"POST", "/api/accounts", "create_account", create_account, route_table::need::add("master.accounts")},
            {"GET", "/api/accounts/negative-cash", "list_negative_cash_accounts", list_negative_cash_accounts,
             route_table::need::open_read},
            {"GET", "/api/accounts/:id", "get_account", get_account, route_table::need::open_read},
            {"PUT", "/api/accounts/:id", "update_account", update_account, route_table::need::edit("master.accounts")},
            {"DELETE", "/api/accounts/:id", "delete_account", delete_account,
             route_table::need::remove("master.accounts")},
        });
}

}  // namespace mervane::handlers::accounts_api
