#pragma once
// The credit-limit test of a sale or a purchase: whether a save leaves the
// partner's debt above its limit, the refusal text, and the owner's override
// with a reason kept for the audit log. The customer side reads the limit and
// the debt on the saving transaction, after the order's effects are written.
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::debt {

// Exceeded only when the debt ends more than 0.01 above the limit and rose by
// more than 0.01; a limit of 0 or less is no limit.
bool credit_limit_exceeded(double limit, double debt_before, double debt_after) noexcept;
std::string credit_limit_message(double debt_after, double limit);
// The owner's override of an exceeded limit: the audit note when confirmed
// with a reason by an owner or admin (role compared exactly), else the refusal.
std::string owner_credit_override(bool override_allowed, const std::optional<std::string>& caller_role,
                                  std::string_view subject, std::string_view code, std::string_view hint,
                                  std::string_view message, const std::optional<std::string>& reason, bool confirmed);

// The customer's debt before a save, for the credit-limit test; 0 without a
// limit, where the test never looks at it (the debt is the costliest read of
// a sale). Read under the customer's money key.
double customer_debt_before_for_limit(db::Session& tx, std::string_view customer_id);

// The test after the order's effects are written: the audit note of a
// confirmed excess, nothing when within the limit, or the refusal.
std::optional<std::string> check_customer_credit_limit(db::Session& tx, std::string_view customer_id,
                                                       std::string_view user_id, double debt_before,
                                                       const std::optional<std::string>& over_limit_reason,
                                                       bool confirm_over_limit, bool owner_override);

}  // namespace mervane::debt
