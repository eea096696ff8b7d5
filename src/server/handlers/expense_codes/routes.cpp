/*
 * Registers the handlers that list, create, update and delete expense codes, each under the name
 * of its function, for lookup by text.
 */
#include "handlers/expense_codes/routes.hpp"

#include "handlers/expense_codes/handlers.hpp"

namespace mervane::handlers::expense_codes_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_expense_codes", list_expense_codes);
    r.emplace("create_expense_code", create_expense_code);
    r.emplace("update_expense_code", update_expense_code);
    r.emplace("delete_expense_code", delete_expense_code);
}

}  // namespace mervane::handlers::expense_codes_api
