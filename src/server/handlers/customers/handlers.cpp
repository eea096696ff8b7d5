// The routes under /api/customers, /api/customer-groups and
// /api/customer-tax-check: the customer's own bodies, read here, and the
// partner routes shared with suppliers.
#include "handlers/customers/routes.hpp"

#include "auth/current_user.hpp"
#include "handlers/customers/dto.hpp"
#include "http/json_io.hpp"
#include "partners/partner_routes.hpp"

namespace mervane::handlers::customers {

namespace {

using partners::customer_kind;

// Copies the customer body into the input shared with suppliers. Only the group changes its name,
// from customer_group_id to group_id. Values pass on as they stand, with no default filled in, so
// a new body field has no effect until it is copied here.
partners::PartnerInput customer_input(const UpdateCustomerRequest& b) {
    partners::PartnerInput in;
    in.code = b.code;
    in.name = b.name;
    in.address = b.address;
    in.phone = b.phone;
    in.email = b.email;
    in.tax_code = b.tax_code;
    in.group_id = b.customer_group_id;
    in.sales_employee_id = b.sales_employee_id;
    in.credit_limit = b.credit_limit;
    in.credit_days = b.credit_days;
    in.opening_balance = b.opening_balance;
    in.opening_balance_date = b.opening_balance_date;
    in.no_credit = b.no_credit;
    in.note = b.note;
    in.is_active = b.is_active;
    return in;
}

// The whole request goes to the shared route, which reads it for itself; customer_kind() is what
// makes the shared code work on customers.
http::Response list_customers(const app::AppState& st, http::Request& req) {
    return partners::list_partners(st, req, customer_kind());
}
http::Response get_customer(const app::AppState& st, http::Request& req) {
    return partners::get_partner(st, req, customer_kind());
}
// The user check comes before the body is parsed, so a request it refuses is never read as JSON.
// The create body is then recast as an update body, so that customer_input serves both routes.
http::Response create_customer(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto b = http::json_body<CreateCustomerRequest>(req);
    // The list is positional and must follow the field order of UpdateCustomerRequest; two
    // neighbours of the same type swapped here would still compile. The first std::nullopt is
    // opening_balance_date, set below, and the last is is_active, which this route leaves unset.
    UpdateCustomerRequest u{b.code,         b.name,          b.address,         b.phone,
                            b.email,        b.tax_code,      b.customer_group_id, b.sales_employee_id,
                            b.credit_limit, b.credit_days,   b.opening_balance, std::nullopt,
                            b.no_credit,    b.note,          std::nullopt};
    auto in = customer_input(u);
    // Set only when the body gives a date; otherwise the field stays as customer_input left it.
    if (b.opening_balance_date) in.opening_balance_date = b.opening_balance_date;
    return partners::create_partner(st, customer_kind(), std::move(in));
}
// The id comes from the path and the changes from the body, so an id cannot be changed through
// this route.
http::Response update_customer(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto b = http::json_body<UpdateCustomerRequest>(req);
    return partners::update_partner(st, id, customer_kind(), customer_input(b));
}
http::Response delete_customer(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    return partners::delete_partner(st, std::string(req.param("id")), customer_kind());
}
http::Response check_customer_tax_code(const app::AppState& st, http::Request& req) {
    return partners::check_partner_tax_code(st, req, customer_kind());
}
// The shared group list takes no request, so the user check has to be made here, before the call.
http::Response list_customer_groups(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    return partners::list_partner_groups(st, customer_kind());
}
http::Response create_customer_group(const app::AppState& st, http::Request& req) {
    return partners::create_partner_group(st, req, customer_kind());
}
http::Response update_customer_group(const app::AppState& st, http::Request& req) {
    return partners::update_partner_group(st, req, customer_kind());
}
http::Response delete_customer_group(const app::AppState& st, http::Request& req) {
    return partners::delete_partner_group(st, req, customer_kind());
}

}  // namespace

// The handlers above have internal linkage, so other files reach them only through the registry
// entries made here.
void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_customers", list_customers);
    r.emplace("create_customer", create_customer);
    r.emplace("get_customer", get_customer);
    r.emplace("update_customer", update_customer);
    r.emplace("delete_customer", delete_customer);
    r.emplace("check_customer_tax_code", check_customer_tax_code);
    r.emplace("list_customer_groups", list_customer_groups);
    r.emplace("create_customer_group", create_customer_group);
    r.emplace("update_customer_group", update_customer_group);
    r.emplace("delete_customer_group", delete_customer_group);
}

}  // namespace mervane::handlers::customers
