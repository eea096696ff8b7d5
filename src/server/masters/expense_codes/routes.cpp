/*
 * Declares the expense code routes with their method, path, handler name, handler and required
 * permission. Listing is marked as an open read, while adding, editing and removing need separate
 * rights on master.expense_codes. The whole table goes through outside_all under one label.
 */
#include "masters/expense_codes/routes.hpp"

#include "masters/expense_codes/handlers.hpp"

namespace mervane::handlers::expense_codes_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "expense codes",
        {
            {"GET", "/api/expense-codes", "list_expense_codes", list_expense_codes, route_table::need::open_read},
            {"POST", "/api/expense-codes", "create_expense_code", create_expense_code,
             route_table::need::add("master.expense_codes")},
            {"PUT", "/api/expense-codes/:id", "update_expense_code", update_expense_code,
             route_table::need::edit("master.expense_codes")},
            {"DELETE", "/api/expense-codes/:id", "delete_expense_code", delete_expense_code,
             route_table::need::remove("master.expense_codes")},
        });
}

}  // namespace mervane::handlers::expense_codes_api
