// The routes under /api/suppliers, /api/supplier-groups and
// /api/supplier-tax-check: the supplier's own bodies, read here, and the
// partner routes shared with customers.
#include "masters/suppliers/routes.hpp"

#include "auth/current_user.hpp"
#include "masters/partners/partner_input.hpp"
#include "masters/partners/partner_routes.hpp"
#include "masters/suppliers/dto.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::suppliers_api {

namespace {

// Body is CreateSupplierRequest or UpdateSupplierRequest.
template <class Body> partners::PartnerInput supplier_input(const Body& b) {
    // The fields with common names are copied by the shared code. The group has a
    // supplier-specific name in both bodies, so it is carried over here; left out, a sent group
    // would be lost without an error.
    auto in = partners::shared_partner_input(b);
    in.group_id = b.supplier_group_id;
    return in;
}

// The user is required before the body is read, and the returned user is not needed further. The
// shared partner code then does the work, with supplier_kind() telling it which sort of partner is
// meant.
http::Response create_supplier(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto b = http::json_body<CreateSupplierRequest>(req);
    return partners::create_partner(st, partners::supplier_kind(), supplier_input(b));
}
// Fields that the patch leaves out stay empty in the input, which is how the shared code can tell
// them from new values. The id comes from the path, never from the body.
http::Response update_supplier(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto b = http::json_body<UpdateSupplierRequest>(req);
    return partners::update_partner(st, id, partners::supplier_kind(), supplier_input(b));
}

// The shared partner code names its handlers; each route takes its own.
route_table::AppHandler supplier_partner_route(std::string_view name) {
    // Built once, on the first call, and then shared by all lookups; the language makes this
    // initialisation safe when threads meet here.
    static const route_table::HandlerRegistry handlers = [] {
        route_table::HandlerRegistry r;
        // Only create and update are passed in, since they read the supplier's own body types. The
        // handlers for lists, details, deletes, groups and the tax check come from the shared
        // registration.
        partners::register_partner_handlers(r, partners::supplier_kind(), "supplier", create_supplier, update_supplier);
        return r;
    }();
    // The name must be one that was registered above, because the result of the search is used
    // directly.
    return handlers.find(name)->second;
}

}  // namespace

// Each handler name stands twice, as the route's name and as the key into the registry, and both
// must be changed together. Reads are open_read; writes need the add, edit or remove right on
// master.suppliers, and the supplier groups go by that same feature.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "suppliers",
        {
            {"GET", "/api/supplier-groups", "list_supplier_groups", supplier_partner_route("list_supplier_groups"),
             route_table::need::open_read},
            {"POST", "/api/supplier-groups", "create_supplier_group", supplier_partner_route("create_supplier_group"),
             route_table::need::add("master.suppliers")},
            {"PUT", "/api/supplier-groups/:id", "update_supplier_group",
             supplier_partner_route("update_supplier_group"), route_table::need::edit("master.suppliers")},
            {"DELETE", "/api/supplier-groups/:id", "delete_supplier_group",
             supplier_partner_route("delete_supplier_group"), route_table::need::remove("master.suppliers")},
            {"GET", "/api/supplier-tax-check", "check_supplier_tax_code",
             supplier_partner_route("check_supplier_tax_code"), route_table::need::open_read},
            {"GET", "/api/suppliers", "list_suppliers", supplier_partner_route("list_suppliers"),
             route_table::need::open_read},
            {"POST", "/api/suppliers", "create_supplier", supplier_partner_route("create_supplier"),
             route_table::need::add("master.suppliers")},
            {"GET", "/api/suppliers/:id", "get_supplier", supplier_partner_route("get_supplier"),
             route_table::need::open_read},
            {"PUT", "/api/suppliers/:id", "update_supplier", supplier_partner_route("update_supplier"),
             route_table::need::edit("master.suppliers")},
            {"DELETE", "/api/suppliers/:id", "delete_supplier", supplier_partner_route("delete_supplier"),
             route_table::need::remove("master.suppliers")},
        });
}

}  // namespace mervane::handlers::suppliers_api
