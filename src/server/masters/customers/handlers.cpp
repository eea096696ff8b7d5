// The routes under /api/customers, /api/customer-groups and
// /api/customer-tax-check: the customer's own bodies, read here, and the
// partner routes shared with suppliers.
#include "masters/customers/routes.hpp"

#include "auth/current_user.hpp"
#include "masters/customers/dto.hpp"
#include "masters/customers/queries.hpp"
#include "masters/partners/partner_input.hpp"
#include "masters/partners/partner_routes.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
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

constexpr std::string_view kColleaguesCustomer = "Khách này do nhân viên khác phụ trách";

// A LIKE pattern that matches `text` itself: its wildcards and the escape
// character taken literally.
std::string literal_like(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
        out += ch;
    }
    return out;
}

// Whether an active customer outside a limited caller's scope bears this name
// (trimmed, case-blind, accents kept). Such a customer is hidden from the
// caller's lists: creating the name again would split one buyer's debt over
// two records, so the caller is told whose it is instead.
bool colleague_has_name(db::Pool& pool, const permissions::SalesScope& scope, std::string_view name) {
    if (!scope.limited()) return false;
    const std::string wanted = core::lower_case(core::trimmed(name));
    if (wanted.empty()) return false;
    // The pattern only narrows the rows; the comparison below decides.
    auto c = pool.acquire();
    for (auto r : queries::colleagues_customer_names(c, *scope.own_id(), literal_like(core::trimmed(name))))
        if (core::lower_case(core::trimmed(r.get<std::string>(0))) == wanted) return true;
    return false;
}

// A customer a limited caller creates is in the caller's charge: one in
// nobody's charge would vanish from the caller's own list at once.
http::Response create_customer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto b = http::json_body<CreateCustomerRequest>(req);
    permissions::require_sales_owner_create(*st.pool, user.id(), permissions::SalesRecord::customer,
                                            b.sales_employee_id);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    if (scope.limited()) {
        if (colleague_has_name(*st.pool, scope, b.name))
            throw core::AppError::conflict(std::string(kColleaguesCustomer));
        if (!b.sales_employee_id || core::is_blank(*b.sales_employee_id)) b.sales_employee_id = *scope.own_id();
    }
    return partners::create_partner(st, partners::customer_kind(), customer_input(b));
}

// Asked by the forms before they offer to create a typed name: whether it
// is a colleague's customer (for a caller who sees every customer, never).
http::Response check_customer_name(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<CustomerNameCheckQuery>(req);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    const bool theirs = colleague_has_name(*st.pool, scope, q.name.value_or(""));
    boost::json::object data{{"colleagues", theirs}};
    if (theirs) data["message"] = kColleaguesCustomer;
    return http::json_value_response(boost::json::object{{"data", std::move(data)}});
}
http::Response update_customer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto b = http::json_body<UpdateCustomerRequest>(req);
    auto in = customer_input(b);
    partners::require_partner_owner_write(st, user.id(), partners::customer_kind(), id, in);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return partners::update_partner(st, id, partners::customer_kind(), std::move(in), &scope);
}

// The shared partner code names its handlers; each route takes its own.
route_table::AppHandler customer_partner_route(std::string_view name) {
    static const route_table::HandlerRegistry handlers = [] {
        route_table::HandlerRegistry r;
        partners::register_partner_handlers(r, partners::customer_kind(), "customer", create_customer, update_customer);
        return r;
    }();
    return handlers.find(name)->second;
}

}  // namespace

std::vector<route_table::Route> routes() {
    return {
        route_table::scope::outside("groups, not customers",
                                    {"GET", "/api/customer-groups", "list_customer_groups",
                                     customer_partner_route("list_customer_groups"), route_table::need::open_read}),
        route_table::scope::outside("groups, not customers", {"POST", "/api/customer-groups", "create_customer_group",
                                                              customer_partner_route("create_customer_group"),
                                                              route_table::need::add("master.customers")}),
        route_table::scope::outside("groups, not customers",
                                    {"PUT", "/api/customer-groups/:id", "update_customer_group",
                                     customer_partner_route("update_customer_group"),
                                     route_table::need::edit("master.customers")}),
        route_table::scope::outside("groups, not customers",
                                    {"DELETE", "/api/customer-groups/:id", "delete_customer_group",
                                     customer_partner_route("delete_customer_group"),
                                     route_table::need::remove("master.customers")}),
        route_table::scope::filter({"GET", "/api/customers", "list_customers", customer_partner_route("list_customers"),
                                    route_table::need::open_read}),
        route_table::scope::links({"POST", "/api/customers", "create_customer",
                                   customer_partner_route("create_customer"),
                                   route_table::need::add("master.customers")}),
        route_table::scope::filter({"GET", "/api/customer-tax-check", "check_customer_tax_code",
                                    customer_partner_route("check_customer_tax_code"), route_table::need::open_read}),
        route_table::scope::filter({"GET", "/api/customer-name-check", "check_customer_name", check_customer_name,
                                    route_table::need::open_read}),
        route_table::scope::by_id({"GET", "/api/customers/:id", "get_customer", customer_partner_route("get_customer"),
                                   route_table::need::open_read}),
        route_table::scope::by_id_links({"PUT", "/api/customers/:id", "update_customer",
                                         customer_partner_route("update_customer"),
                                         route_table::need::edit("master.customers")}),
        route_table::scope::by_id({"DELETE", "/api/customers/:id", "delete_customer",
                                   customer_partner_route("delete_customer"),
                                   route_table::need::remove("master.customers")}),
    };
}

}  // namespace mervane::handlers::customers_api
