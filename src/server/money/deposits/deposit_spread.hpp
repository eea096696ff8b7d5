#pragma once
// How a customer's deposits spread over the lines of a sale: the quantities a
// deposit holds at its price, and the deposit money each line may use. Pure:
// the sale reads the deposits (locked) and writes what these answer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/deposits/customer_deposits.hpp"

namespace mervane::deposits {

struct DepositLinePart {
    std::optional<std::string> deposit_item_id;
    double quantity = 0;
    double unit_price = 0;
    double deposit_base_qty = 0;
    bool operator==(const DepositLinePart&) const = default;
};
// Splits one sale line over the held quantities of its product, consuming them
// from `items`; the parts' quantities add up to the line's exactly. A line
// unit without a factor (line_factor none) is sold whole at its own price.
std::vector<DepositLinePart> deposit_line_qty(std::vector<UsableDepositItem>& items, std::string_view product_id,
                                              std::optional<double> line_factor, double quantity, double unit_price);
// Whether any held quantity of the product is left (the split is worth a factor read).
bool has_usable_item(const std::vector<UsableDepositItem>& items, std::string_view product_id) noexcept;

struct DepositLineAmount {
    std::string product_id;
    double amount = 0;
};
struct DepositAllocation {
    std::string deposit_id;
    double remaining = 0;
    double used = 0;
    bool operator==(const DepositAllocation&) const = default;
};
std::vector<DepositAllocation> allocate_deposits_to_lines(const std::vector<ReceivedDeposit>& deposits,
                                                          const std::vector<DepositLineAmount>& lines);
struct DepositApplication {
    std::string deposit_id;
    double amount = 0;
    double new_remaining = 0;
    bool completed = false;
    bool operator==(const DepositApplication&) const = default;
};
// What each allocation pays of the order total, in order; never more than is
// left to cover or than the deposit holds, nothing of 0.01 or less.
std::vector<DepositApplication> apply_deposit_money(const std::vector<DepositAllocation>& allocations, double total);

}  // namespace mervane::deposits
