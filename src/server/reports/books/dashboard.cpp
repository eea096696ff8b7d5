// The start-page figures: today's and this month's sales, receivables and,
// for finance users, payables, money on hand and stock value; the month's
// best customers and products and the last seven days. Sales staff limited to
// their own sales see their own orders and customers only.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/calendar_month.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "platform/http/json_io.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/queries.hpp"
#include "reports/books/report_sql.hpp"

namespace mervane::handlers::reports_api {

namespace {

// The page's reads, gathered so they run in one snapshot (a sale saved
// meanwhile is in all of them or in none), at once on the free connections;
// each figure keeps the index of its read.
struct DashboardReads {
    std::vector<db::Statement> reads;
    std::size_t add(db::Statement read) {
        reads.push_back(std::move(read));
        return reads.size() - 1;
    }
};

// Who asks: a finance user sees the money figures, a seller limited to their
// own sales sees their orders and customers only.
struct DashboardViewer {
    std::string user_id;
    bool finance = false;
    bool own_only = false;
    // The seller the reads are limited to, if any.
    std::optional<std::string> own() const { return own_only ? std::optional<std::string>(user_id) : std::nullopt; }
};

struct DashboardFigures {
    std::size_t receivable = 0, payable = 0, cash_on_hand = 0, inventory_value = 0;
    std::size_t today_revenue = 0, month_revenue = 0, today_orders = 0;
    std::size_t top_customers = 0, top_products = 0;
    std::vector<std::pair<std::string, std::size_t>> week;  // date, its revenue read; oldest first
};

// The debts of every customer and supplier are long reads (every document
// of every partner): they go right after the month's best.
void add_balance_reads(DashboardReads& r, DashboardFigures& f, const DashboardViewer& who) {
    f.receivable = r.add(queries::dashboard_receivable(who.own()));
    if (!who.finance) return;
    f.payable = r.add(queries::dashboard_payable());
    f.cash_on_hand = r.add(queries::dashboard_cash_on_hand());
    f.inventory_value = r.add(queries::dashboard_inventory_value());
}

// Today's and this month's revenue and today's order count, and the revenue
// of each of the last seven days.
void add_sales_reads(DashboardReads& r, DashboardFigures& f, const DashboardViewer& who, std::int64_t today_start,
                     std::int64_t today_end, std::int64_t month_start, const core::CivilDate& today) {
    auto revenue_of = [&](std::int64_t from, std::int64_t to) {
        return r.add(queries::dashboard_revenue(from, to, who.own()));
    };
    f.today_revenue = revenue_of(today_start, today_end);
    f.month_revenue = revenue_of(month_start, kOpenEnd);
    f.today_orders = r.add(queries::dashboard_order_count(today_start, today_end, who.own()));
    for (int k = 0; k < 7; ++k) {
        auto day =
            core::civil_date_at(today_start - std::int64_t{k} * 86'400 + 43'200, core::kBusinessUtcOffsetSeconds);
        if (!day) day = today;
        auto [s, e] = core::day_bounds(core::kBusinessUtcOffsetSeconds, *day);
        f.week.emplace_back(core::format_civil_date(*day), revenue_of(s, e));
    }
    std::reverse(f.week.begin(), f.week.end());
}

// The month's five best customers and products. Equal figures are ranked by
// id, so the page shows the same five on every load. The best products sum
// every line of the month, the page's longest read in a busy month (at ten
// years 0.7 s of the page's 1.7 s beside ten sellers): they go first, so
// that the shorter reads run beside them instead of after them.
void add_month_best_reads(DashboardReads& r, DashboardFigures& f, const DashboardViewer& who,
                          std::int64_t month_start) {
    f.top_products = r.add(queries::dashboard_top_products(month_start, who.own()));
    f.top_customers = r.add(queries::dashboard_top_customers(month_start, who.own()));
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
    add_month_best_reads(reads, figures, who, month_start);
    add_balance_reads(reads, figures, who);
    add_sales_reads(reads, figures, who, today_start, today_end, month_start, *today);
    const auto got = db::run_in_one_snapshot(*st.pool, reads.reads);
    boost::json::object answer;
    answer["data"] = dashboard_answer(got, figures, who.finance, who.own_only);
    return http::json_value_response(core::round_report_values(std::move(answer)));
}

}  // namespace mervane::handlers::reports_api
