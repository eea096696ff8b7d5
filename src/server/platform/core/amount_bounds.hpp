#pragma once
// How large a figure the program takes in. Money and quantities are doubles;
// a finite double may still be 1.7e308, and such a value, once stored, makes
// every sum over it overflow. No shop figure comes near these bounds, and up
// to them a double still holds whole dong and thousandths exactly.
//
// The import cell readers apply it to every number cell, by the kind of the
// field the cell fills; the request body readers to every number member of a
// request record, by the member's name (member_amount_kind).
#include <string_view>

namespace mervane::core {

enum class AmountKind : unsigned char { money, quantity };

inline constexpr double kMaxMoney = 1e15;
inline constexpr double kMaxQuantity = 1e12;

constexpr double amount_bound(AmountKind kind) noexcept {
    return kind == AmountKind::quantity ? kMaxQuantity : kMaxMoney;
}

// NaN and the infinities are outside too.
constexpr bool within_amount_bound(double x, AmountKind kind) noexcept {
    return x >= -amount_bound(kind) && x <= amount_bound(kind);
}

// The kind of a number member of a request record, by its name: the counts
// of goods (quantity, qty and *_qty, *_quantity, min_stock, and the unit
// factors: factor, conversion_factor, unit_factor) are quantities; every
// other figure a request carries is money or a rate, and a rate has no use
// near the money bound either.
constexpr AmountKind member_amount_kind(std::string_view member) noexcept {
    const auto ends_with = [&](std::string_view tail) { return member.ends_with(tail); };
    if (member == "quantity" || member == "qty" || member == "min_stock" || member == "factor" || ends_with("_qty") ||
        ends_with("_quantity") || ends_with("_factor"))
        return AmountKind::quantity;
    return AmountKind::money;
}

}  // namespace mervane::core
