/*
 * Turns a line's gross and its optional percent or amount into a matching pair of both, for
 * positive and negative gross alike.
 */
#include "orders/line_discount/line_discount.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/money_round.hpp"

namespace mervane::line_discount {

Discount normalize_discount(double gross, std::optional<double> discount_pct, std::optional<double> discount_amount) {
    if (discount_amount && std::isfinite(*discount_amount)) {
        double amount = core::round_money(*discount_amount);
        // The bounds swap sides with the sign of gross: 100 gives 0..100, -100 gives -100..0.
        amount = std::max(amount, std::min(0.0, gross));
        amount = std::min(amount, std::max(0.0, gross));
        // The percent is derived from the held amount, so 150 off 100 becomes 100 and 100%. A
        // gross near zero cannot be divided by and keeps the given percent.
        const double pct = std::fabs(gross) > 1e-9 ? amount / gross * 100 : discount_pct.value_or(0);
        return {pct, amount};
    }
    const double pct = discount_pct.value_or(0);
    return {pct, core::round_money(gross * pct / 100)};
}

}  // namespace mervane::line_discount
