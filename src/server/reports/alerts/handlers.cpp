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
#include "reports/alerts/queries.hpp"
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
    for (const auto& r : queries::low_stock_products(*st.pool)) {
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
    for (const auto& r : queries::expiring_lots(*st.pool, now, now + days * 86'400)) {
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
    auto result = queries::inactive_customers(*st.pool, cut_off, scope.own_id());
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
