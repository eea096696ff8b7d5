/*
 * Turns two available debts and two entered figures into the one amount to net, or into a refusal
 * whose message shows those figures as dong text. The ceiling is the smaller debt, the request is
 * the smaller entry, and one 0.01 tolerance serves both checks.
 */
#include "money/debt_nettings/netting_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"

namespace mervane::handlers::debt_nettings_api {

std::string format_dong(double amount) {
    std::int64_t whole = 0;
    if (!std::isnan(amount)) {
        const double r = std::round(amount);  // halves away from zero
        // This literal is 2^63 as a double, the first value a 64-bit integer cannot hold.
        // Infinities end in these two branches too, so the cast sees only values that fit.
        if (r >= 9223372036854775807.0)
            whole = std::numeric_limits<std::int64_t>::max();
        else if (r <= -9223372036854775808.0)
            whole = std::numeric_limits<std::int64_t>::min();
        else
            whole = static_cast<std::int64_t>(r);
    }
    return core::format_thousands(whole) + "đ";
}

bool is_adjustment_number(std::string_view number) { return number.starts_with("DCN-"); }

// NaN fails the comparison and counts as 0 as well.
double available_debt(double debt) { return debt > 0 ? debt : 0; }

double netted_amount_within(double receivable, double payable, double available_receivable, double available_payable) {
    const double ceiling = std::min(available_receivable, available_payable);
    if (ceiling <= 0.01)
        throw core::AppError::bad_request("Không đủ công nợ để đối trừ (phải thu KH " +
                                          format_dong(available_receivable) + ", phải trả NCC " +
                                          format_dong(available_payable) + ").");
    const double requested = std::min(receivable, payable);
    // With debts 500 and 300 the ceiling is 300: a request of 300.005 passes and is cut to 300,
    // one of 301 throws.
    if (requested > ceiling + 0.01)
        throw core::AppError::bad_request("Số đối trừ " + format_dong(requested) + " vượt mức tối đa " +
                                          format_dong(ceiling) + " (phải thu KH " + format_dong(available_receivable) +
                                          ", phải trả NCC " + format_dong(available_payable) +
                                          "). Vui lòng nhập tối đa " + format_dong(ceiling) + ".");
    return std::min(requested, ceiling);
}

}  // namespace mervane::handlers::debt_nettings_api
