// The start-page figures: today's and this month's sales, receivables and,
// for finance users, payables, money on hand and stock value; the month's
// best customers and products and the last seven days. Sales staff limited to
// their own sales see their own orders and customers only.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "engines/debt/debt_sql.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/calendar_month.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "platform/http/json_io.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/report_sql.hpp"

namespace mervane::handlers::reports_api {

namespace {

// A figure of the page from a numeric expression: every sum here is taken in
// numeric, where no stored double can make it overflow (a float8 sum of two
// values near 1.7e308 is an error, and the page would answer 500 for
// everyone), and the result is clamped to the largest double.
std::string dashboard_float8(const std::string& numeric_expr) {
    return "LEAST(GREATEST(" + numeric_expr + ", -1.7976931348623157e308), 1.7976931348623157e308)::FLOAT8";
}

// Revenue of [$1, $2]: orders of the range, plus the cut of returns booked
// at their own date whose order is in the range (the order's revenue already
// lost it), minus the cut of those returns dated in the range.
std::string dashboard_revenue_sql(bool own_only) {
    std::string own_so = own_only ? " AND so.employee_id = $3" : "";
    return "SELECT " +
           dashboard_float8(
               "(COALESCE((SELECT SUM(so.revenue::NUMERIC) FROM sale_orders so WHERE so.order_date >= $1 AND "
               "so.order_date <= $2" +
               own_so +
               "), 0) + COALESCE((SELECT SUM(COALESCE(sr3.revenue_cut, 0)::NUMERIC) FROM sale_returns sr3 JOIN "
               "sale_orders so ON so.id = sr3.sale_order_id WHERE sr3.ky_tra AND so.order_date >= $1 AND "
               "so.order_date <= $2" +
               own_so +
               "), 0) - COALESCE((SELECT SUM(COALESCE(sr3.revenue_cut, 0)::NUMERIC) FROM sale_returns sr3 JOIN "
               "sale_orders so ON so.id = sr3.sale_order_id WHERE sr3.ky_tra AND sr3.return_date >= $1 AND "
               "sr3.return_date <= $2" +
               own_so + "), 0))");
}

// The page's reads, gathered so they run in one snapshot (a sale saved
// meanwhile is in all of them or in none), at once on the free connections;
// each figure keeps the index of its read.
struct DashboardReads {
    std::vector<db::Statement> reads;
    std::size_t add(std::string sql, db::ParamList params = {}) {
        reads.push_back({std::move(sql), std::move(params)});
        return reads.size() - 1;
    }
};

// Who asks: a finance user sees the money figures, a seller limited to their
// own sales sees their orders and customers only.
struct DashboardViewer {
    std::string user_id;
    bool finance = false;
    bool own_only = false;
};

struct DashboardFigures {
    std::size_t receivable = 0, payable = 0, cash_on_hand = 0, inventory_value = 0;
    std::size_t today_revenue = 0, month_revenue = 0, today_orders = 0;
    std::size_t top_customers = 0, top_products = 0;
    std::vector<std::pair<std::string, std::size_t>> week;  // date, its revenue read; oldest first
};

// The debts of every customer and supplier are the longest reads, so they
// go first. Each is the debt set (one pass over each document table), not
// one correlated read per partner: that grows with partners times documents.
void add_balance_reads(DashboardReads& r, DashboardFigures& f, const DashboardViewer& who) {
    {
        const auto debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()});
        db::ParamList params;
        if (who.own_only) params.add(who.user_id);
        f.receivable =
            r.add("SELECT " + dashboard_float8("COALESCE(SUM(GREATEST(" + debts.debts[0] + ", 0)::NUMERIC), 0)") +
                      " FROM customers c" + debts.joins + (who.own_only ? " WHERE c.sales_employee_id = $1" : ""),
                  std::move(params));
    }
    if (!who.finance) return;
    const auto debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()});
    f.payable = r.add("SELECT " + dashboard_float8("COALESCE(SUM(GREATEST(" + debts.debts[0] + ", 0)::NUMERIC), 0)") +
                      " FROM suppliers s" + debts.joins);
    f.cash_on_hand = r.add("SELECT " + dashboard_float8("COALESCE(SUM(b.balance::NUMERIC), 0)") + " FROM " +
                           accounts::account_balances_sql() + " b");
    f.inventory_value = r.add("SELECT " + dashboard_float8("COALESCE(SUM(quantity::NUMERIC * avg_cost::NUMERIC), 0)") +
                              " FROM inventory");
}

// Today's and this month's revenue and today's order count, and the revenue
// of each of the last seven days.
void add_sales_reads(DashboardReads& r, DashboardFigures& f, const DashboardViewer& who, std::int64_t today_start,
                     std::int64_t today_end, std::int64_t month_start, const core::CivilDate& today) {
    const std::string revenue_sql = dashboard_revenue_sql(who.own_only);
    auto revenue_of = [&](std::int64_t from, std::int64_t to) {
        db::ParamList params(from, to);
        if (who.own_only) params.add(who.user_id);
        return r.add(revenue_sql, std::move(params));
    };
    f.today_revenue = revenue_of(today_start, today_end);
    f.month_revenue = revenue_of(month_start, kOpenEnd);
    {
        db::ParamList params(today_start, today_end);
        std::string sql = "SELECT COUNT(*)::BIGINT FROM sale_orders so WHERE so.order_date >= $1 AND "
                          "so.order_date <= $2";
        if (who.own_only) {
            sql += " AND so.employee_id = $3";
            params.add(who.user_id);
        }
        f.today_orders = r.add(std::move(sql), std::move(params));
    }
    for (int k = 0; k < 7; ++k) {
        auto day =
            core::civil_date_at(today_start - std::int64_t{k} * 86'400 + 43'200, core::kBusinessUtcOffsetSeconds);
        if (!day) day = today;
        auto [s, e] = core::day_bounds(core::kBusinessUtcOffsetSeconds, *day);
        f.week.emplace_back(core::format_civil_date(*day), revenue_of(s, e));
    }
    std::reverse(f.week.begin(), f.week.end());
}

// The month's five best customers and products. A product's lines are those
// of the month's orders, found through the orders (a few thousand of them)
// and not by reading every line the shop ever sold; each product's figures
// are summed over its lines before its names are joined. Equal figures are
// ranked by id, so the page shows the same five on every load.
void add_month_best_reads(DashboardReads& r, DashboardFigures& f, const DashboardViewer& who,
                          std::int64_t month_start) {
    const std::string own_so = who.own_only ? " AND so.employee_id = $2" : "";
    auto month_params = [&] {
        db::ParamList params(month_start);
        if (who.own_only) params.add(who.user_id);
        return params;
    };
    f.top_customers = r.add("SELECT c.id::TEXT AS customer_id, c.name::TEXT AS customer_name, " +
                                dashboard_float8("COALESCE(SUM(so.revenue::NUMERIC), 0)") +
                                " AS total_revenue FROM sale_orders so JOIN customers c ON c.id = so.customer_id WHERE "
                                "so.order_date >= $1" +
                                own_so + " GROUP BY c.id, c.name ORDER BY SUM(so.revenue::NUMERIC) DESC, c.id LIMIT 5",
                            month_params());
    // A carton and a loose can of one product add up in cans: each line's
    // quantity times its unit's factor (the unit row with the lowest id; no
    // row, or a factor not above zero, counts as the base unit).
    f.top_products =
        r.add("SELECT p.id::TEXT AS product_id, p.name::TEXT AS product_name, p.code::TEXT AS product_code, "
              "p.unit::TEXT AS unit, " +
                  dashboard_float8("t.qty") + " AS total_qty, " + dashboard_float8("t.revenue") +
                  " AS total_revenue FROM (SELECT i.product_id, COALESCE(SUM(i.quantity::NUMERIC * COALESCE(CASE WHEN"
                  " pu.conversion_factor > 0 THEN pu.conversion_factor END, 1)::NUMERIC), 0) AS qty,"
                  " COALESCE(SUM(i.line_total::NUMERIC), 0) AS revenue FROM sale_order_items i"
                  " LEFT JOIN (SELECT DISTINCT ON (product_id, unit_name) product_id, unit_name, conversion_factor"
                  " FROM product_units ORDER BY product_id, unit_name, id) pu"
                  " ON pu.product_id = i.product_id AND pu.unit_name = i.unit"
                  " WHERE i.sale_order_id = ANY(ARRAY(SELECT so.id FROM sale_orders so WHERE so.order_date >= $1" +
                  own_so +
                  ")) GROUP BY i.product_id) t JOIN products p ON p.id = t.product_id ORDER BY t.revenue DESC,"
                  " p.id LIMIT 5",
              month_params());
}

boost::json::object dashboard_answer(const std::vector<db::Result>& got, const DashboardFigures& f, bool finance,
                                     bool own_only) {
    auto revenue = [&](std::size_t i) { return got[i][0].is_null(0) ? 0.0 : got[i][0].get<double>(0); };
    auto figure = [&](std::size_t i) { return got[i][0].get<double>(0); };
    boost::json::object d;
    d["today_revenue"] = revenue(f.today_revenue);
    d["month_revenue"] = revenue(f.month_revenue);
    d["today_orders"] = got[f.today_orders][0].get<std::int64_t>(0);
    d["receivable"] = figure(f.receivable);
    d["unpaid_debt"] = figure(f.receivable);
    if (finance) {
        d["payable"] = figure(f.payable);
        d["cash_on_hand"] = figure(f.cash_on_hand);
        d["inventory_value"] = figure(f.inventory_value);
    } else {
        d["payable"] = nullptr;
        d["cash_on_hand"] = nullptr;
        d["inventory_value"] = nullptr;
    }
    boost::json::array customers;
    for (const auto& r : got[f.top_customers]) {
        boost::json::object o;
        o["customer_id"] = core::row_string(r, "customer_id");
        o["customer_name"] = core::row_string(r, "customer_name");
        o["revenue"] = core::row_f64(r, "total_revenue");
        customers.push_back(std::move(o));
    }
    d["top_customers"] = std::move(customers);
    boost::json::array products;
    for (const auto& r : got[f.top_products]) {
        boost::json::object o;
        o["product_code"] = core::row_string(r, "product_code");
        o["product_id"] = core::row_string(r, "product_id");
        o["product_name"] = core::row_string(r, "product_name");
        o["total_qty"] = core::row_f64(r, "total_qty");
        o["total_revenue"] = core::row_f64(r, "total_revenue");
        o["unit"] = core::row_string(r, "unit");
        products.push_back(std::move(o));
    }
    d["top_products"] = std::move(products);
    boost::json::array weekly;
    for (const auto& [date, read] : f.week) {
        boost::json::object o;
        o["date"] = date;
        o["revenue"] = revenue(read);
        weekly.push_back(std::move(o));
    }
    d["weekly_revenue"] = std::move(weekly);
    d["own_only"] = own_only;
    return d;
}

}  // namespace

http::Response dashboard_stats(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::int64_t now = auth::unix_now();
    DashboardViewer who{user.id()};
    who.finance = permissions::can_view_finance(*st.pool, user.id());
    who.own_only = !who.finance && !permissions::can_view_all_sales(*st.pool, user.id());
    const auto today = core::civil_date_at(now, core::kBusinessUtcOffsetSeconds);
    if (!today)
        throw core::AppError::internal(std::make_exception_ptr(std::runtime_error("clock outside the calendar")));
    const auto [today_start, today_end] = core::day_bounds(core::kBusinessUtcOffsetSeconds, *today);
    const std::int64_t month_start = core::month_bounds(static_cast<std::int32_t>(today->year), today->month).first;

    DashboardReads reads;
    DashboardFigures figures;
    add_balance_reads(reads, figures, who);
    add_sales_reads(reads, figures, who, today_start, today_end, month_start, *today);
    add_month_best_reads(reads, figures, who, month_start);
    const auto got = db::run_in_one_snapshot(*st.pool, reads.reads);
    boost::json::object answer;
    answer["data"] = dashboard_answer(got, figures, who.finance, who.own_only);
    return http::json_value_response(core::round_report_values(std::move(answer)));
}

}  // namespace mervane::handlers::reports_api
