// Sales of a range of order dates by employee and by product group. A return
// booked in its own period (ky_tra) counts there: its cut is added back to
// the order's figures and taken off in the return's period.
#include <boost/json/value.hpp>

#include <span>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/sales/handlers.hpp"
#include "reports/sales/queries.hpp"

namespace mervane::handlers::sales_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_string;

namespace {

// The largest int64, bound as the upper limit when the request names no to_date. The queries thus
// have two real bounds in every case and need no separate form for an open range.
constexpr std::int64_t kAnalysesOpenEnd = 9'223'372'036'854'775'807;

// Echoes the bounds actually used, defaults included, so a request without dates gets back 0 and
// the largest int64. The total_revenue key appears only when a total is passed.
http::Response analyses_answer(boost::json::array rows, std::int64_t from, std::int64_t to,
                               std::optional<double> total_revenue = std::nullopt) {
    boost::json::object o;
    o["data"] = std::move(rows);
    o["from"] = from;
    o["to"] = to;
    if (total_revenue) o["total_revenue"] = *total_revenue;
    // Rounding comes last, over the finished object, so margins and shares are worked out from
    // unrounded figures.
    return http::json_value_response(core::round_report_values(std::move(o)));
}

// The span looks straight into the array's own storage, so the rows are changed in place. A
// stripped key stays in the row with a null value, which keeps the row's shape the same for every
// caller.
void analyses_strip(boost::json::array& rows, std::span<const std::string_view> keys) {
    permissions::strip_cost_fields(std::span<boost::json::value>(rows.data(), rows.size()), keys);
}

}  // namespace

// GET /api/reports/sales-ranking
http::Response sales_ranking_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeQuery>(req);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    // A missing from_date becomes 0, the Unix epoch. Both bounds are inclusive, so a caller asking
    // for a whole month must pass the last second of it as to_date.
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kAnalysesOpenEnd);
    auto result = queries::sales_ranking(*st.pool, from, to);
    const bool all = permissions::can_view_all_sales(*st.pool, user.id());
    boost::json::array rows;
    std::int64_t rank = 0;
    for (const auto& r : result) {
        // Counted before the scope check below, and right only because the query returns the
        // highest revenue first. Employees with equal revenue still get different ranks.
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
        // Revenue of 1000 with costs of 600 gives (1000 - 600) / 1000 * 100 = 40. Zero or negative
        // revenue gives 0, which avoids a division by zero and a margin with a misleading sign.
        o["gross_margin"] = revenue > 0 ? (revenue - cogs) / revenue * 100 : 0.0;
        o["total_paid"] = row_f64(r, "total_paid");
        rows.push_back(std::move(o));
    }
    // Profit and margin go together with the cost, since the revenue stays visible and either of
    // them would let the reader work the cost out.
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
    boost::json::array rows;
    // The scope is applied inside the query here, unlike in the ranking, because no figure of a
    // row depends on the other employees. An empty optional means all of them.
    for (const auto& r :
         queries::revenue_by_employee(*st.pool, from, to, all ? std::nullopt : std::optional<std::string>(user.id()))) {
        boost::json::object o;
        o["employee_id"] = row_string(r, "employee_id");
        o["employee_name"] = row_string(r, "employee_name");
        o["order_count"] = row_i64(r, "order_count");
        // Can be negative: a ky_tra return with a cut of 100, booked in a range without orders of
        // that employee, leaves -100.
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
    // The own id is passed only for a limited caller; otherwise the empty optional leaves the
    // query open to all orders.
    const auto result = queries::revenue_by_product_group(*st.pool, from, to,
                                                          sales_scope.limited() ? sales_scope.own_id() : std::nullopt);
    // Summed in a pass of its own, as each row's share needs the full total before the first row
    // is built.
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
        // Shares are of the net total, so groups of 150 and -50 give 150 and -50 percent of 100. A
        // total of zero or less gives 0 for every group.
        o["revenue_pct"] = total > 0 ? revenue / total * 100 : 0.0;
        rows.push_back(std::move(o));
    }
    static constexpr std::string_view cost_keys[] = {"total_cogs", "gross_profit"};
    if (!finance) analyses_strip(rows, cost_keys);
    return analyses_answer(std::move(rows), from, to, total);
}

}  // namespace mervane::handlers::sales_reports_api
