/*
 * Binds the account handlers to text names in the registry. The compiler does not check these
 * strings, so renaming a function leaves its key unchanged.
 */
#include "handlers/accounts/routes.hpp"

#include "handlers/accounts/handlers.hpp"

namespace mervane::handlers::accounts_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_accounts", list_accounts);
    r.emplace("get_account", get_account);
    r.emplace("list_negative_cash_accounts", list_negative_cash_accounts);
    r.emplace("create_account", create_account);
    r.emplace("update_account", update_account);
    r.emplace("delete_account", delete_account);
}

}  // namespace mervane::handlers::accounts_api
