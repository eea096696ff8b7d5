/*
 * Works out what each salesperson is paid from orders, returns and commission amounts. PayoutBook
 * files each amount under an employee and, for revenue, under its UTC+7 month; rows() then
 * evaluates the tiers and picks the commissions the settings ask for. All bookings have to be made
 * before rows(), which only reads them, and a product commission can be taken back only after its
 * employee has been booked. The tier percentages come from a lookup the caller passes in.
 */
#include "reports/payouts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/business_time.hpp"
#include "platform/core/civil_days.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::reports {

namespace {

// Holds for years on both sides of zero. The seconds of such a year stay near 8.3 trillion, far
// inside 64 bits.
constexpr std::int64_t kPayoutYearLimit = 262'143;

// 00:00:00 of the 1st at UTC+7, when the date exists.
std::optional<std::int64_t> payout_month_start(std::int64_t year, std::int64_t month) {
    if (month < 1 || month > 12 || year < -kPayoutYearLimit || year > kPayoutYearLimit) return std::nullopt;
    // Local midnight comes seven hours before UTC midnight, hence the subtraction: 1 June 2024 is
    // day 19,875, so 1,717,200,000 - 25,200 = 1,717,174,800.
    return core::days_from_civil(year, month, 1) * 86'400 - core::kBusinessUtcOffsetSeconds;
}

// Months outside 1 to 12 are not rejected here: 0 becomes 1 of the same year, which
// kpi_month_bounds relies on. The 64-bit year keeps year + 1 from overflowing.
std::pair<std::int64_t, std::int64_t> payout_next_month(std::int64_t year, std::int64_t month) {
    return month == 12 ? std::pair{year + 1, std::int64_t{1}} : std::pair{year, month + 1};
}

const std::string kUnknownEmployee = "_unknown";

}  // namespace

core::YearMonth month_of_utc7(std::int64_t instant) noexcept {
    return core::calendar_month(instant, core::kBusinessUtcOffsetSeconds).value_or(core::YearMonth{1970, 1});
}

// The end is the next month's start less one second, so month lengths and leap years need no
// table. December of the last accepted year also gives (0, -1), since its next month is out of
// bounds.
std::pair<std::int64_t, std::int64_t> month_range_utc7(std::int32_t year, std::int32_t month) noexcept {
    const auto first = payout_month_start(year, month);
    if (!first) return {0, -1};
    const auto [ny, nm] = payout_next_month(year, month);
    const auto next = payout_month_start(ny, nm);
    if (!next) return {0, -1};
    return {*first, *next - 1};
}

// Each bound falls back on its own. Month 0 of 2024 has no start and gives 0, but its next month
// is January, so the end is the last second of 2023.
std::pair<std::int64_t, std::int64_t> kpi_month_bounds(std::int32_t year, std::int32_t month) noexcept {
    const std::int64_t start = payout_month_start(year, month).value_or(0);
    const auto [ny, nm] = payout_next_month(year, month);
    const auto next = payout_month_start(ny, nm);
    return {start, next ? *next - 1 : std::numeric_limits<std::int64_t>::max()};
}

std::string month_text(core::YearMonth m) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d", m.year, m.month);
    return buf;
}

std::string payout_mode(const std::string& stored) {
    const auto t = core::trim_unicode_space(stored);
    if (t == "group_pct" || t == "revenue_tier") return std::string(t);
    return "product";
}

// A decimal comma becomes a point before strtod, and the whole text must be consumed: "1.5%" stops
// at the sign and gives 0, as does "1,234.5", which turns into "1.234.5".
double payout_revenue_pct(const std::string& stored) {
    std::string t(core::trim_unicode_space(stored));
    for (auto& c : t)
        if (c == ',') c = '.';
    if (t.empty()) return 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return 0;
    return std::isfinite(v) && v > 0 ? v : 0;
}

std::optional<double> tier_pct_or_fallback(bool any_tier_valid, std::optional<double> reached, double fallback) {
    // Valid tiers shut out the fallback even when none is reached: (true, none, 1.5) gives none,
    // not 1.5.
    if (any_tier_valid) return reached;
    if (fallback > 0) return fallback;
    return std::nullopt;
}

TierResult evaluate_revenue_tier(const TierLookup& lookup, double revenue, const MonthRevenues& months,
                                 std::int64_t from, std::int64_t to, bool monthly) {
    TierResult out;
    if (!monthly) {
        // The difference is taken in 128 bits because to - from can exceed 64 bits when from is
        // negative. The half is truncated: 10 to 21 gives 15.
        const std::int64_t date = static_cast<std::int64_t>(__int128(from) + (__int128(to) - from) / 2);
        if (auto pct = lookup(revenue, date)) {
            out.tier_pct = *pct;
            out.tier_commission = *pct * revenue / 100;
        }
        return out;
    }
    // std::clamp requires its lower bound not to exceed the upper one, so a reversed range is put
    // in order first.
    const std::int64_t lo = std::min(from, to), hi = std::max(from, to);
    for (const auto& [key, m] : months) {
        if (std::fabs(m.in_range) < 0.005) continue;
        const auto [first, last] = month_range_utc7(key.first, key.second);
        std::int64_t date = first + (last - first) / 2;
        date = std::clamp(date, lo, hi);
        // The month's total picks the percentage, but only the part in range earns it: 150 in the
        // month, 50 in range and 3 percent pay 1.5. A missing percentage counts as 0 and the month
        // is still listed.
        const double pct = lookup(m.month_total, date).value_or(0);
        const double commission = m.in_range * pct / 100;
        out.tier_commission += commission;
        out.months.push_back({month_text({key.first, key.second}), m.month_total, m.in_range, pct, commission});
    }
    // An average weighted by revenue: 100 at 3 percent and 100 at 1 percent pay 4 on 200, so 2
    // percent. The test avoids dividing by almost zero.
    out.tier_pct = std::fabs(revenue) > 0.005 ? out.tier_commission / revenue * 100 : 0;
    return out;
}

// The first booking fixes the name. If it carries none, the placeholder name stays even when later
// bookings bring one, so bookings with names should come first.
PayoutBook::Entry& PayoutBook::entry(const std::optional<std::string>& employee,
                                     const std::optional<std::string>& name) {
    const std::string& key = employee ? *employee : kUnknownEmployee;
    auto [it, fresh] = entries_.try_emplace(key);
    if (fresh) {
        it->second.name = name ? *name : std::string("Không gán");
        it->second.employee_id = employee;
    }
    return it->second;
}

void PayoutBook::add_order(const std::optional<std::string>& employee, const std::optional<std::string>& name,
                           const std::string& order_id, std::int64_t order_date, double revenue) {
    auto& e = entry(employee, name);
    const auto m = month_of_utc7(order_date);
    auto& month = e.months[{m.year, m.month}];
    // The month total also takes orders outside the range, as it decides the tier. Repeated calls
    // with one order id add up their revenue but count as one invoice, because the ids are a set.
    month.month_total += revenue;
    if (in_range(order_date)) {
        month.in_range += revenue;
        e.range_revenue += revenue;
        e.orders.insert(order_id);
    }
}

// The cut falls in the month of the return, not of the order, and leaves the invoice count as it
// was.
void PayoutBook::add_return(const std::optional<std::string>& employee, const std::optional<std::string>& name,
                            std::int64_t return_date, double revenue_cut) {
    auto& e = entry(employee, name);
    const auto m = month_of_utc7(return_date);
    auto& month = e.months[{m.year, m.month}];
    month.month_total -= revenue_cut;
    if (in_range(return_date)) {
        month.in_range -= revenue_cut;
        e.range_revenue -= revenue_cut;
    }
}

void PayoutBook::add_product_commission(const std::optional<std::string>& employee, double amount) {
    entry(employee, std::nullopt).product_commission += amount;
}

void PayoutBook::take_back_product_commission(const std::optional<std::string>& employee, double amount) {
    auto it = entries_.find(employee ? *employee : kUnknownEmployee);
    if (it == entries_.end()) return;
    // The floor applies at each call, so order matters: 30 added, 50 taken back, 30 added leaves
    // 30, while both additions first would leave 10.
    it->second.product_commission = std::max(it->second.product_commission - amount, 0.0);
}

void PayoutBook::add_group_commission(const std::optional<std::string>& employee,
                                      const std::optional<std::string>& name, double amount) {
    entry(employee, name).group_commission += amount;
}

void PayoutBook::take_back_group_commission(const std::optional<std::string>& employee,
                                            const std::optional<std::string>& name, double revenue_cut,
                                            double line_value, double commission) {
    // Takes back the share of the commission that the cut is of the line value: 50 of 100 is half,
    // 500 of 100 is held to the whole. A line value near zero skips the division and takes the
    // whole. The balance has no floor and may go negative.
    if (revenue_cut >= 0 && std::fabs(line_value) > 1e-9) commission *= std::min(revenue_cut / line_value, 1.0);
    entry(employee, name).group_commission -= commission;
}

std::vector<PayoutRow> PayoutBook::rows(const PayoutSettings& settings,
                                        const std::function<TierLookup(const std::string&)>& lookup) const {
    std::vector<PayoutRow> out;
    // The map is sorted by key, so rows come out in order of employee id.
    for (const auto& [key, e] : entries_) {
        if (std::fabs(e.range_revenue) < 0.005 && std::fabs(e.product_commission) < 0.005 &&
            std::fabs(e.group_commission) < 0.005)
            continue;
        TierResult tier;
        // Without an employee id there is nobody to look tiers up for, and the tier figures stay
        // 0.
        if (e.employee_id)
            tier = evaluate_revenue_tier(lookup(*e.employee_id), e.range_revenue, e.months, from_, to_,
                                         settings.tier_monthly);
        double total = settings.mode == "group_pct" ? e.group_commission : e.product_commission;
        double tier_pct = tier.tier_pct, tier_commission = tier.tier_commission;
        // In single mode just one source pays. With a product commission of 10 and a tier
        // commission of 18, "product" pays 10 and "revenue_tier" 18; outside single mode "product"
        // pays 28.
        if (settings.single_mode) {
            if (settings.mode == "revenue_tier") {
                total = 0;
            } else {
                tier_pct = 0;
                tier_commission = 0;
            }
        }
        PayoutRow row;
        row.commission_mode = settings.mode;
        row.employee_id = e.employee_id;
        row.employee_name = e.name;
        row.paid_invoices = static_cast<std::int64_t>(e.orders.size());
        row.paid_only = settings.paid_only;
        row.total_commission = total;
        row.tier_pct = tier_pct;
        row.tier_commission = tier_commission;
        row.payout = total + tier_commission;
        row.total_revenue = e.range_revenue;
        row.tier_months = std::move(tier.months);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace mervane::reports
