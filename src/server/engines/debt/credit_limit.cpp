/*
 * Holds the customer credit limit on a save and settles an excess as either an audit note or a
 * thrown refusal. The caller takes the debt with customer_debt_before_for_limit, writes the
 * order's effects, then calls check_customer_credit_limit on the same transaction, which reads the
 * debt again and compares the two figures. An excess goes on to owner_credit_override, which
 * touches no database and works from the role, flags and texts it is given.
 */
#include "engines/debt/credit_limit.hpp"

#include <fmt/format.h>

#include "engines/debt/debt_reads.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::debt {

namespace {

// COALESCE makes a NULL limit 0, so the code has one value for "no limit" and reads a plain
// double.
constexpr db::NamedStatement kDebtCustomerCreditLimit{
    "debt.customer_credit_limit", "SELECT COALESCE(credit_limit, 0)::float8 FROM customers WHERE id = $1"};
constexpr db::NamedStatement kDebtCustomerCreditLimitName{
    "debt.customer_credit_limit_name", "SELECT COALESCE(credit_limit, 0)::float8, name FROM customers WHERE id = $1"};
constexpr db::NamedStatement kDebtUserRole{"debt.user_role", "SELECT role FROM local_users WHERE id = $1"};

}  // namespace

using core::AppError;

bool credit_limit_exceeded(double limit, double debt_before, double debt_after) noexcept {
    // Written as a negation so that a NaN limit also counts as no limit.
    if (!(limit > 0)) return false;
    // Both tests must hold. With a limit of 1000, going from 900 to 1100 is an excess, but going
    // from 1200 to 1100 is not: a customer already over the limit can still save something that
    // lowers the debt.
    return debt_after > limit + 0.01 && debt_after > debt_before + 0.01;
}

std::string credit_limit_message(double debt_after, double limit) {
    return fmt::format("Vượt hạn mức nợ. Tổng nợ dự kiến {}đ > hạn mức {}đ.", core::format_amount(debt_after),
                       core::format_amount(limit));
}

// The checks run in a fixed order: override allowed, role, confirmation, reason. Each one throws,
// so a returned string means all four passed. A caller without the right role gets the plain
// refusal and is never asked to confirm.
std::string owner_credit_override(bool override_allowed, const std::optional<std::string>& caller_role,
                                  std::string_view subject, std::string_view code, std::string_view hint,
                                  std::string_view message, const std::optional<std::string>& reason, bool confirmed) {
    const auto refused = [&] { return AppError::bad_request(fmt::format("{} {}", message, hint)); };
    if (!override_allowed) throw refused();
    if (!caller_role || (*caller_role != "owner" && *caller_role != "admin")) throw refused();
    // Asked before the reason is looked at, under the caller's own code; a missing reason has a
    // separate code, so the two prompts can be told apart.
    if (!confirmed)
        throw AppError::needs_confirm(
            code,
            fmt::format("{} Bạn là chủ/quản trị — nhập lý do và bấm \"Vẫn lưu\" nếu vẫn muốn vượt hạn mức.", message));
    // A reason of blanks only counts as none, since the note would otherwise end with nothing
    // after its label.
    if (!reason || core::is_blank(*reason))
        throw AppError::needs_confirm(
            "credit_limit_reason_required",
            fmt::format("{} Vẫn lưu vượt hạn mức thì PHẢI nhập lý do (app ghi lại vào nhật ký).", message));
    return fmt::format("Chủ xác nhận vượt hạn mức nợ {} — {} Lý do: {}", subject, message, core::trimmed(*reason));
}

double customer_debt_before_for_limit(db::Session& tx, std::string_view customer_id) {
    auto c = tx.query_opt(kDebtCustomerCreditLimit, customer_id);
    // A missing customer gives 0 as well, and the debt query is skipped in both cases.
    if (!c || !(c->get<double>(0) > 0)) return 0;
    return current_customer_debt(tx, customer_id);
}

std::optional<std::string> check_customer_credit_limit(db::Session& tx, std::string_view customer_id,
                                                       std::string_view user_id, double debt_before,
                                                       const std::optional<std::string>& over_limit_reason,
                                                       bool confirm_over_limit, bool owner_override) {
    // The name comes with the limit in one read because the audit note needs it.
    auto c = tx.query_opt(kDebtCustomerCreditLimitName, customer_id);
    const double limit = c ? c->get<double>(0) : 0;
    // Also guards the name read further down: a missing customer has limit 0 and leaves here, so
    // past this line `c` holds a row.
    if (!(limit > 0)) return std::nullopt;
    // Must run after the order's effects are written on `tx`; earlier it would equal debt_before
    // and no excess would be found.
    const double debt_after = current_customer_debt(tx, customer_id);
    if (!credit_limit_exceeded(limit, debt_before, debt_after)) return std::nullopt;
    // Read only once the limit is exceeded. An unknown user or a NULL role leaves this empty,
    // which owner_credit_override refuses.
    std::optional<std::string> role;
    if (auto r = tx.query_opt(kDebtUserRole, user_id); r && !r->is_null(0)) role = r->get<std::string>(0);
    return owner_credit_override(owner_override, role, fmt::format("khách '{}'", c->get<std::string>(1)),
                                 "credit_limit_exceeded", "Giảm đơn hoặc thu bớt nợ trước.",
                                 credit_limit_message(debt_after, limit), over_limit_reason, confirm_over_limit);
}

}  // namespace mervane::debt
