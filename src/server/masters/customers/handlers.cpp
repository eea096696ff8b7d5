// The routes under /api/customers, /api/customer-groups and
// /api/customer-tax-check: the customer's own bodies, read here, and the
// partner routes shared with suppliers.
#include "masters/customers/routes.hpp"

#include "auth/current_user.hpp"
#include "masters/customers/dto.hpp"
#include "masters/partners/partner_input.hpp"
#include "masters/partners/partner_routes.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::customers_api {

namespace {

// Body is CreateCustomerRequest or UpdateCustomerRequest.
template <class Body> partners::PartnerInput customer_input(const Body& b) {
    auto in = partners::shared_partner_input(b);
    in.group_id = b.customer_group_id;
    in.sales_employee_id = b.sales_employee_id;
    in.no_credit = b.no_credit;
    return in;
}

http::Response create_customer(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto b = http::json_body<CreateCustomerRequest>(req);
    permissions::require_sales_owner_create(*st.pool, user.id(), permissions::SalesRecord::customer,
                                            b.sales_employee_id);
    return partners::create_partner(st, partners::customer_kind(), customer_input(b));
}
http::Response update_customer(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto b = http::json_body<UpdateCustomerRequest>(req);
    auto in = customer_input(b);
    partners::require_partner_owner_write(st, user.id(), partners::customer_kind(), id, in);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return partners::update_partner(st, id, partners::customer_kind(), std::move(in), &scope);
}

// The shared partner code names its handlers; each route takes its own.
app::AppHandler customer_partner_route(std::string_view name) {
    static const app::HandlerRegistry handlers = [] {
        app::HandlerRegistry r;
        partners::register_partner_handlers(r, partners::customer_kind(), "customer", create_customer, update_customer);
        return r;
    }();
    return handlers.find(name)->second;
}

}  // namespace

std::vector<app::Route> routes() {
    return {
        app::scope::outside("groups, not customers",
                            {"GET", "/api/customer-groups", "list_customer_groups",
                             customer_partner_route("list_customer_groups"), app::need::open_read}),
        app::scope::outside("groups, not customers",
                            {"POST", "/api/customer-groups", "create_customer_group",
                             customer_partner_route("create_customer_group"), app::need::add("master.customers")}),
        app::scope::outside("groups, not customers",
                            {"PUT", "/api/customer-groups/:id", "update_customer_group",
                             customer_partner_route("update_customer_group"), app::need::edit("master.customers")}),
        app::scope::outside("groups, not customers",
                            {"DELETE", "/api/customer-groups/:id", "delete_customer_group",
                             customer_partner_route("delete_customer_group"), app::need::remove("master.customers")}),
        app::scope::filter({"GET", "/api/customers", "list_customers", customer_partner_route("list_customers"),
                            app::need::open_read}),
        app::scope::links({"POST", "/api/customers", "create_customer", customer_partner_route("create_customer"),
                           app::need::add("master.customers")}),
        app::scope::filter({"GET", "/api/customer-tax-check", "check_customer_tax_code",
                            customer_partner_route("check_customer_tax_code"), app::need::open_read}),
        app::scope::by_id({"GET", "/api/customers/:id", "get_customer", customer_partner_route("get_customer"),
                           app::need::open_read}),
        app::scope::by_id_links({"PUT", "/api/customers/:id", "update_customer",
                                 customer_partner_route("update_customer"), app::need::edit("master.customers")}),
        app::scope::by_id({"DELETE", "/api/customers/:id", "delete_customer", customer_partner_route("delete_customer"),
                           app::need::remove("master.customers")}),
    };
}

}  // namespace mervane::handlers::customers_api
