/*
 * Reads a partner's current debt, a customer's overdue orders, and the flags that steer debt
 * rules, all on the caller's session. The debt figures come from the query texts built in
 * debt_sql, and the overdue summary calls current_customer_debt to cap its amount. The debt and
 * overdue reads let failures reach the caller, while the two flag reads are noexcept and answer
 * with a fallback value.
 */
#include "engines/debt/debt_reads.hpp"

#include <algorithm>
#include <string>

#include "engines/debt/debt_sql.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/readers.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::debt {
namespace {

// NULLIF turns 0 credit days into NULL, so 0 and NULL both take the default in $3. The strict
// comparison leaves out an order due exactly at $2. With 10 credit days, an order 15 days and 100
// seconds old is 432100 seconds late, which divides to 5 days.
constexpr db::NamedStatement kDebtCustomerOverdueSummary{
    "debt.customer_overdue_summary",
    "SELECT COALESCE(SUM(so.remaining), 0)::FLOAT8, COUNT(*)::BIGINT, "
    "COALESCE(MAX(($2 - (so.order_date + t.days * 86400)) / 86400), 0)::BIGINT "
    "FROM sale_orders so JOIN customers c ON c.id = so.customer_id "
    "CROSS JOIN LATERAL (SELECT COALESCE(NULLIF(c.credit_days, 0)::BIGINT, $3) AS days) t "
    "WHERE so.customer_id = $1 AND so.remaining > 0.01 "
    "AND so.order_date + t.days * 86400 < $2"};

constexpr std::int64_t kDefaultCreditDays = 30;

// Both partner kinds run under this one statement name, so the name alone does not tell which
// query was executed.
double current_debt(db::Session& s, const std::string& query, std::string_view id) {
    auto row = s.query_opt(db::NamedStatement::shaped("debt.current_debt", query), id);
    if (!row) return 0;
    return row->get<std::optional<double>>(0).value_or(0);
}

}  // namespace

double current_customer_debt(db::Session& s, std::string_view customer_id) {
    // The text has no per-call part, so it is built on the first call and kept; initialising a
    // function-local static is thread-safe in C++.
    static const std::string query = customer_debt_query();
    return current_debt(s, query, customer_id);
}

double current_supplier_debt(db::Session& s, std::string_view supplier_id) {
    static const std::string query = supplier_debt_query();
    return current_debt(s, query, supplier_id);
}

OverdueSummary customer_overdue_summary(db::Session& s, std::string_view customer_id, std::int64_t now) {
    // Integer division: late days are whole days, truncated.
    auto row = s.query_opt(kDebtCustomerOverdueSummary, customer_id, now, kDefaultCreditDays);
    if (!row) return {};
    const auto orders = row->get<std::int64_t>(1);
    // An aggregate without GROUP BY returns a row even when nothing matches, so the count is what
    // shows that no order is overdue. Leaving here also saves the debt query.
    if (orders == 0) return {};
    // Money paid in advance covers overdue orders first: what is overdue
    // can never exceed what the customer owes.
    const double amount = std::min(row->get<double>(0), std::max(0.0, current_customer_debt(s, customer_id)));
    // Overdue orders of 500 with a debt of 50 report 50, still with the full count and days. A
    // debt of 0 or less makes the amount 0, and then the count and days are dropped too.
    if (amount <= 0.01) return {};
    return {amount, orders, row->get<std::int64_t>(2)};
}

std::optional<bool> voucher_fee_is_expense(db::Session& s, std::string_view table,
                                           std::string_view voucher_id) noexcept {
    try {
        // `table` only picks between two fixed texts and never becomes part of the SQL.
        auto row = s.query_opt(db::NamedStatement::shaped("debt.voucher_fee_affects_debt",
                                                          table == "receipts"
                                                              ? "SELECT fee_affects_debt FROM receipts WHERE id = $1"
                                                              : "SELECT fee_affects_debt FROM payments WHERE id = $1"),
                               voucher_id);
        if (!row) return std::nullopt;
        auto affects = row->get<std::optional<bool>>(0);
        if (!affects) return std::nullopt;
        return !*affects;
    } catch (...) {
        // The function is noexcept, so an exception leaving it would end the process; a failed
        // read therefore looks the same as a missing voucher.
        return std::nullopt;
    }
}

bool read_flag_setting(db::Session& s, std::string_view key, bool fallback) noexcept {
    // Nothing is caught here, so falling back after a failed read depends on stored_setting
    // reporting the failure without throwing.
    return shop_settings::flag_from(shop_settings::stored_setting(s, key), fallback,
                                    shop_settings::BlankRule::fallback);
}

}  // namespace mervane::debt
