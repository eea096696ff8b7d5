/*
 * Ties each debt netting path to its handler and to the right it needs. Every route asks for
 * fin.debt_netting, at the level that fits its method: view for GET, add for POST, edit for PUT
 * and remove for DELETE. The whole table goes through one outside_all call, whose text gives the
 * reason these routes stand outside the sales scope.
 */
#include "money/debt_nettings/routes.hpp"

#include "money/debt_nettings/handlers.hpp"

namespace mervane::handlers::debt_nettings_api {

// The balances path comes before "/api/debt-nettings/:id", whose pattern it would also fit; in a
// table matched from the top, the reverse order would take "balances" for an id.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all("debt netting right (not limited by the sales scope)",
                                           {
                                               {"GET", "/api/debt-nettings", "list_debt_nettings", list_debt_nettings,
                                                route_table::need::view("fin.debt_netting")},
                                               {"POST", "/api/debt-nettings", "create_debt_netting",
                                                create_debt_netting, route_table::need::add("fin.debt_netting")},
                                               {"GET", "/api/debt-nettings/balances", "debt_netting_balances",
                                                debt_netting_balances, route_table::need::view("fin.debt_netting")},
                                               {"GET", "/api/debt-nettings/:id", "get_debt_netting", get_debt_netting,
                                                route_table::need::view("fin.debt_netting")},
                                               {"PUT", "/api/debt-nettings/:id", "update_debt_netting",
                                                update_debt_netting, route_table::need::edit("fin.debt_netting")},
                                               {"DELETE", "/api/debt-nettings/:id", "delete_debt_netting",
                                                delete_debt_netting, route_table::need::remove("fin.debt_netting")},
                                           });
}

}  // namespace mervane::handlers::debt_nettings_api
