// Sale orders: the list, one order, the customer panel of the sale form, and
// the creation route around create_sale_order_tx.
#include "orders/sales/handlers.hpp"

#include <algorithm>
#include <iterator>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "money/debt/debt_reads.hpp"
#include "orders/sales/create_sale_order.hpp"
#include "orders/sales/sale_body.hpp"
#include "orders/sales/sale_reads.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

namespace {

constexpr std::pair<std::string_view, std::string_view> kSaleSortColumns[] = {
    {"order_no", "so.order_no"},
    {"customer_name", "c.name"},
    {"customer_code", "c.code"},
    {"order_date", "so.order_date"},
    {"total", "so.total"},
    {"remaining", "so.remaining"},
    {"status", "so.status"},
    {"employee_name", "u.full_name"},
    {"warehouse_name", "w.name"},
    {"paid", "so.paid"},
    {"subtotal", "so.subtotal"},
    {"discount_total", "so.discount_total"},
    {"revenue", "so.revenue"},
    {"vat_total", "so.vat_total"},
    {"deposit_applied", "so.deposit_applied"},
    {"note", "so.note"},
    {"warehouse_confirmed_at", "so.warehouse_confirmed_at"},
    {"warehouse_confirmed_by_name", "wu.full_name"},
    {"other_fees", "other_fees"},
};

// The number or note, the customer's name or code, or the code of a product
// on its lines.
const core::SearchPlace kSaleSearch[] = {
    {{"so.order_no", "so.note"}},
    {{"cs.name", "cs.code"}, "SELECT cs.id FROM customers cs WHERE {}", "so.customer_id = ANY({})"},
    {{"ps.code"},
     "SELECT li.sale_order_id FROM sale_order_items li JOIN products ps ON ps.id = li.product_id WHERE {}",
     "so.id = ANY({})",
     true},
};

}  // namespace

// GET /api/sales
http::Response list_sales(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<SaleListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 1000);

    // Every value is a parameter; only our own column texts join the SQL.
    db::DocListQuery list(" FROM sale_orders so JOIN customers c ON so.customer_id = c.id");
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, kSaleSearch));
    // Without either right a clerk sees only the orders they sold.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    if (scope.limited()) list.where("so.employee_id = ${}", *scope.own_id());
    if (q.customer_id) list.where("so.customer_id = ${}", *q.customer_id);
    if (q.employee_id) list.where("so.employee_id = ${}", *q.employee_id);
    if (q.warehouse_id)
        list.where("(so.warehouse_id = ${0} OR EXISTS (SELECT 1 FROM sale_order_items wi WHERE wi.sale_order_id = so.id"
                   " AND wi.warehouse_id = ${0}))",
                   *q.warehouse_id);
    if (q.status) list.where("so.status = ${}", *q.status);
    if (q.from_date) list.where("so.order_date >= ${}", *q.from_date);
    if (q.to_date) list.where("so.order_date <= ${}", *q.to_date);

    auto c = st.pool->acquire();
    const auto total = list.count(c);
    const std::string order =
        core::build_order_by(q.sort_by, q.sort_dir, kSaleSortColumns, "ORDER BY so.order_date DESC, so.order_no DESC");
    // A deep page of the shop's own order (or of a sort by the order's or
    // the customer's columns) is found by the order ids first.
    const auto sorted_by = std::find_if(std::begin(kSaleSortColumns), std::end(kSaleSortColumns),
                                        [&](const auto& s) { return q.sort_by && s.first == *q.sort_by; });
    const bool keyed = sorted_by == std::end(kSaleSortColumns) || sorted_by->second.starts_with("so.") ||
                       sorted_by->second.starts_with("c.");
    auto rows = keyed ? list.keyed_page(c, kSaleOrderSelectSql, "so.id", order + ", so.id", paging.limit, paging.offset)
                      : list.page(c, kSaleOrderSelectSql, order, paging.limit, paging.offset);
    std::vector<boost::json::value> data;
    for (const auto& r : rows)
        data.push_back(sale_order_to_json(sale_order_from_row(r), r.get<std::int64_t>("wh_count")));
    return http::page_response(core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total});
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
        tx.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
        order = find_sale_order(tx, id, &wh_count);
        if (!order) throw AppError::not_found(std::string(kSaleOrderGone));
        order->items = load_sale_order_items(tx, id);
        order->fees = load_sale_order_fees(tx, id);
        // What the returns took off the stored total and revenue (both are
        // lowered when a return is saved against the order).
        auto back = tx.query_one("SELECT COALESCE(SUM(total), 0)::float8, COALESCE(SUM(revenue_cut), 0)::float8"
                                 " FROM sale_returns WHERE sale_order_id = $1",
                                 id);
        returned_total = back.get<double>(0);
        returned_revenue = back.get<double>(1);
        const bool own_customer =
            all_customers || tx.query_one("SELECT COUNT(*) FROM customers WHERE id = $1 AND sales_employee_id = $2",
                                          order->customer_id, user.id())
                                     .get<std::int64_t>(0) > 0;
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
    auto row = c.query_opt("SELECT COALESCE(code, ''), name, COALESCE(credit_days, 0)::int8, sales_employee_id"
                           " FROM customers WHERE id = $1",
                           id);
    if (!row) throw AppError::not_found("Không tìm thấy khách hàng");
    if (!permissions::SalesScope::of(*st.pool, user.id()).may_sell_to(row->get<std::optional<std::string>>(3)))
        throw AppError::forbidden("Khách này do nhân viên khác phụ trách");
    SaleCustomerInfo info;
    info.id = id;
    info.code = row->get<std::string>(0);
    info.name = row->get<std::string>(1);
    info.credit_days = row->get<std::int64_t>(2);
    info.effective_credit_days = info.credit_days > 0 ? info.credit_days : 30;
    const auto overdue = debt::customer_overdue_summary(c, id, auth::unix_now());
    info.overdue_amount = overdue.overdue_amount;
    info.overdue_orders = overdue.overdue_orders;
    info.overdue_days = overdue.overdue_days;
    return http::json_response(SaleCustomerInfoAnswer{info});
}

}  // namespace mervane::handlers::sales_api
