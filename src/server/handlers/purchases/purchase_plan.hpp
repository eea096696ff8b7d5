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
#include <unordered_map>
#include <utility>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "handlers/purchases/dto.hpp"

namespace mervane::handlers::purchases_api {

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
    std::optional<bool> supplier_active;       // nothing: no such supplier
    std::set<std::string> active_warehouses;   // of the ones the request names
    std::unordered_map<std::string, PurchaseProductFacts> products;
    std::set<std::string> rounding_units;      // base units whose quantities must be whole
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
    double value = 0;           // purchase unit cost × quantity
    double purchase_cost = 0;   // purchase unit cost per line unit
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
std::vector<PricedPurchaseLine> price_purchase_lines(const CreatePurchaseOrderRequest& req,
                                                     const PurchaseContext& ctx,
                                                     const std::string& header_warehouse);
// Both of the above, then the totals and the payment (BadRequest when it is
// above the total by more than a cent). The request's lines are normalised.
PurchasePlan plan_purchase(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx);

}  // namespace mervane::handlers::purchases_api
