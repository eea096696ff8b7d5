#pragma once
// The rules of a sale order that need no database: line checks, line money,
// discounts, the order warehouse, which fees count as the shop's income, the
// expiry of a lot and the refusals of an order's money. The write paths read
// their inputs, call these, and write what they answer.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "money/deposits/deposit_spread.hpp"
#include "orders/line_discount/line_discount.hpp"
#include "orders/sales/dto.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/label_list.hpp"
#include "platform/core/money_round.hpp"
#include "platform/core/shop_dates.hpp"

namespace mervane::handlers::sales_api {

// Shared with the rest of the program (platform/core): whole-dong rounding,
// dates in shop time, label lists.
using core::fmt_date_vn;
using core::fmt_datetime_vn;
using core::round_money;
using core::split_label_list;

// ---- request checks --------------------------------------------------------

// BadRequest "Dòng {n}: …" for the first bad line; an empty list is refused.
void validate_sale_lines(const std::vector<CreateSaleItemRequest>& lines);
// BadRequest "Phí khác không được âm" for a negative or non-finite slot or fee.
void validate_sale_fees(std::span<const std::optional<double>> slot_fees,
                        const std::optional<std::vector<CreateSaleFeeRequest>>& fee_lines);

// One normalisation of every line as soon as the body is read: the lot by the
// shared lot rule (trimmed, blank is no lot) and the line's warehouse id
// trimmed (blank is the order's), so checks, locks, stock rows, movements,
// cost keys and the expiry test all see the same values.
void normalize_sale_lines(std::vector<CreateSaleItemRequest>& lines);

// ---- money -----------------------------------------------------------------

using line_discount::Discount;
using line_discount::normalize_discount;

struct LineMoney {
    double gross = 0;
    Discount discount;
    double vat_amount = 0;
    double line_total = 0;
    bool operator==(const LineMoney&) const = default;
};
// One stored line: gross rounded, the discount, VAT on what is left, rounded.
LineMoney line_money(double quantity, double unit_price, std::optional<double> discount_pct,
                     std::optional<double> discount_amount, double vat_pct);

// ---- warehouses -------------------------------------------------------------

// The lines' common warehouse, else the order's when a line uses it, else the
// first line's; always trimmed. Nothing when no warehouse is named anywhere.
std::optional<std::string> resolve_sale_warehouse(const std::optional<std::string>& order_warehouse,
                                                  const std::vector<CreateSaleItemRequest>& lines,
                                                  const std::optional<std::string>& fallback);
// A line's warehouse: its own when not blank (trimmed), else the order's.
std::string line_warehouse(const CreateSaleItemRequest& line, std::string_view order_warehouse);

// ---- fees --------------------------------------------------------------------

struct FeeLabelConfig {
    std::vector<std::string> collect_labels;
    std::vector<std::string> extra_labels;
    bool fee_in_pnl = true;
};
FeeLabelConfig parse_fee_label_config(bool fee_in_pnl, std::string_view collect_text, std::string_view extra_text);
// Whether a fee is the shop's own income: not when fees never count, nor when
// its label (trimmed, Unicode lower case) is one collected for others.
bool fee_label_in_pnl(const FeeLabelConfig& config, std::string_view label);
bool extra_fee_slot_in_pnl(const FeeLabelConfig& config, int slot);
// Unicode lower case (ICU root locale).
std::string lower_text(std::string_view text);

// ---- confirmations ------------------------------------------------------------

struct SaleConfirmFlags {
    bool confirm_expired_lot = false;
    bool confirm_over_limit = false;
    std::optional<std::string> over_limit_reason;  // trimmed, never blank
};
// Only the JSON literals true/false count; never fails.
SaleConfirmFlags read_sale_confirm_flags(const boost::json::value& body);

// ---- lots and texts ------------------------------------------------------------

// 23:59:59 at UTC+7 of the day that holds the expiry instant.
std::int64_t expiry_day_end(std::int64_t expires_at) noexcept;
bool lot_expired(std::int64_t expires_at, std::int64_t at) noexcept;
std::string expired_lot_detail(std::string_view lot, std::int64_t expires_at, std::string_view product_label);
core::AppError expired_lot_error(const std::vector<std::string>& details);

// ---- deposits -----------------------------------------------------------------

// How held quantities and deposit money spread over the lines
// (money/deposits/deposit_spread).
using deposits::allocate_deposits_to_lines;
using deposits::apply_deposit_money;
using deposits::deposit_line_qty;
using deposits::DepositAllocation;
using deposits::DepositApplication;
using deposits::DepositLineAmount;
using deposits::DepositLinePart;
using deposits::has_usable_item;
using deposits::ReceivedDeposit;
using deposits::UsableDepositItem;

// ---- payment on a new order -----------------------------------------------------

// The refusals of a new order's money, in the order the clerk meets them: a
// deposit used with the rest unpaid, then an over-payment, then a cash-only
// customer left owing. Nothing when the order may be saved.
std::optional<core::AppError> new_order_money_refusal(double total, double deposit_used, double paid, bool no_credit,
                                                      std::string_view customer_name);
// The payment added by an edit: the rise of the paid amount (0 when none), or
// the refusal of a fall or of paying above the total.
double added_payment(double requested, double paid, double total);
// 'pending' / 'partial' / 'paid' with exact comparisons.
std::string exact_payment_status(double paid, double remaining);

}  // namespace mervane::handlers::sales_api
