// The KPI target report of one month and the commission payout report of a
// range of order dates.
#include <boost/json/value.hpp>

#include <cmath>

#include "auth/current_user.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "reports/payouts.hpp"
#include "reports/report_queries.hpp"
#include "reports/sales/handlers.hpp"
#include "reports/sales/queries.hpp"

namespace mervane::handlers::sales_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_opt_string;
using core::row_string;

namespace {

// JSON has no NaN or infinity, so a non-finite amount goes out as null.
boost::json::value kpi_number(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

// Copies the commission settings into one plain struct that every later step of the payout shares.
// The mode and the percentage are stored as texts, so they pass through the payout_* functions
// first.
reports::PayoutSettings payout_settings_of(const mervane::shop_settings::ShopSettings& shop) {
    using mervane::shop_settings::Flag;
    using mervane::shop_settings::Text;
    reports::PayoutSettings s;
    s.tier_monthly = shop.on(Flag::commission_tier_monthly);
    s.deduct_returns = shop.on(Flag::commission_deduct_returns);
    s.single_mode = shop.on(Flag::commission_single_mode);
    s.paid_only = shop.on(Flag::commission_paid_only);
    s.mode = reports::payout_mode(shop.text(Text::commission_mode));
    s.revenue_pct = reports::payout_revenue_pct(shop.text(Text::commission_revenue_pct));
    return s;
}

// The orders (and the returns counted in their own period) behind the
// revenue tiers, read over [lo, hi]: the range widened to whole months when
// tiers go by month.
void read_payout_revenue(db::Conn& c, reports::PayoutBook& book, const reports::PayoutSettings& s, std::int64_t lo,
                         std::int64_t hi) {
    // With deduct_returns on, payout_orders adds the cuts of ky_tra returns back to their orders,
    // because the loop below hands those cuts over under their own return date. An order stored at
    // 80 with such a cut of 20 enters as 100, and the 20 follows separately.
    for (const auto& r : queries::payout_orders(c, s.paid_only, s.deduct_returns, lo, hi))
        book.add_order(row_opt_string(r, "employee_id"), row_opt_string(r, "employee_name"), row_string(r, "id"),
                       row_i64(r, "order_date"), row_f64(r, "rev"));
    if (s.deduct_returns)
        for (const auto& r : queries::payout_returns(c, s.paid_only, lo, hi))
            book.add_return(r.get<std::optional<std::string>>(0), r.get<std::optional<std::string>>(1),
                            r.get<std::int64_t>(2), r.get<double>(3));
}

// The commissions stored per product line, and the share of them returned.
void read_product_commissions(db::Conn& c, reports::PayoutBook& book, const reports::PayoutSettings& s,
                              std::int64_t from, std::int64_t to) {
    // Takes the asked range, not the widened lo and hi: these commissions are stored amounts and
    // need no month's revenue to find a rate. Columns are read by position, employee first, then
    // the sum.
    for (const auto& r : queries::product_commissions(c, s.paid_only, from, to))
        book.add_product_commission(r.get<std::optional<std::string>>(0), r.get<double>(1));
    if (s.deduct_returns)
        for (const auto& r : queries::product_commission_returns(c, s.paid_only, from, to))
            book.take_back_product_commission(r.get<std::optional<std::string>>(0), r.get<double>(1));
}

// The commissions at the product groups' rates, and what the returns take back.
void read_group_commissions(db::Conn& c, reports::PayoutBook& book, const reports::PayoutSettings& s, std::int64_t from,
                            std::int64_t to) {
    for (const auto& r : queries::group_commissions(c, s.paid_only, from, to))
        book.add_group_commission(r.get<std::optional<std::string>>(0), r.get<std::optional<std::string>>(1),
                                  r.get<double>(2));
    // One row for each return, read by position: employee, name, the stored revenue cut (-1 when
    // there is none), the value of the returned lines, and the group commission on that value.
    // Reordering the SELECT of group_commission_returns would silently swap the three amounts.
    if (s.deduct_returns)
        for (const auto& r : queries::group_commission_returns(c, s.paid_only, from, to))
            book.take_back_group_commission(r.get<std::optional<std::string>>(0), r.get<std::optional<std::string>>(1),
                                            r.get<double>(2), r.get<double>(3), r.get<double>(4));
}

// The employee's tier rate for a revenue on a date. A lookup never fails the
// payout: a failed read counts as no tier.
reports::TierLookup tier_lookup_of(db::Pool& pool, const reports::PayoutSettings& s, const std::string& employee) {
    // `pool` and `s` are held by reference and must outlive the callable; `employee` is copied
    // because the name passed in may be gone by the time of the lookup.
    return [&pool, &s, employee](double revenue, std::int64_t date) -> std::optional<double> {
        bool any = false;
        try {
            any = queries::employee_has_tier(pool, employee, date);
        } catch (...) {
            any = false;
        }
        // An empty `reached` alone is ambiguous: no tier may be in force, or the revenue may lie
        // below the lowest one. Passing `any` along lets tier_pct_or_fallback tell the two apart.
        std::optional<double> reached;
        if (any) {
            try {
                reached = queries::employee_tier_pct(pool, employee, date, revenue);
            } catch (...) {
                reached.reset();
            }
        }
        return reports::tier_pct_or_fallback(any, reached, s.revenue_pct);
    };
}

// The statements of the payout, in the order the book expects them.
std::vector<reports::PayoutRow> compute_commissions(db::Pool& pool, const mervane::shop_settings::ShopSettings& shop,
                                                    std::int64_t from, std::int64_t to) {
    const reports::PayoutSettings s = payout_settings_of(shop);
    std::int64_t lo = from, hi = to;
    // A monthly tier depends on the revenue of the whole month. For 10 March to 5 April, lo moves
    // back to the start of March and hi forward to the end of April; min and max keep the asked
    // range inside the result.
    if (s.tier_monthly) {
        const auto fm = reports::month_of_utc7(from);
        const auto tm = reports::month_of_utc7(to);
        lo = std::min(from, reports::month_range_utc7(fm.year, fm.month).first);
        hi = std::max(to, reports::month_range_utc7(tm.year, tm.month).second);
    }
    auto c = pool.acquire();
    // The book is given the asked range, although the orders and returns fed to it next may lie
    // outside it when tiers go by month.
    reports::PayoutBook book(from, to);
    read_payout_revenue(c, book, s, lo, hi);
    read_product_commissions(c, book, s, from, to);
    // The group rates are read for this one mode only, while revenue and product commissions are
    // read for every mode.
    if (s.mode == "group_pct") read_group_commissions(c, book, s, from, to);
    // rows() receives a factory that makes a lookup for a given employee. Both callables refer to
    // the local `s`, which stays alive until rows() has returned.
    return book.rows(s, [&pool, &s](const std::string& employee) { return tier_lookup_of(pool, s, employee); });
}

// Every amount and rate passes through kpi_number, so one non-finite value becomes null without
// spoiling the document. A row without an employee keeps the `employee_id` key, with null as its
// value.
boost::json::object payout_json(const reports::PayoutRow& row) {
    boost::json::array months;
    for (const auto& m : row.tier_months) {
        boost::json::object o;
        o["commission"] = kpi_number(m.commission);
        o["month"] = m.month;
        o["month_revenue"] = kpi_number(m.month_revenue);
        o["pct"] = kpi_number(m.pct);
        o["revenue"] = kpi_number(m.revenue);
        months.push_back(std::move(o));
    }
    boost::json::object o;
    o["commission_mode"] = row.commission_mode;
    if (row.employee_id)
        o["employee_id"] = *row.employee_id;
    else
        o["employee_id"] = nullptr;
    o["employee_name"] = row.employee_name;
    o["paid_invoices"] = row.paid_invoices;
    o["paid_only"] = row.paid_only;
    o["payout"] = kpi_number(row.payout);
    o["tier_commission"] = kpi_number(row.tier_commission);
    o["tier_months"] = std::move(months);
    o["tier_pct"] = kpi_number(row.tier_pct);
    o["total_commission"] = kpi_number(row.total_commission);
    o["total_revenue"] = kpi_number(row.total_revenue);
    return o;
}

}  // namespace

// GET /api/reports/kpi?year=&month=
http::Response kpi_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::PeriodQuery>(req);
    const auto current = reports::month_of_utc7(core::unix_now_seconds());
    // Each default stands alone: month=3 without a year means March of the current year.
    const std::int32_t year = q.year.value_or(current.year), month = q.month.value_or(current.month);
    const auto [start, end] = reports::kpi_month_bounds(year, month);
    // A user who may not see all sales is narrowed to their own id inside the query, so other
    // employees' figures are never fetched.
    const std::optional<std::string> only =
        permissions::can_view_all_sales(*st.pool, user.id()) ? std::nullopt : std::optional<std::string>(user.id());
    boost::json::array rows;
    for (const auto& r : queries::kpi_rows(*st.pool, start, end, only)) {
        const double target = row_f64(r, "target"), actual = row_f64(r, "actual");
        boost::json::object o;
        o["actual"] = actual;
        // A target of 200 with 150 sold gives 75 percent and a gap of -50. A target of zero or
        // less gives 0 percent, which avoids dividing by zero.
        o["completion_pct"] = target > 0 ? actual / target * 100 : 0.0;
        o["employee_id"] = row_string(r, "id");
        o["employee_name"] = row_string(r, "full_name");
        o["gap"] = actual - target;
        o["target"] = target;
        rows.push_back(std::move(o));
    }
    boost::json::object o;
    o["data"] = std::move(rows);
    o["month"] = month;
    o["year"] = year;
    return http::json_value_response(core::round_report_values(std::move(o)));
}

// GET /api/reports/kpi-paid-only?from=&to=
http::Response kpi_paid_only_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::FromToQuery>(req);
    // Without `from` the range starts at Unix time 0, and without `to` it ends now.
    const std::int64_t from = q.from.value_or(0);
    const std::int64_t to = q.to ? *q.to : core::unix_now_seconds();
    // Read once, so the `paid_only` reported at the end is the same setting the payouts were
    // computed with.
    const auto shop = mervane::shop_settings::ShopSettings::read(*st.pool);
    auto payouts = compute_commissions(*st.pool, shop, from, to);
    const bool all = permissions::can_view_all_sales(*st.pool, user.id());
    boost::json::array rows;
    // Payouts are computed for everyone and filtered here. A row without an employee belongs to
    // nobody's own view, so only users who see all sales get it.
    for (const auto& p : payouts)
        if (all || (p.employee_id && *p.employee_id == user.id())) rows.push_back(payout_json(p));
    boost::json::object o;
    o["data"] = std::move(rows);
    o["from"] = from;
    o["paid_only"] = shop.on(mervane::shop_settings::Flag::commission_paid_only);
    o["to"] = to;
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace mervane::handlers::sales_reports_api
