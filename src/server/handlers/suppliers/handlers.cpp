// The routes under /api/suppliers, /api/supplier-groups and
// /api/supplier-tax-check: the supplier's own bodies, read here, and the
// partner routes shared with customers.
#include "handlers/suppliers/routes.hpp"

#include "auth/current_user.hpp"
#include "handlers/suppliers/dto.hpp"
#include "http/json_io.hpp"
#include "partners/partner_routes.hpp"

namespace mervane::handlers::suppliers {

namespace {

using partners::supplier_kind;

partners::PartnerInput supplier_input(const UpdateSupplierRequest& b) {
    partners::PartnerInput in;
    in.code = b.code;
    in.name = b.name;
    in.address = b.address;
    in.phone = b.phone;
    in.email = b.email;
    in.tax_code = b.tax_code;
    in.group_id = b.supplier_group_id;
    in.credit_limit = b.credit_limit;
    in.credit_days = b.credit_days;
    in.opening_balance = b.opening_balance;
    in.opening_balance_date = b.opening_balance_date;
    in.note = b.note;
    in.is_active = b.is_active;
    return in;
}

http::Response list_suppliers(const app::AppState& st, http::Request& req) {
    return partners::list_partners(st, req, supplier_kind());
}
http::Response get_supplier(const app::AppState& st, http::Request& req) {
    return partners::get_partner(st, req, supplier_kind());
}
http::Response create_supplier(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto b = http::json_body<CreateSupplierRequest>(req);
    UpdateSupplierRequest u{b.code,         b.name,        b.address,         b.phone,        b.email,
                            b.tax_code,     b.supplier_group_id, b.credit_limit, b.credit_days, b.opening_balance,
                            std::nullopt,   b.note,        std::nullopt};
    auto in = supplier_input(u);
    if (b.opening_balance_date) in.opening_balance_date = b.opening_balance_date;
    return partners::create_partner(st, supplier_kind(), std::move(in));
}
http::Response update_supplier(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto b = http::json_body<UpdateSupplierRequest>(req);
    return partners::update_partner(st, id, supplier_kind(), supplier_input(b));
}
http::Response delete_supplier(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    return partners::delete_partner(st, std::string(req.param("id")), supplier_kind());
}
http::Response check_supplier_tax_code(const app::AppState& st, http::Request& req) {
    return partners::check_partner_tax_code(st, req, supplier_kind());
}
http::Response list_supplier_groups(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    return partners::list_partner_groups(st, supplier_kind());
}
http::Response create_supplier_group(const app::AppState& st, http::Request& req) {
    return partners::create_partner_group(st, req, supplier_kind());
}
http::Response update_supplier_group(const app::AppState& st, http::Request& req) {
    return partners::update_partner_group(st, req, supplier_kind());
}
http::Response delete_supplier_group(const app::AppState& st, http::Request& req) {
    return partners::delete_partner_group(st, req, supplier_kind());
}

}  // namespace

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_suppliers", list_suppliers);
    r.emplace("create_supplier", create_supplier);
    r.emplace("get_supplier", get_supplier);
    r.emplace("update_supplier", update_supplier);
    r.emplace("delete_supplier", delete_supplier);
    r.emplace("check_supplier_tax_code", check_supplier_tax_code);
    r.emplace("list_supplier_groups", list_supplier_groups);
    r.emplace("create_supplier_group", create_supplier_group);
    r.emplace("update_supplier_group", update_supplier_group);
    r.emplace("delete_supplier_group", delete_supplier_group);
}

}  // namespace mervane::handlers::suppliers
