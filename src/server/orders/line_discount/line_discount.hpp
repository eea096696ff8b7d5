#pragma once
// A document line's discount, given as a percent or as an amount: the one
// rule sales and purchases share, so that the same line is discounted alike
// on both sides.
#include <optional>

namespace mervane::line_discount {

struct Discount {
    double pct = 0;
    double amount = 0;
    bool operator==(const Discount&) const = default;
};

// A given finite amount wins (rounded, held within 0..gross); else the percent.
Discount normalize_discount(double gross, std::optional<double> discount_pct, std::optional<double> discount_amount);

}  // namespace mervane::line_discount
