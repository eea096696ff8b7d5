/*
 * Spreads customer deposits over sale lines, once by quantity and once by money. For quantity, a
 * line is split into parts priced from deposit items, with any rest at the line's own price. For
 * money, allocation first finds how much of each deposit the lines can absorb, and its result then
 * limits what is applied to the total. Inputs are consumed in the order given, so the caller's
 * ordering decides which deposit is used first.
 */
#include "money/deposits/deposit_spread.hpp"

#include <algorithm>
#include <cmath>

namespace mervane::deposits {

bool has_usable_item(const std::vector<UsableDepositItem>& items, std::string_view product_id) noexcept {
    return std::any_of(items.begin(), items.end(), [&](const UsableDepositItem& i) {
        return i.product_id == product_id && i.remaining_base_qty > 1e-9;
    });
}

// Reduces remaining_base_qty in the caller's items, so passing the same vector for the next line
// prevents the same goods being used twice. With factor 12, quantity 2 needs 24 base units; an
// item holding 18 gives a part of 1.5, and the other 0.5 keeps unit_price.
std::vector<DepositLinePart> deposit_line_qty(std::vector<UsableDepositItem>& items, std::string_view product_id,
                                              std::optional<double> line_factor, double quantity, double unit_price) {
    const std::vector<DepositLinePart> whole{DepositLinePart{std::nullopt, quantity, unit_price, 0}};
    if (!has_usable_item(items, product_id) || !(quantity > 0) || !line_factor) return whole;
    const double factor = *line_factor;
    double need = factor * quantity;
    std::vector<DepositLinePart> parts;
    for (auto& item : items) {
        if (need <= 1e-9) break;
        if (item.product_id != product_id || item.remaining_base_qty <= 1e-9) continue;
        double price = 0;
        if (item.unit_factor) {
            // Converts the price per item unit to base, then to the line's unit: 10 at factor 2
            // becomes 60 at factor 12.
            price = item.unit_price / *item.unit_factor * factor;
        } else {
            // Without its own factor the item's price cannot be converted, so it serves only lines
            // already in base units.
            if (std::fabs(factor - 1) >= 1e-12) continue;
            price = item.unit_price;
        }
        const double take = std::min(item.remaining_base_qty, need);
        item.remaining_base_qty -= take;
        need -= take;
        parts.push_back(DepositLinePart{item.id, take / factor, price, take});
    }
    if (parts.empty()) return whole;
    const bool uncovered = need > 1e-9;
    if (uncovered) parts.push_back(DepositLinePart{std::nullopt, need / factor, unit_price, 0});
    if (parts.size() == 1 && !uncovered) {
        parts.front().quantity = quantity;
    } else {
        double others = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) others += parts[i].quantity;
        // The last part takes the remainder, so division rounding does not move the sum away from
        // the line quantity.
        parts.back().quantity = quantity - others;
    }
    return parts;
}

std::vector<DepositAllocation> allocate_deposits_to_lines(const std::vector<ReceivedDeposit>& deposits,
                                                          const std::vector<DepositLineAmount>& lines) {
    // Capacity is shared by all deposits, so a line amount is covered once. Deposits of 50 and 40
    // on one line of 70 use 50 and 20.
    std::vector<double> capacity;
    capacity.reserve(lines.size());
    for (const auto& l : lines) capacity.push_back(std::max(l.amount, 0.0));
    std::vector<DepositAllocation> out;
    for (const auto& d : deposits) {
        double left = d.remaining;
        double used = 0;
        for (std::size_t i = 0; i < lines.size() && left > 0.01; ++i) {
            if (!d.products.contains(lines[i].product_id) || !(capacity[i] > 0)) continue;
            const double take = std::min(left, capacity[i]);
            capacity[i] -= take;
            left -= take;
            used += take;
        }
        if (used > 0.01) out.push_back(DepositAllocation{d.id, d.remaining, used});
    }
    return out;
}

std::vector<DepositApplication> apply_deposit_money(const std::vector<DepositAllocation>& allocations, double total) {
    std::vector<DepositApplication> out;
    double uncovered = total;
    for (const auto& a : allocations) {
        if (uncovered <= 0.01) break;
        const double amount = std::min({uncovered, a.used, a.remaining});
        // Skips rather than stops, since a later allocation may still cover the total.
        if (amount <= 0.01) continue;
        const double left = a.remaining - amount;
        out.push_back(DepositApplication{a.deposit_id, amount, left, left <= 0.01});
        uncovered -= amount;
    }
    return out;
}

}  // namespace mervane::deposits
