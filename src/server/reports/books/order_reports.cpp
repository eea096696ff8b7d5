// The per-order and per-line sales listings: profit per order (finance
// only) and the sales detail (sales staff too, limited to their own orders
// and without costs when their rights say so).
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

// A limit above the route's cap is cut to it; a negative one lists nothing
// (the database would refuse it).
std::int64_t order_report_limit(std::optional<std::int64_t> given, std::int64_t fallback, std::int64_t cap) {
    if (!given) return fallback;
    return std::clamp<std::int64_t>(*given, 0, cap);
}

boost::json::value nullable_text(const std::optional<std::string>& t) {
    return t ? boost::json::value(*t) : boost::json::value(nullptr);
}

const std::string& pnl_by_order_sql() {
    static const std::string sql =
        "SELECT so.id::TEXT AS id, so.order_no::TEXT AS order_no, so.order_date::BIGINT AS order_date, "
        "(so.revenue + COALESCE((SELECT SUM(COALESCE(sr2.revenue_cut, 0)) FROM sale_returns sr2 WHERE "
        "sr2.sale_order_id = so.id AND sr2.ky_tra), 0))::FLOAT8 AS revenue, COALESCE(c.name, '')::TEXT AS "
        "customer_name, COALESCE(u.full_name, '')::TEXT AS employee_name, (COALESCE(SUM(soi.cost_price * "
        "soi.quantity * " +
        std::string(kLineUnitFactorSql) +
        "), 0) - COALESCE((SELECT SUM(m.quantity * m.unit_cost) FROM inventory_movements m JOIN sale_returns sr3 ON "
        "sr3.id = m.ref_id WHERE m.ref_type = 'sale_return' AND sr3.sale_order_id = so.id AND NOT "
        "COALESCE(sr3.ky_tra, FALSE)), 0))::FLOAT8 AS total_cogs FROM sale_orders so LEFT JOIN customers c ON "
        "so.customer_id = c.id LEFT JOIN local_users u ON so.employee_id = u.id LEFT JOIN sale_order_items soi ON "
        "soi.sale_order_id = so.id" +
        std::string(kLineUnitJoinSql) +
        " WHERE so.order_date >= $1 AND so.order_date <= $2 GROUP BY so.id, so.order_no, "
        "so.order_date, so.revenue, c.name, u.full_name ORDER BY so.order_date DESC, so.order_no DESC LIMIT $3";
    return sql;
}

}  // namespace

http::Response pnl_by_order_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::DateRangeLimitQuery>(req);
    permissions::require_finance_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);
    const std::int64_t limit = order_report_limit(q.limit, 200, 1000);
    boost::json::array data;
    for (const auto& r : st.pool->acquire().query(
             db::NamedStatement::shaped("order_reports.pnl_by_order", pnl_by_order_sql()), from, to, limit)) {
        double revenue = core::row_f64(r, "revenue");
        double cogs = core::row_f64(r, "total_cogs");
        double profit = revenue - cogs;
        boost::json::object o;
        o["cogs"] = cogs;
        o["customer_name"] = core::row_string(r, "customer_name");
        o["employee_name"] = core::row_string(r, "employee_name");
        o["gross_profit"] = profit;
        o["margin_pct"] = revenue > 0 ? profit / revenue * 100 : 0.0;
        o["order_date"] = core::row_i64(r, "order_date");
        o["order_id"] = core::row_string(r, "id");
        o["order_no"] = core::row_string(r, "order_no");
        o["revenue"] = revenue;
        data.push_back(std::move(o));
    }
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["from"] = from;
    answer["to"] = to;
    return http::json_value_response(core::round_report_values(std::move(answer)));
}

http::Response sales_detail_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::SalesReportQuery>(req);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    const bool own_only = !finance && !permissions::can_view_all_sales(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);
    const std::int64_t limit = order_report_limit(q.limit, 500, 2000);

    std::string sql =
        "SELECT soi.cost_price::FLOAT8 AS cost_price, c.code::TEXT AS customer_code, c.name::TEXT AS customer_name, "
        "soi.discount_amount::FLOAT8 AS discount_amount, soi.discount_pct::FLOAT8 AS discount_pct, "
        "u.full_name::TEXT AS employee_name, ((soi.line_total - soi.vat_amount) - soi.cost_price * soi.quantity * " +
        std::string(kLineUnitFactorSql) +
        ")::FLOAT8 AS gross_profit, soi.line_total::FLOAT8 AS line_total, soi.lot_serial::TEXT AS lot_serial, "
        "so.note::TEXT AS note, so.order_date::BIGINT AS order_date, so.id::TEXT AS order_id, so.order_no::TEXT AS "
        "order_no, p.code::TEXT AS product_code, p.name::TEXT AS product_name, soi.quantity::FLOAT8 AS quantity, "
        "soi.unit::TEXT AS unit, soi.unit_price::FLOAT8 AS unit_price, soi.vat_amount::FLOAT8 AS vat_amount, "
        "soi.vat_pct::FLOAT8 AS vat_pct, w.name::TEXT AS warehouse_name FROM sale_order_items soi JOIN sale_orders "
        "so ON soi.sale_order_id = so.id JOIN customers c ON so.customer_id = c.id JOIN warehouses w ON "
        "so.warehouse_id = w.id JOIN products p ON soi.product_id = p.id LEFT JOIN local_users u ON so.employee_id = "
        "u.id" +
        std::string(kLineUnitJoinSql) + " WHERE so.order_date >= $1 AND so.order_date <= $2";
    db::ParamList params(from, to, limit);
    int next = 4;
    auto condition = [&](std::string_view column, const std::string& value) {
        sql += " AND " + std::string(column) + " = $" + std::to_string(next++);
        params.add(value);
    };
    if (own_only) condition("so.employee_id", user.id());
    if (q.customer_id) condition("so.customer_id", *q.customer_id);
    if (q.employee_id) condition("so.employee_id", *q.employee_id);
    if (q.product_id) condition("soi.product_id", *q.product_id);
    sql += " ORDER BY so.order_date DESC, so.order_no DESC, soi.sort_order LIMIT $3";

    boost::json::array data;
    for (const auto& r :
         st.pool->acquire().run(db::NamedStatement::shaped("order_reports.sales_detail", sql), params)) {
        boost::json::object o;
        o["cost_price"] = core::row_f64(r, "cost_price");
        o["customer_code"] = core::row_string(r, "customer_code");
        o["customer_name"] = core::row_string(r, "customer_name");
        o["discount_amount"] = core::row_f64(r, "discount_amount");
        o["discount_pct"] = core::row_f64(r, "discount_pct");
        o["employee_name"] = nullable_text(core::row_opt_string(r, "employee_name"));
        o["gross_profit"] = core::row_f64(r, "gross_profit");
        o["line_total"] = core::row_f64(r, "line_total");
        o["lot_serial"] = nullable_text(core::row_opt_string(r, "lot_serial"));
        o["note"] = nullable_text(core::row_opt_string(r, "note"));
        o["order_date"] = core::row_i64(r, "order_date");
        o["order_id"] = core::row_string(r, "order_id");
        o["order_no"] = core::row_string(r, "order_no");
        o["product_code"] = core::row_string(r, "product_code");
        o["product_name"] = core::row_string(r, "product_name");
        o["quantity"] = core::row_f64(r, "quantity");
        o["unit"] = core::row_string(r, "unit");
        o["unit_price"] = core::row_f64(r, "unit_price");
        o["vat_amount"] = core::row_f64(r, "vat_amount");
        o["vat_pct"] = core::row_f64(r, "vat_pct");
        o["warehouse_name"] = core::row_string(r, "warehouse_name");
        data.push_back(std::move(o));
    }
    if (!finance) {
        static constexpr std::array<std::string_view, 2> cost_keys = {"cost_price", "gross_profit"};
        permissions::strip_cost_fields(std::span<boost::json::value>(data.data(), data.size()), cost_keys);
    }
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["from"] = from;
    answer["to"] = to;
    return http::json_value_response(core::round_report_values(std::move(answer)));
}

}  // namespace mervane::handlers::reports_api
