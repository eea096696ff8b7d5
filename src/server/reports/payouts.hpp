#pragma once
// Commission payouts over plain rows: the business months at UTC+7, the
// revenue tiers, and the accumulation of revenue and commissions per
// salesperson. The statements that feed them live with the payout route.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/calendar_month.hpp"

namespace mervane::reports {

// The month of an instant at UTC+7; an instant the calendar cannot hold
// reads as the epoch's month (January 1970).
core::YearMonth month_of_utc7(std::int64_t instant) noexcept;

// First and last second of a month at UTC+7; (0, -1) for a year and month
// that form no date.
std::pair<std::int64_t, std::int64_t> month_range_utc7(std::int32_t year, std::int32_t month) noexcept;

// The inclusive bounds of the KPI report's month: a start that does not
// exist is 0, an end that does not exist is the largest instant.
std::pair<std::int64_t, std::int64_t> kpi_month_bounds(std::int32_t year, std::int32_t month) noexcept;

// "YYYY-MM": the year with at least four digits, the month with two.
std::string month_text(core::YearMonth m);

struct PayoutSettings {
    bool tier_monthly = true;
    bool deduct_returns = true;
    bool single_mode = true;
    bool paid_only = true;
    std::string mode = "product";  // "product", "group_pct" or "revenue_tier"
    double revenue_pct = 0;        // the fallback percentage, 0 or positive and finite
};

// The mode as stored (trimmed; anything else than the two other words is
// "product") and the fallback percentage ("1,5" is 1.5; unreadable,
// negative or infinite is 0).
std::string payout_mode(const std::string& stored);
double payout_revenue_pct(const std::string& stored);

struct MonthRevenue {
    double month_total = 0;  // the month over the counting range
    double in_range = 0;     // the part inside [from, to]
};
using MonthRevenues = std::map<std::pair<std::int32_t, std::int32_t>, MonthRevenue>;

struct TierMonth {
    std::string month;
    double month_revenue = 0, revenue = 0, pct = 0, commission = 0;
};
struct TierResult {
    double tier_pct = 0, tier_commission = 0;
    std::vector<TierMonth> months;
};

// The percentage reached by `revenue` at `date`, the fallback already
// applied; none when no tier and no fallback applies.
using TierLookup = std::function<std::optional<double>(double revenue, std::int64_t date)>;

// The tier percentage the lookup answers: with tiers valid at the date the
// highest threshold reached (none when none is reached); without any, the
// fallback when it is above 0.
std::optional<double> tier_pct_or_fallback(bool any_tier_valid, std::optional<double> reached, double fallback);

// Once over the whole range (lookup at its middle), or month by month with
// each month's whole revenue choosing the tier and only its part inside the
// range paid (lookup at the month's middle, held inside the range).
TierResult evaluate_revenue_tier(const TierLookup& lookup, double revenue, const MonthRevenues& months,
                                 std::int64_t from, std::int64_t to, bool monthly);

struct PayoutRow {
    std::string commission_mode;
    std::optional<std::string> employee_id;
    std::string employee_name;
    std::int64_t paid_invoices = 0;
    bool paid_only = true;
    double payout = 0, tier_commission = 0, tier_pct = 0, total_commission = 0, total_revenue = 0;
    std::vector<TierMonth> tier_months;
};

// Revenue and commissions per salesperson, in the order the statements
// bring them. An absent employee id is the shared "_unknown" salesperson.
class PayoutBook {
public:
    PayoutBook(std::int64_t from, std::int64_t to) : from_(from), to_(to) {}

    void add_order(const std::optional<std::string>& employee, const std::optional<std::string>& name,
                   const std::string& order_id, std::int64_t order_date, double revenue);
    void add_return(const std::optional<std::string>& employee, const std::optional<std::string>& name,
                    std::int64_t return_date, double revenue_cut);
    void add_product_commission(const std::optional<std::string>& employee, double amount);
    // Only for a salesperson already in the book; never below 0.
    void take_back_product_commission(const std::optional<std::string>& employee, double amount);
    void add_group_commission(const std::optional<std::string>& employee, const std::optional<std::string>& name,
                              double amount);
    // The group commission of one return's lines, held to its revenue cut
    // when it has one (`revenue_cut` below 0: none).
    void take_back_group_commission(const std::optional<std::string>& employee, const std::optional<std::string>& name,
                                    double revenue_cut, double line_value, double commission);

    // `lookup(employee id)` gives the tier lookup of that employee.
    std::vector<PayoutRow> rows(const PayoutSettings& settings,
                                const std::function<TierLookup(const std::string&)>& lookup) const;

private:
    struct Entry {
        std::string name;
        std::optional<std::string> employee_id;
        std::set<std::string> orders;
        double range_revenue = 0, product_commission = 0, group_commission = 0;
        MonthRevenues months;
    };
    Entry& entry(const std::optional<std::string>& employee, const std::optional<std::string>& name);
    bool in_range(std::int64_t t) const { return from_ <= t && t <= to_; }

    std::int64_t from_, to_;
    std::map<std::string, Entry> entries_;
};

}  // namespace mervane::reports
