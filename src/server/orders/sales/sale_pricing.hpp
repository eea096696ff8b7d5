#pragma once
// Checks and prices the lines of a sale order from figures read beforehand
// (no database here): product, lot, stock on hand, expired lots, the split
// over price-held deposit quantities and the money of every stored line.
// Shared by the creation of an order and the rewrite of its lines; what the
// rewrite trusts from the old lines comes in `StoredLineKeys`.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orders/commissions/sale_commissions.hpp"
#include "orders/sales/dto.hpp"
#include "orders/sales/sale_rules.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::sales_api {

// Every setting a sale write decides on, taken from the record the request
// read once (a setting changed meanwhile counts at the next save). Texts and
// defaults as the shop settings readers give them.
struct SaleSettings {
    bool allow_negative_stock = false;
    std::string cost_method = "average";
    bool expired_lot_confirm = true;
    bool owner_override = true;
    FeeLabelConfig fee_labels;
    commissions::CommissionMode commissions;
    // The whole record, for the rules the save calls further down.
    shop_settings::ShopSettings shop;
};
SaleSettings sale_settings_of(const shop_settings::ShopSettings& shop);

struct SaleProduct {
    std::string code;
    std::string name;
    std::string unit;
    bool track_lot_serial = false;
    bool is_active = true;
};
// Products of the lines with their unit factors and the base units that must
// stay whole.
struct SaleMasters {
    std::unordered_map<std::string, SaleProduct> products;
    std::map<std::pair<std::string, std::string>, double> unit_factors;  // (product, unit) -> factor as stored
    std::set<std::string> rounding_units;
    // quantity × the unit's positive factor, else the quantity itself.
    double base_qty(const std::string& product_id, const std::string& unit, double quantity) const;
    // "{code} - {name}", or "(hàng hoá không còn tồn tại)" when the row is gone.
    std::string label(const std::string& product_id) const;
};

// A warehouse as read: its name (none when the row or its name is gone) and
// whether it is active.
struct SaleWarehouse {
    std::optional<std::string> name;
    bool active = false;
};
using SaleWarehouses = std::map<std::string, SaleWarehouse>;
// The name, or "(kho không còn tồn tại)" when the row is gone.
std::string warehouse_display_name(const SaleWarehouses& warehouses, const std::string& warehouse_id);

// Quantity on hand by (product, warehouse, lot as stored or "").
using OnHand = std::unordered_map<db::StockPositionKey, double, db::StockPositionKeyHash>;

// BadRequest "Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({:.4}) — …" for the
// first line whose base quantity is not whole in a unit that must be rounded.
void check_rounding_units(const SaleMasters& m, const std::vector<CreateSaleItemRequest>& lines);

// What the order held before a rewrite: a product made inactive since, or a
// lot expired since, may stay where the order already had it.
struct StoredLineKeys {
    std::set<core::StockKey> stock_keys;
    std::set<db::StockPositionKey> lot_keys;  // lot trimmed, "" for none
};

// Whether the line's lot is one the expiry check looks at: the setting is
// on, the line names a lot, and a rewrite did not already hold it.
bool sale_lot_needs_expiry_check(const CreateSaleItemRequest& line, std::string_view order_warehouse,
                                 const SaleSettings& settings, const StoredLineKeys* stored);

// The figures the pricing of the lines reads, one batch per table, under the
// stock locks.
struct SalePricingInputs {
    OnHand on_hand;
    SaleWarehouses warehouses;                            // of the lines, for the stock refusal
    std::vector<std::optional<std::int64_t>> lot_expiry;  // per line: its lot's expiry, when checked and known
    std::vector<double> costs;                            // per line: the average cost of the stock it leaves
    // (product, unit) -> deposit unit factor, for every product a usable deposit holds.
    std::map<std::pair<std::string, std::string>, std::optional<double>> deposit_factor;
};

// One stored line of the order with what its writes need.
struct PreparedLine {
    CreateSaleItemRequest line;  // quantity and unit price of the part
    std::string warehouse_id;
    std::optional<std::string> deposit_item_id;
    double deposit_base_qty = 0;
    double base_qty = 0;
    LineMoney money;
    double vat_pct = 0;
    double cost_price = 0;
    std::int32_t sort_order = 0;
};

struct PricedOrder {
    std::vector<PreparedLine> parts;
    double subtotal = 0;
    double discount_total = 0;
    double vat_total = 0;
};

// Throws the line's refusal (NotFound, BadRequest, NeedsConfirm "lot_expired").
// `stored` is null for a new order. Lines are already normalised; the
// deposit items are drawn on a copy.
PricedOrder price_sale_lines(const std::vector<CreateSaleItemRequest>& lines, std::string_view order_warehouse,
                             const SaleMasters& masters, const SaleSettings& settings, const SalePricingInputs& inputs,
                             std::vector<UsableDepositItem> deposit_items, const SaleConfirmFlags& flags,
                             std::int64_t now, const StoredLineKeys* stored);

}  // namespace mervane::handlers::sales_api
