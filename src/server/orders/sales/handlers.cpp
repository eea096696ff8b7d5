// Sale orders: the list, one order, the customer panel of the sale form, and
// the creation route around create_sale_order_tx.
#include "orders/sales/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "engines/debt/debt_reads.hpp"
#include "orders/sales/create_sale_order.hpp"
#include "orders/sales/queries.hpp"
#include "orders/sales/sale_body.hpp"
#include "orders/sales/sale_reads.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

// GET /api/sales
http::Response list_sales(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<SaleListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 1000);

    // Without either right a clerk sees only the orders they sold.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    return http::page_response(queries::list_sales(c, q, scope, paging));
}

// GET /api/sales/:id
http::Response get_sale(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    permissions::require_in_sales_scope(*st.pool, user.id(), permissions::SalesRecord::sale_order, id, kSaleOrderGone);
    std::int64_t wh_count = 1;
    std::optional<SaleOrderRow> order;
    double returned_total = 0, returned_revenue = 0;
    std::optional<double> current_debt;
    // The customer's whole debt only for those the debt report shows it to.
    const bool all_customers = permissions::can_view_all_sales(*st.pool, user.id());
    {
        // One snapshot: the printed order adds its returns and the customer's
        // debt to its own figures, so all of them must be of the same moment.
        auto tx = st.pool->begin();
        queries::read_only_snapshot(tx);
        order = find_sale_order(tx, id, &wh_count);
        if (!order) throw AppError::not_found(std::string(kSaleOrderGone));
        order->items = load_sale_order_items(tx, id);
        order->fees = load_sale_order_fees(tx, id);
        // What the returns took off the stored total and revenue (both are
        // lowered when a return is saved against the order).
        const auto back = queries::returned_figures(tx, id);
        returned_total = back.total;
        returned_revenue = back.revenue;
        const bool own_customer = all_customers || queries::customer_in_charge_of(tx, order->customer_id, user.id());
        if (own_customer) current_debt = debt::current_customer_debt(tx, order->customer_id);
        tx.commit();
    }
    auto v = sale_order_to_json(*order, wh_count);
    if (auto* o = v.if_object()) {
        (*o)["returned_total"] = returned_total;
        (*o)["returned_revenue"] = returned_revenue;
        if (current_debt) (*o)["current_debt"] = *current_debt;
    }
    if (!permissions::can_view_finance(*st.pool, user.id())) strip_sale_cost_fields(v);
    boost::json::object answer;
    answer["data"] = std::move(v);
    return http::json_value_response(answer);
}

// POST /api/sales
http::Response create_sale(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const boost::json::value body = http::json_value_body(req);
    const SaleConfirmFlags flags = read_sale_confirm_flags(body);
    auto request = decode_sale_body<CreateSaleOrderRequest>(body);
    permissions::require_sales_owner_create(*st.pool, user.id(), permissions::SalesRecord::sale_order,
                                            request.employee_id);
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(*st.pool);
    const auto created = create_sale_order_tx(st, shop, user.id(), std::move(request), flags, std::nullopt, true);
    return http::json_value_response(created.answer);
}

// GET /api/sales/customer-info/:id
http::Response get_sale_customer_info(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    if (!permissions::has_feature(*st.pool, user.id(), "ops.sales"))
        throw AppError::forbidden("Bạn không có quyền Bán hàng");
    auto c = st.pool->acquire();
    auto customer = queries::customer_panel(c, id);
    if (!customer) throw AppError::not_found("Không tìm thấy khách hàng");
    if (!permissions::SalesScope::of(*st.pool, user.id()).may_sell_to(customer->sales_employee_id))
        throw AppError::forbidden("Khách này do nhân viên khác phụ trách");
    SaleCustomerInfo info;
    info.id = id;
    info.code = customer->code;
    info.name = customer->name;
    info.credit_days = customer->credit_days;
    info.effective_credit_days = info.credit_days > 0 ? info.credit_days : 30;
    const auto overdue = debt::customer_overdue_summary(c, id, auth::unix_now());
    info.overdue_amount = overdue.overdue_amount;
    info.overdue_orders = overdue.overdue_orders;
    info.overdue_days = overdue.overdue_days;
    return http::json_response(SaleCustomerInfoAnswer{info});
}

}  // namespace mervane::handlers::sales_api
