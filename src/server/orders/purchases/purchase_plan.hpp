#pragma once
// What a new purchase order becomes, decided from the request and what the
// save read for it: the header warehouse, the priced lines with their unit
// factors and costs, the stock movements, the totals, whether the fees are
// spread into the cost, and the payment. No database, no clock: every
// refusal is the exact text the clerk sees, in the order the save refuses.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "orders/purchases/dto.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/stock_key.hpp"
#include "engines/checks/lot_key.hpp"

namespace mervane::handlers::purchases_api {

inline constexpr std::string_view kPurchaseGone = "Không tìm thấy đơn mua";
inline constexpr std::string_view kPurchaseEditedElsewhere = "Đơn đã được người khác sửa, tải lại";

// (product, unit name) to its conversion factor as stored.
using PurchaseUnitFactors = std::map<std::pair<std::string, std::string>, double>;
// The factor of a line unit: 1 for a unit without a row or with a factor
// not above 0, as a single lookup would.
double purchase_unit_factor(const PurchaseUnitFactors& factors, const std::string& product_id,
                            const std::string& unit) noexcept;

// One priced line, shared by creation and the full rewrite.
struct PricedPurchaseLine {
    CreatePurchaseItemRequest line;  // normalised
    std::string warehouse_id;        // the line warehouse
    double net = 0;
    double vat_amount = 0;
    double line_total = 0;
    std::int32_t sort_order = 0;
    double unit_cost = 0;  // purchase unit cost per line unit
    double base_qty = 0;
};

struct PurchaseProductFacts {
    std::string base_unit, code, name;
    bool tracks = false, active = false;
};

// Everything a new order is decided on, read in one go.
struct PurchaseContext {
    std::optional<bool> supplier_active;      // nothing: no such supplier
    std::set<std::string> active_warehouses;  // of the ones the request names
    std::unordered_map<std::string, PurchaseProductFacts> products;
    std::set<std::string> rounding_units;  // base units whose quantities must be whole
    PurchaseUnitFactors factors;
    bool cost_includes_vat = false;  // the line cost carries its VAT
    bool lot_costing = false;        // costing by lot: every line needs one
    bool fee_in_cost = false;        // the extra fees go into the cost
};

// One line into stock: its 'in' movement at the line's unit cost (rounded as
// purchase costs are). `lot` is already normalised (none = no lot).
struct PurchaseStockIn {
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot;
    double base_qty = 0;
    double value = 0;          // purchase unit cost × quantity
    double purchase_cost = 0;  // purchase unit cost per line unit
    std::optional<std::int64_t> expires_at;
};
documents::stock_ledger::Movement purchase_stock_movement(const PurchaseStockIn& in);

struct PurchasePlan {
    std::string header_warehouse;
    std::vector<PricedPurchaseLine> lines;
    std::vector<documents::stock_ledger::Movement> movements;  // one per line, in line order
    double subtotal = 0, vat_total = 0;
    double fees[3] = {0, 0, 0};
    double total = 0;
    // Paid at creation: a payment voucher of this amount, then the order
    // settled from it (stored first as nothing paid, all remaining, pending).
    double paid = 0;
    // Stored with the order: how its costs were taken, so a later edit
    // costs it the same way whatever the settings say then.
    bool cost_includes_vat = false;
    bool fee_in_cost = false;
    // The fees are spread over the stored lines' costs after the stock-in.
    bool spread_fees = false;
};

// The supplier and the warehouses: NotFound / BadRequest in this order; the
// order's warehouse on success.
std::string check_purchase_parties(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx);
// The lines priced against the products: first the whole-unit rule over all
// lines, then line by line the product and its lot.
std::vector<PricedPurchaseLine> price_purchase_lines(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx,
                                                     const std::string& header_warehouse);
// Both of the above, then the totals and the payment (BadRequest when it is
// above the total by more than a cent). The request's lines are normalised.
PurchasePlan plan_purchase(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx);

// The stored order an edit starts from.
struct StoredPurchaseHeader {
    double paid = 0;
    std::string warehouse_id;
    std::int64_t order_date = 0;
    std::string supplier_id;
    double subtotal = 0, vat_total = 0;
    double fees[3] = {0, 0, 0};
    bool cost_includes_vat = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<bool> fee_in_cost;
};

// A stored line: its lot under the one lot rule, its warehouse the order's
// when blank.
struct StoredPurchaseLine {
    std::string product_id, unit, lot, warehouse_id;
    double quantity = 0;
};

struct PurchaseEditProduct {
    std::string base_unit, code, name;
    bool tracks = false, active = true;
};

// Everything an edit is decided on, read under its locks (the order row
// among them).
struct PurchaseEditContext {
    std::string order_id;
    StoredPurchaseHeader stored;
    std::string order_warehouse;           // the order's warehouse after the edit
    std::set<core::StockKey> locked_keys;  // the stock keys the write holds
    std::int64_t now = 0;
    bool fee_in_cost = false;  // the fees go into this order's cost
    bool lot_costing = false;  // costing by lot: every new line needs one
    double returns_total = 0;  // header edit: the order's supplier returns
    // Full rewrite: the returns that forbid it, the stored lines, and what
    // the new lines are priced against.
    std::int64_t returns_count = 0;
    blockers::BlockingDocs returns;  // read when there are any
    std::vector<StoredPurchaseLine> stored_lines;
    PurchaseUnitFactors factors;              // factors above 0 of the stored and the new lines' products
    std::set<std::string> active_warehouses;  // of the new lines' own warehouses
    std::unordered_map<std::string, PurchaseEditProduct> products;
    std::set<std::string> rounding_units;
};

struct PurchaseEditPlan {
    double fees[3] = {0, 0, 0};
    std::optional<double> held[3];  // the fees the edit sets; nothing keeps the stored one
    double total = 0;               // header edit: less the returns
    bool recost_fees = false;       // the stored lines' costs take the fees again
    // Full rewrite.
    bool rewrite = false;
    std::unordered_map<checks::LotKey, double> stored_qty;  // what the stored lines put in stock, in base units
    std::vector<checks::LotKey> stored_keys;                // their cost is rebuilt once they are out
    std::vector<PricedPurchaseLine> lines;
    std::vector<documents::stock_ledger::Movement> movements;
    double subtotal = 0, vat_total = 0;
    std::int64_t movement_at = 0;  // the new movements keep the order's first time
};

// The edit of a stored order: the header alone (`items` absent) or a full
// rewrite of its lines. Refusals in this order: a rewrite of an order with
// supplier returns, a stored line whose key the write does not hold, a new
// line's warehouse out of use, a broken whole unit, then line by line the
// product and its lot; last a total below what was paid.
PurchaseEditPlan plan_purchase_edit(const UpdatePurchaseOrderRequest& req, const PurchaseEditContext& ctx);

}  // namespace mervane::handlers::purchases_api
