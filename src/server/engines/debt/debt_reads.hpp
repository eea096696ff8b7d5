#pragma once
// Reads of one partner's debt and of the flags the debt rules depend on. They
// run on the session they are given (a loaned connection or the caller's
// transaction, whose uncommitted writes they see) and take no locks: keeping
// other writers away from the partner is the caller's business.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::debt {

// The current debt (customer_debt_query / supplier_debt_query); a missing
// partner or a NULL figure reads as 0. Throws db::Error.
double current_customer_debt(db::Session& s, std::string_view customer_id);
double current_supplier_debt(db::Session& s, std::string_view supplier_id);

// Sale orders past their due instant (order date + credit days, 30 when the
// customer has none) that still have more than 0.01 unpaid.
struct OverdueSummary {
    double overdue_amount = 0;
    std::int64_t overdue_orders = 0;
    std::int64_t overdue_days = 0;  // whole days the oldest one is late

    bool operator==(const OverdueSummary&) const = default;
};

// The amount is capped by the current debt, and all three are 0 when the
// customer's advance payments cover the overdue orders (capped amount 0.01 or
// less). `now` in Unix seconds. Throws AppError (internal) on a database failure.
OverdueSummary customer_overdue_summary(db::Session& s, std::string_view customer_id, std::int64_t now);

// Whether the fee of a receipt or payment is an expense (TRUE) rather than a
// part of the partner's debt: the negation of its fee_affects_debt. `table` is
// "receipts" exactly, anything else means payments. Nothing when the voucher is
// missing, the flag is NULL or the read fails.
std::optional<bool> voucher_fee_is_expense(db::Session& s, std::string_view table,
                                           std::string_view voucher_id) noexcept;

// An app_config switch: exactly "1", "true" or "TRUE" is on, any other text
// off; no row, a blank value or a failed read give the default. A failed read
// inside a transaction leaves it aborted, so the caller's next statement fails
// and nothing half-decided is saved.
bool read_flag_setting(db::Session& s, std::string_view key, bool fallback) noexcept;

}  // namespace mervane::debt
