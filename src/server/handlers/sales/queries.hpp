#pragma once
// The SQL of sale orders shared by creation, the line rewrite of an update,
// deletion and the reads: settings, masters of all lines, stock on hand, the
// batched line writes, fee lines and the order read back. Every function runs
// on the session it is given; none begins or commits a transaction. Deposits,
// commissions and the credit limit are rule modules of their own.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app_settings/shop_settings.hpp"
#include "core/stock_key.hpp"
#include "db/inventory_ledger.hpp"
#include "handlers/sales/dto.hpp"
#include "handlers/sales/sale_rules.hpp"
#include "sale_commissions/sale_commissions.hpp"

namespace mervane::db {
class Pool;
class Session;
class Tx;
class Row;
}  // namespace mervane::db

namespace mervane::handlers::sales_api {

inline constexpr std::string_view kSaleOrderGone = "Đơn bán không tồn tại (có thể đã bị xoá)";

// Every setting a sale write decides on, read in one statement on the pool
// before the transaction begins (a setting changed meanwhile counts at the
// next save). Texts and defaults as the shop settings readers give them.
struct SaleSettings {
    bool allow_negative_stock = false;
    std::string cost_method = "average";
    bool expired_lot_confirm = true;
    bool owner_override = true;
    FeeLabelConfig fee_labels;
    sale_commissions::CommissionMode commissions;
    // The whole record, for the rules the save calls further down.
    app_settings::ShopSettings shop;
};
SaleSettings sale_settings_of(const app_settings::ShopSettings& shop);
SaleSettings read_sale_settings(db::Pool& pool);

struct SaleProduct {
    std::string code;
    std::string name;
    std::string unit;
    bool track_lot_serial = false;
    bool is_active = true;
};
// Products of the lines with their unit factors and the base units that must
// stay whole: three statements, however many lines.
struct SaleMasters {
    std::unordered_map<std::string, SaleProduct> products;
    std::map<std::pair<std::string, std::string>, double> unit_factors;  // (product, unit) -> factor as stored
    std::set<std::string> rounding_units;
    // quantity × the unit's positive factor, else the quantity itself.
    double base_qty(const std::string& product_id, const std::string& unit, double quantity) const;
    std::string label(const std::string& product_id) const;
};
SaleMasters load_sale_masters(db::Session& s, const std::vector<std::string>& product_ids);

// "{code} - {name}", or "(hàng hoá không còn tồn tại)" when the row is gone.
// A failed read is an error: inside a transaction it has already aborted it.
std::string product_display_label(db::Session& s, std::string_view product_id);
// The name, or "(kho không còn tồn tại)" when the row is gone.
std::string warehouse_display_name(db::Session& s, std::string_view warehouse_id);
// The active ones among the ids.
std::set<std::string> active_warehouses(db::Session& s, const std::vector<std::string>& ids);

// The detail text of a sold lot past its expiry at `at`, or nothing.
struct SoldLot {
    std::string product_id, warehouse_id, lot;
};
// The detail text of each sold lot past its expiry at `at`, or nothing, in
// the lots' order: one read for the whole order.
std::vector<std::optional<std::string>> expired_lot_details(db::Session& s, const std::vector<SoldLot>& lots,
                                                            std::int64_t at);

// Quantity on hand by (product, warehouse, lot as stored or "").
using OnHand = std::unordered_map<db::StockPositionKey, double, db::StockPositionKeyHash>;
OnHand read_on_hand(db::Session& tx, const std::vector<std::string>& product_ids);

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
using CostKeys = std::unordered_set<db::StockPositionKey>;
// Items, 'out' movements (with their stock) and sale price history
// of every line in a handful of batched statements; adds the cost keys.
void write_sale_lines(db::Session& tx, std::string_view order_id, std::string_view customer_id,
                      std::int64_t order_date, std::int64_t now, const std::vector<PreparedLine>& lines,
                      CostKeys& cost_keys);

// Fee lines of a new order (no earlier lines): the sum kept.
double insert_new_sale_fees(db::Session& tx, std::string_view order_id,
                            const std::optional<std::vector<CreateSaleFeeRequest>>& fees, std::int64_t now,
                            const FeeLabelConfig& config);
// Replaces the order's fee lines when fees are given (a label keeps the flag
// it was stored with) and answers the sum of the order's fee lines.
double save_sale_order_fees(db::Session& tx, std::string_view order_id,
                            const std::optional<std::vector<CreateSaleFeeRequest>>& fees, std::int64_t now,
                            const FeeLabelConfig& config);

// The shared SELECT of an order with its names, without a WHERE clause.
extern const std::string_view kSaleOrderSelectSql;
SaleOrderRow sale_order_from_row(const db::Row& row);
std::optional<SaleOrderRow> find_sale_order(db::Session& s, std::string_view id, std::int64_t* wh_count);
std::vector<SaleOrderItemRow> load_sale_order_items(db::Session& s, std::string_view order_id);
std::vector<SaleOrderFeeRow> load_sale_order_fees(db::Session& s, std::string_view order_id);
// The order object: the record's keys sorted, multi_warehouse added, and
// "Nhiều kho" as warehouse name when the lines leave from two or more.
boost::json::value sale_order_to_json(const SaleOrderRow& order, std::int64_t wh_count);
// Cost figures blanked on the order and each of its lines.
void strip_sale_cost_fields(boost::json::value& order);
// {"data": order with lines} as create and update answer it (fees null).
// The answer of a save, read on the saving transaction before it commits: once
// committed, a save is reported as done, never as a failure that invites a
// second, duplicate order. `with_costs`: the caller may see cost fields.
boost::json::value saved_sale_answer(db::Session& s, bool with_costs, std::string_view order_id);

}  // namespace mervane::handlers::sales_api
