/*
 * Turns the figures of one customer or supplier into a JSON row, or into nothing when the partner
 * is dormant. Both builders take the same path: derive the closing balance and the credit, test
 * for dormancy on the raw doubles, then fill the object through helpers that write null for absent
 * text and non-finite numbers. Nothing is rounded or kept between calls.
 */
#include "reports/debt_summaries.hpp"

#include <cmath>
#include <initializer_list>

namespace mervane::reports {

namespace {

// The comparison is negated on purpose: NaN fails every comparison, so it counts as not quiet and
// the row stays visible. Exactly 0.01 is still quiet.
bool debt_summaries_all_quiet(std::initializer_list<double> figures) {
    for (double x : figures)
        if (!(std::fabs(x) <= 0.01)) return false;
    return true;
}

// JSON has no number for NaN or infinity, so these become null.
boost::json::value debt_summaries_number(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

boost::json::value debt_summaries_text(const std::optional<std::string>& t) {
    if (!t) return nullptr;
    return boost::json::value(*t);
}

}  // namespace

std::optional<boost::json::object> customer_debt_summary_row(const CustomerDebtFigures& f) {
    // Opening 100, sales 50, receipts 30, netting 10, deposit 5 and returns 5 close at 100.
    const double closing = f.opening_balance + f.period_sales - f.period_receipts - f.period_netting -
                           f.period_deposit_applied - f.period_returns;
    // Netting lowers the closing balance but is not part of the credit: the same figures give 30 +
    // 5 + 5 = 40.
    const double credit = f.period_receipts + f.period_deposit_applied + f.period_returns;
    // The closing balance is tested too because small figures add up: an opening of 0.01 and sales
    // of 0.01 are each quiet, but their closing of 0.02 keeps the row.
    if (!f.is_active &&
        debt_summaries_all_quiet({f.opening_balance, f.period_sales, f.period_receipts, f.period_netting,
                                  f.period_deposit_applied, f.period_returns, closing}))
        return std::nullopt;
    boost::json::object o;
    o["customer_id"] = f.id;
    o["customer_code"] = f.code;
    o["customer_name"] = f.name;
    o["group_name"] = debt_summaries_text(f.group_name);
    o["employee_name"] = debt_summaries_text(f.employee_name);
    o["is_active"] = f.is_active;
    o["opening_balance"] = debt_summaries_number(f.opening_balance);
    o["period_sales"] = debt_summaries_number(f.period_sales);
    o["period_receipts"] = debt_summaries_number(f.period_receipts);
    o["period_netting"] = debt_summaries_number(f.period_netting);
    o["period_deposit_applied"] = debt_summaries_number(f.period_deposit_applied);
    o["period_returns"] = debt_summaries_number(f.period_returns);
    o["period_credit"] = debt_summaries_number(credit);
    o["closing_balance"] = debt_summaries_number(closing);
    return o;
}

std::optional<boost::json::object> supplier_debt_summary_row(const SupplierDebtFigures& f) {
    // Opening 200, purchases 100, payments 80, netting 20 and returns 10 close at 190; the credit
    // is 80 + 10 = 90, again without netting.
    const double closing =
        f.opening_balance + f.period_purchases - f.period_payments - f.period_netting - f.period_returns;
    const double credit = f.period_payments + f.period_returns;
    if (!f.is_active && debt_summaries_all_quiet({f.opening_balance, f.period_purchases, f.period_payments,
                                                  f.period_netting, f.period_returns, closing}))
        return std::nullopt;
    boost::json::object o;
    o["supplier_id"] = f.id;
    o["supplier_code"] = f.code;
    o["supplier_name"] = f.name;
    o["group_name"] = debt_summaries_text(f.group_name);
    o["is_active"] = f.is_active;
    o["opening_balance"] = debt_summaries_number(f.opening_balance);
    o["period_purchases"] = debt_summaries_number(f.period_purchases);
    o["period_payments"] = debt_summaries_number(f.period_payments);
    o["period_netting"] = debt_summaries_number(f.period_netting);
    o["period_returns"] = debt_summaries_number(f.period_returns);
    o["period_credit"] = debt_summaries_number(credit);
    o["closing_balance"] = debt_summaries_number(closing);
    return o;
}

}  // namespace mervane::reports
