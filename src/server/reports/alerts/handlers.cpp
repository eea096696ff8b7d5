// Warnings about stock and customers that need attention: products below
// their minimum stock, lots close to or past expiry, customers who stopped
// buying. Read-only; one statement each.
#include "reports/alerts/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/alerts/alert_days.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::alerts_api {

using core::row_f64;
using core::row_i64;
using core::row_opt_string;
using core::row_string;

std::int64_t alert_days(std::optional<std::int64_t> days) noexcept {
    if (!days) return 30;
    if (*days < 1) return 1;
    if (*days > 1'000'000) return 1'000'000;
    return *days;
}

namespace {

boost::json::value alert_opt_text(const db::Row& r, std::string_view column) {
    if (auto t = row_opt_string(r, column)) return boost::json::value(*t);
    return nullptr;
}

http::Response alert_answer(boost::json::object o) {
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace

// GET /api/alerts/low-stock
http::Response low_stock_alerts(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    boost::json::array rows;
    for (const auto& r : st.pool->acquire().query(
             "SELECT p.id, p.code, p.name, p.unit, p.min_stock::float8 AS min_stock,"
             " COALESCE(SUM(i.quantity), 0)::float8 AS current_stock"
             " FROM products p LEFT JOIN inventory i ON i.product_id = p.id"
             " WHERE p.is_active AND p.min_stock > 0 GROUP BY p.id, p.code, p.name, p.unit, p.min_stock"
             " HAVING COALESCE(SUM(i.quantity), 0) < p.min_stock"
             " ORDER BY p.min_stock - COALESCE(SUM(i.quantity), 0) DESC")) {
        const double min_stock = row_f64(r, "min_stock"), current = row_f64(r, "current_stock");
        boost::json::object o;
        o["product_id"] = row_string(r, "id");
        o["product_code"] = row_string(r, "code");
        o["product_name"] = row_string(r, "name");
        o["unit"] = row_string(r, "unit");
        o["min_stock"] = min_stock;
        o["current_stock"] = current;
        o["shortage"] = min_stock - current;
        rows.push_back(std::move(o));
    }
    boost::json::object o;
    o["data"] = std::move(rows);
    return alert_answer(std::move(o));
}

// GET /api/alerts/expiring-lots?days=. Lots already past expiry stay listed
// while they hold stock.
http::Response expiring_lot_alerts(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<reports::DaysQuery>(req);
    const std::int64_t now = core::unix_now_seconds();
    const std::int64_t days = alert_days(q.days);
    boost::json::array rows;
    for (const auto& r : st.pool->acquire().query(
             "SELECT i.product_id, p.code AS product_code, p.name AS product_name, p.unit AS unit, i.warehouse_id,"
             " w.name AS warehouse_name, i.lot_serial, i.quantity::float8 AS quantity, i.expires_at::int8 AS "
             "expires_at,"
             " ((i.expires_at - $1::int8) / 86400)::int8 AS days_left"
             " FROM inventory i JOIN products p ON p.id = i.product_id JOIN warehouses w ON w.id = i.warehouse_id"
             " WHERE i.expires_at IS NOT NULL AND i.quantity > 0 AND i.expires_at <= $2::int8"
             " ORDER BY i.expires_at ASC",
             now, now + days * 86'400)) {
        boost::json::object o;
        o["product_id"] = row_string(r, "product_id");
        o["product_code"] = row_string(r, "product_code");
        o["product_name"] = row_string(r, "product_name");
        o["unit"] = row_string(r, "unit");
        o["warehouse_id"] = row_string(r, "warehouse_id");
        o["warehouse_name"] = row_string(r, "warehouse_name");
        o["lot_serial"] = alert_opt_text(r, "lot_serial");
        o["quantity"] = row_f64(r, "quantity");
        o["expires_at"] = row_i64(r, "expires_at");
        o["days_left"] = row_i64(r, "days_left");
        rows.push_back(std::move(o));
    }
    boost::json::object o;
    o["data"] = std::move(rows);
    o["now"] = now;
    o["days_threshold"] = days;
    return alert_answer(std::move(o));
}

// GET /api/alerts/inactive-customers?days=. Counts and revenue are lifetime
// figures; only the latest order decides who is inactive.
http::Response inactive_customer_alerts(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DaysQuery>(req);
    const std::int64_t days = alert_days(q.days);
    const std::int64_t cut_off = core::unix_now_seconds() - days * 86'400;
    // A salesperson limited to their own customers is told only of those,
    // as the customer list shows them.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto result = st.pool->acquire().query(
        "SELECT c.id, c.code, c.name, c.phone, c.email, COALESCE(MAX(so.order_date), 0)::int8 AS last_order_date,"
        " COUNT(so.id)::int8 AS total_orders, COALESCE(SUM(so.total), 0)::float8 AS total_revenue"
        " FROM customers c LEFT JOIN sale_orders so ON so.customer_id = c.id WHERE c.is_active"
        " AND ($2::text IS NULL OR c.sales_employee_id = $2::text)"
        " GROUP BY c.id, c.code, c.name, c.phone, c.email"
        " HAVING COUNT(so.id) > 0 AND COALESCE(MAX(so.order_date), 0) < $1::int8"
        " ORDER BY last_order_date ASC LIMIT 200",
        cut_off, scope.own_id());
    const std::int64_t now = core::unix_now_seconds();
    boost::json::array rows;
    for (const auto& r : result) {
        const std::int64_t last = row_i64(r, "last_order_date");
        boost::json::object o;
        o["customer_id"] = row_string(r, "id");
        o["customer_code"] = row_string(r, "code");
        o["customer_name"] = row_string(r, "name");
        o["phone"] = alert_opt_text(r, "phone");
        o["email"] = alert_opt_text(r, "email");
        o["last_order_date"] = last;
        // A date far in the past cannot make the difference overflow: both
        // lie within the stored range, and the result is checked.
        std::int64_t gap = 0;
        o["inactive_days"] = last > 0 && !__builtin_sub_overflow(now, last, &gap) ? gap / 86'400 : 0;
        o["total_orders"] = row_i64(r, "total_orders");
        o["total_revenue"] = row_f64(r, "total_revenue");
        rows.push_back(std::move(o));
    }
    boost::json::object o;
    o["data"] = std::move(rows);
    o["threshold_days"] = days;
    return alert_answer(std::move(o));
}

}  // namespace mervane::handlers::alerts_api
