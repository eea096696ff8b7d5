#pragma once
// The commission rows of a sale order: which rule pays for a line, what it
// pays, and the rebuild of an order's rows from its stored lines after every
// save. Revenue-tier commissions are computed by the reports from revenue
// instead, so under that mode an order keeps no rows of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::commissions {

struct CommissionRule {
    std::string commission_type;
    double value = 0;
    bool operator==(const CommissionRule&) const = default;
};
// With priority "group" the group rule first, otherwise the product rule first.
std::optional<CommissionRule> choose_commission_rule(bool group_priority,
                                                     const std::optional<CommissionRule>& product_rule,
                                                     const std::optional<CommissionRule>& group_rule);
// "pct": revenue × value ÷ 100; any other type: base quantity × value.
double commission_amount(const CommissionRule& rule, double line_revenue, double base_qty) noexcept;
// Amounts within 0.0001 of zero write no row.
bool commission_worth_writing(double amount) noexcept;

// The two shop switches the rebuild obeys.
struct CommissionMode {
    bool revenue_tier = false;    // commission_mode "revenue_tier": no rows per order
    bool group_priority = false;  // commission_priority "group": a group rule beats a product rule
};

// Rebuilds the order's commission rows from its stored lines, with the rules
// in force on the order's date. Every read runs on the saving transaction; a
// failed read fails the save, it never quietly means "no commission".
void rebuild_sale_commissions(db::Session& tx, std::string_view order_id, std::int64_t now, const CommissionMode& mode);

}  // namespace mervane::commissions
