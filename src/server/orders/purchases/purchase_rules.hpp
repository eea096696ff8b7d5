#pragma once
// The pure rules of a purchase order: the line and fee checks, the lot and
// warehouse normalisation, line amounts, the header warehouse, fee labels,
// the landed cost of a line group, the stock-in reversal and the discount
// shown for a stored line. No I/O; every refusal has its exact text.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "orders/purchases/dto.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "engines/checks/lot_key.hpp"

namespace mervane::handlers::purchases_api {

// Unit costs: non-finite → 0; within 1e-6 of a whole number → that number;
// else 4 decimals; never −0.
double purchase_cost_round(double x) noexcept;

// BadRequest for an empty list or the first bad line ("Dòng {n}: …").
void validate_purchase_lines(const std::vector<CreatePurchaseItemRequest>& lines);
// BadRequest "Phí khác không được âm" for a negative or non-finite fee.
void validate_purchase_fees(const std::optional<double>& fee_1, const std::optional<double>& fee_2,
                            const std::optional<double>& fee_3);

// The one lot rule at the request boundary: lot trimmed, blank = none; the
// line warehouse trimmed, blank = the order's. Checks, stored lines, stock
// rows, movements, recost groups and reversals all see these values.
void normalize_purchase_lines(std::vector<CreatePurchaseItemRequest>& lines);

std::optional<std::string> resolve_purchase_header_warehouse(const std::optional<std::string>& request_warehouse,
                                                             const std::vector<CreatePurchaseItemRequest>& lines,
                                                             const std::optional<std::string>& fallback);

struct PurchaseLineAmounts {
    double net = 0;
    double vat_amount = 0;
    double line_total = 0;
    bool operator==(const PurchaseLineAmounts&) const = default;
};
PurchaseLineAmounts purchase_line_discount(const CreatePurchaseItemRequest& line);

// The three labels as stored: a JSON array of exactly three texts.
std::string normalize_fee_labels(const std::vector<std::string>& labels);

core::AppError lot_required_error(bool tracks_lots, std::string_view code, std::string_view name);

// One stored line as the landed cost sees it.
struct CostedPurchaseLine {
    checks::LotKey key;
    double line_cost = 0;   // quantity × the line's purchase unit cost
    double base_qty = 0;    // quantity in base units
    double fee_weight = 0;  // net amount, not below 0
};
// The unit cost per base unit of each group: fees shared by net amount,
// else by base quantity; then cost rounding.
std::map<checks::LotKey, double> landed_unit_costs(const std::vector<CostedPurchaseLine>& lines, double fee_pool);

// Taking a purchased quantity b at unit cost u back out of a stock row
// (q, a): the row's new (quantity, average), never negative.
std::pair<double, double> reverse_purchase_stock(double q, double a, double b, double u) noexcept;

// The discount a stored line shows. Saving rounds the gross amount to whole
// dong, so the shown discount starts from the same rounded gross; otherwise
// a price like 100.4 would show a discount nobody entered.
struct DerivedDiscount {
    double amount = 0;
    double pct = 0;
    bool operator==(const DerivedDiscount&) const = default;
};
DerivedDiscount derive_purchase_discount(double quantity, double unit_price, double line_total,
                                         double vat_amount) noexcept;

// True when some lot key's (product, warehouse) pair is not locked.
bool any_key_outside_locks(const std::unordered_map<checks::LotKey, double>& keys,
                           const std::set<core::StockKey>& locked);

}  // namespace mervane::handlers::purchases_api
