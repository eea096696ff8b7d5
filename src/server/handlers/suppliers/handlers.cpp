// The routes under /api/suppliers, /api/supplier-groups and
// /api/supplier-tax-check: the supplier's own bodies, read here, and the
// partner routes shared with customers.
#include "handlers/suppliers/routes.hpp"

#include "auth/current_user.hpp"
#include "handlers/suppliers/dto.hpp"
#include "http/json_io.hpp"
#include "partners/partner_input.hpp"
#include "partners/partner_routes.hpp"

namespace mervane::handlers::suppliers_api {

namespace {

// Body is CreateSupplierRequest or UpdateSupplierRequest.
template <class Body>
partners::PartnerInput supplier_input(const Body& b) {
    auto in = partners::shared_partner_input(b);
    in.group_id = b.supplier_group_id;
    return in;
}

http::Response create_supplier(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto b = http::json_body<CreateSupplierRequest>(req);
    return partners::create_partner(st, partners::supplier_kind(), supplier_input(b));
}
http::Response update_supplier(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto b = http::json_body<UpdateSupplierRequest>(req);
    return partners::update_partner(st, id, partners::supplier_kind(), supplier_input(b));
}

}  // namespace

void register_routes(app::HandlerRegistry& r) {
    partners::register_partner_handlers(r, partners::supplier_kind(), "supplier", create_supplier, update_supplier);
}

}  // namespace mervane::handlers::suppliers_api
