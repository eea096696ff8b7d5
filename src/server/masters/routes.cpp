/*
 * Gathers the route lists of the master data areas into one vector, pairing each list with the
 * name of its area. It only collects: paths, rights and handlers are set by each area's own
 * routes().
 */
#include "masters/routes.hpp"

#include "masters/accounts/routes.hpp"
#include "masters/active_toggle/routes.hpp"
#include "masters/customers/routes.hpp"
#include "masters/expense_codes/routes.hpp"
#include "masters/products/routes.hpp"
#include "masters/rename_codes/routes.hpp"
#include "masters/suppliers/routes.hpp"
#include "masters/units/routes.hpp"
#include "masters/units_must_round/routes.hpp"
#include "masters/warehouses/routes.hpp"

namespace mervane::masters {

// The list is built anew on each call, with the entries in alphabetical order. A further area
// takes part only once its routes() is pushed here.
std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"accounts", handlers::accounts_api::routes()});
    r.push_back({"active_toggle", handlers::active_toggle_api::routes()});
    r.push_back({"customers", handlers::customers_api::routes()});
    r.push_back({"expense_codes", handlers::expense_codes_api::routes()});
    r.push_back({"products", handlers::products_api::routes()});
    // An entry of its own, although its paths lie under those of other areas, such as
    // /api/customers/:id/rename-code.
    r.push_back({"rename_codes", handlers::rename_codes_api::routes()});
    r.push_back({"suppliers", handlers::suppliers_api::routes()});
    r.push_back({"units", handlers::units_api::routes()});
    r.push_back({"units_must_round", handlers::units_must_round_api::routes()});
    r.push_back({"warehouses", handlers::warehouses_api::routes()});
    return r;
}

}  // namespace mervane::masters
