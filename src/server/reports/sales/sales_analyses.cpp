// Sales of a range of order dates by employee and by product group. A return
// booked in its own period (ky_tra) counts there: its cut is added back to
// the order's figures and taken off in the return's period.
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <span>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/sales/handlers.hpp"
#include "reports/sales/sales_sql.hpp"

namespace mervane::handlers::sales_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_string;

namespace {

constexpr std::int64_t kAnalysesOpenEnd = 9'223'372'036'854'775'807;

http::Response analyses_answer(boost::json::array rows, std::int64_t from, std::int64_t to,
                               std::optional<double> total_revenue = std::nullopt) {
    boost::json::object o;
    o["data"] = std::move(rows);
    o["from"] = from;
    o["to"] = to;
    if (total_revenue) o["total_revenue"] = *total_revenue;
    return http::json_value_response(core::round_report_values(std::move(o)));
}

void analyses_strip(boost::json::array& rows, std::span<const std::string_view> keys) {
    permissions::strip_cost_fields(std::span<boost::json::value>(rows.data(), rows.size()), keys);
}

}  // namespace

// GET /api/reports/sales-ranking
http::Response sales_ranking_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeQuery>(req);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kAnalysesOpenEnd);
    const std::string sql =
        "WITH o AS (SELECT employee_id, COUNT(*)::int8 AS n, SUM(revenue) AS rev, SUM(paid) AS paid"
        "  FROM sale_orders WHERE order_date BETWEEN $1 AND $2 AND employee_id IS NOT NULL GROUP BY employee_id),"
        " adj AS (SELECT so.employee_id, " +
        ky_tra_adjustment_sql() +
        " AS adj FROM sale_returns sr JOIN sale_orders so ON so.id = sr.sale_order_id"
        "  WHERE COALESCE(sr.ky_tra, FALSE) GROUP BY so.employee_id),"
        " lc AS (SELECT so.employee_id, SUM(" +
        line_cost_sql("i") +
        ") AS cost FROM sale_order_items i"
        "  JOIN sale_orders so ON so.id = i.sale_order_id WHERE i.doc_date BETWEEN $1 AND $2 GROUP BY "
        "so.employee_id),"
        " rc AS (SELECT so.employee_id, SUM(m.quantity * m.unit_cost) AS cost FROM inventory_movements m"
        "  JOIN sale_returns sr ON sr.id = m.ref_id JOIN sale_orders so ON so.id = sr.sale_order_id"
        "  WHERE m.ref_type = 'sale_return' AND " +
        return_in_range_sql() +
        " GROUP BY so.employee_id)"
        " SELECT u.id AS employee_id, u.full_name AS employee_name, o.n AS order_count,"
        " (o.rev + COALESCE(adj.adj, 0))::float8 AS total_revenue,"
        " (COALESCE(lc.cost, 0) - COALESCE(rc.cost, 0))::float8 AS total_cogs, o.paid::float8 AS total_paid"
        " FROM local_users u JOIN o ON o.employee_id = u.id LEFT JOIN adj ON adj.employee_id = u.id"
        " LEFT JOIN lc ON lc.employee_id = u.id LEFT JOIN rc ON rc.employee_id = u.id"
        " WHERE u.is_active ORDER BY total_revenue DESC";
    auto result = st.pool->acquire().query(db::NamedStatement::shaped("sales_analyses.ranking", sql), from, to);
    const bool all = permissions::can_view_all_sales(*st.pool, user.id());
    boost::json::array rows;
    std::int64_t rank = 0;
    for (const auto& r : result) {
        ++rank;
        const std::string id = row_string(r, "employee_id");
        // The caller's own row keeps its rank among all employees.
        if (!all && id != user.id()) continue;
        const double revenue = row_f64(r, "total_revenue"), cogs = row_f64(r, "total_cogs");
        boost::json::object o;
        o["rank"] = rank;
        o["employee_id"] = id;
        o["employee_name"] = row_string(r, "employee_name");
        o["order_count"] = row_i64(r, "order_count");
        o["total_revenue"] = revenue;
        o["total_cogs"] = cogs;
        o["gross_profit"] = revenue - cogs;
        o["gross_margin"] = revenue > 0 ? (revenue - cogs) / revenue * 100 : 0.0;
        o["total_paid"] = row_f64(r, "total_paid");
        rows.push_back(std::move(o));
    }
    static constexpr std::string_view cost_keys[] = {"total_cogs", "gross_profit", "gross_margin"};
    if (!finance) analyses_strip(rows, cost_keys);
    return analyses_answer(std::move(rows), from, to);
}

// GET /api/reports/revenue-by-employee
http::Response revenue_by_employee_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeQuery>(req);
    const bool all = permissions::can_view_all_sales(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kAnalysesOpenEnd);
    db::ParamList params(from, to);
    std::string scope;
    if (!all) {
        params.add(user.id());
        scope = " AND u.id = $3";
    }
    const std::string sql =
        "SELECT u.id AS employee_id, u.full_name AS employee_name, COUNT(DISTINCT so.id)::int8 AS order_count,"
        " (COALESCE(SUM(so.revenue), 0) + COALESCE((SELECT " +
        ky_tra_adjustment_sql() +
        " FROM sale_returns sr JOIN sale_orders so ON so.id = sr.sale_order_id"
        "   WHERE COALESCE(sr.ky_tra, FALSE) AND so.employee_id = u.id), 0))::float8 AS total_revenue,"
        " COALESCE(SUM(so.vat_total), 0)::float8 AS total_vat, COALESCE(SUM(so.paid), 0)::float8 AS total_paid,"
        " COALESCE(SUM(so.remaining), 0)::float8 AS total_remaining"
        " FROM local_users u LEFT JOIN sale_orders so ON so.employee_id = u.id AND so.order_date BETWEEN $1 AND $2"
        " WHERE u.is_active" +
        scope + " GROUP BY u.id, u.full_name ORDER BY total_revenue DESC";
    boost::json::array rows;
    for (const auto& r :
         st.pool->acquire().run(db::NamedStatement::shaped("sales_analyses.revenue_by_employee", sql), params)) {
        boost::json::object o;
        o["employee_id"] = row_string(r, "employee_id");
        o["employee_name"] = row_string(r, "employee_name");
        o["order_count"] = row_i64(r, "order_count");
        o["total_revenue"] = row_f64(r, "total_revenue");
        o["total_vat"] = row_f64(r, "total_vat");
        o["total_paid"] = row_f64(r, "total_paid");
        o["total_remaining"] = row_f64(r, "total_remaining");
        rows.push_back(std::move(o));
    }
    return analyses_answer(std::move(rows), from, to);
}

// GET /api/reports/revenue-by-product-group
http::Response revenue_by_product_group_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeQuery>(req);
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kAnalysesOpenEnd);
    // A salesperson's groups, shares and total count their own orders only.
    const auto sales_scope = permissions::SalesScope::of(*st.pool, user.id());
    db::ParamList params(from, to);
    std::string own;
    if (sales_scope.limited()) {
        params.add(*sales_scope.own_id());
        own = " AND " +
              fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::sale_order)), 3);
    }
    const std::string sql =
        "WITH sold AS (SELECT COALESCE(p.product_group_id, '') AS g, COUNT(DISTINCT so.id)::int8 AS n,"
        "  SUM(i.quantity) AS qty, SUM(i.line_total - i.vat_amount) AS rev, SUM(" +
        line_cost_sql("i") +
        ") AS cost"
        "  FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id"
        "  LEFT JOIN products p ON p.id = i.product_id WHERE i.doc_date BETWEEN $1 AND $2" +
        own +
        " GROUP BY 1),"
        " ret AS (SELECT COALESCE(p.product_group_id, '') AS g, SUM(sri.quantity * sri.unit_price * (1 - COALESCE("
        "  (SELECT MAX(oi.discount_pct) FROM sale_order_items oi WHERE oi.sale_order_id = so.id"
        "   AND oi.product_id = sri.product_id), 0) / 100.0)) AS rev"
        "  FROM sale_return_items sri JOIN sale_returns sr ON sr.id = sri.sale_return_id"
        "  JOIN sale_orders so ON so.id = sr.sale_order_id LEFT JOIN products p ON p.id = sri.product_id"
        "  WHERE " +
        return_in_range_sql() + own +
        " GROUP BY 1),"
        " rcost AS (SELECT COALESCE(p.product_group_id, '') AS g, SUM(m.quantity * m.unit_cost) AS cost"
        "  FROM inventory_movements m JOIN sale_returns sr ON sr.id = m.ref_id"
        "  JOIN sale_orders so ON so.id = sr.sale_order_id LEFT JOIN products p ON p.id = m.product_id"
        "  WHERE m.ref_type = 'sale_return' AND " +
        return_in_range_sql() + own +
        " GROUP BY 1),"
        " keys AS (SELECT g FROM sold UNION SELECT g FROM ret UNION SELECT g FROM rcost)"
        " SELECT COALESCE(pg.id, '_none') AS group_id, COALESCE(pg.name, 'Không phân nhóm') AS group_name,"
        " COALESCE(sold.n, 0)::int8 AS order_count, COALESCE(sold.qty, 0)::float8 AS total_qty,"
        " (COALESCE(sold.rev, 0) - COALESCE(ret.rev, 0))::float8 AS total_revenue,"
        " (COALESCE(sold.cost, 0) - COALESCE(rcost.cost, 0))::float8 AS total_cogs"
        " FROM keys LEFT JOIN sold ON sold.g = keys.g LEFT JOIN ret ON ret.g = keys.g"
        " LEFT JOIN rcost ON rcost.g = keys.g LEFT JOIN product_groups pg ON pg.id = keys.g"
        " ORDER BY total_revenue DESC";
    auto result =
        st.pool->acquire().run(db::NamedStatement::shaped("sales_analyses.revenue_by_product_group", sql), params);
    double total = 0;
    for (const auto& r : result) total += row_f64(r, "total_revenue");
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    boost::json::array rows;
    for (const auto& r : result) {
        const double revenue = row_f64(r, "total_revenue"), cogs = row_f64(r, "total_cogs");
        boost::json::object o;
        o["group_id"] = row_string(r, "group_id");
        o["group_name"] = row_string(r, "group_name");
        o["order_count"] = row_i64(r, "order_count");
        o["total_qty"] = row_f64(r, "total_qty");
        o["total_revenue"] = revenue;
        o["total_cogs"] = cogs;
        o["gross_profit"] = revenue - cogs;
        o["revenue_pct"] = total > 0 ? revenue / total * 100 : 0.0;
        rows.push_back(std::move(o));
    }
    static constexpr std::string_view cost_keys[] = {"total_cogs", "gross_profit"};
    if (!finance) analyses_strip(rows, cost_keys);
    return analyses_answer(std::move(rows), from, to, total);
}

}  // namespace mervane::handlers::sales_reports_api
