#pragma once
// How large a figure the program takes in. Money and quantities are doubles;
// a finite double may still be 1.7e308, and such a value, once stored, makes
// every sum over it overflow. No shop figure comes near these bounds, and up
// to them a double still holds whole dong and thousandths exactly.
//
// The import cell readers apply it to every number cell, by the kind of the
// field the cell fills.
#include <string_view>

namespace mervane::core {

enum class AmountKind : unsigned char { money, quantity };

inline constexpr double kMaxMoney = 1e15;
inline constexpr double kMaxQuantity = 1e12;

constexpr double amount_bound(AmountKind kind) noexcept { return kind == AmountKind::quantity ? kMaxQuantity : kMaxMoney; }

// NaN and the infinities are outside too.
constexpr bool within_amount_bound(double x, AmountKind kind) noexcept {
    return x >= -amount_bound(kind) && x <= amount_bound(kind);
}

}  // namespace mervane::core
