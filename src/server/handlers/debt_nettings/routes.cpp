/*
 * Puts the debt netting handlers into the registry under their function names: list, get, create,
 * update and delete for the documents, and one for the balances.
 */
#include "handlers/debt_nettings/routes.hpp"

#include "handlers/debt_nettings/handlers.hpp"

namespace mervane::handlers::debt_nettings_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_debt_nettings", list_debt_nettings);
    r.emplace("get_debt_netting", get_debt_netting);
    r.emplace("debt_netting_balances", debt_netting_balances);
    r.emplace("create_debt_netting", create_debt_netting);
    r.emplace("update_debt_netting", update_debt_netting);
    r.emplace("delete_debt_netting", delete_debt_netting);
}

}  // namespace mervane::handlers::debt_nettings_api
