#pragma once
// What a return save decides, apart from the database: the lines checked
// against the source order (what it traded, what its returns took back, the
// prices it used), placed over the order's warehouses, valued, and turned
// into the rows and movements the write then stores. Everything it reads
// comes in one ReturnContext, loaded after the locks; the refusals it throws
// are the save's own, checked in one fixed order, so that a return with
// several faults is always refused for the same one.
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orders/returns/return_rules.hpp"
#include "orders/returns/return_save.hpp"
#include "orders/returns/return_save_steps.hpp"
#include "engines/checks/lot_key.hpp"

namespace mervane::returns {

// The switches a save decides with, from its one read of the shop's settings.
struct ReturnSaveSettings {
    bool allow_negative = false;
    // A supplier return against an order may change the order's price.
    bool price_editable = false;
    // A supplier return without an order costs its goods with their VAT.
    bool cost_with_vat = false;
};

// The request as the save hands it to the plan: its lines already trimmed
// and checked on their own, with their quantities in base units.
struct ReturnPlanRequest {
    const ReturnSaveKind* kind = nullptr;
    ReturnInput input;
    std::vector<double> base;  // per line
    std::optional<std::string> order_id;
    ReturnSaveSettings settings;
};

// One line of the order that carries a sale cost, in the order of the read.
struct OrderCostLine {
    std::string product_id;
    std::string warehouse_id;
    double cost = 0;
};

// The discount and VAT of a purchase order's lines of one product: over all
// of them and per unit (trimmed) the lines used.
struct PurchaseCostRates {
    struct Sums {
        double gross = 0;    // sum of quantity x price
        double net = 0;      // sum of line_total - vat_amount
        double vat_pct = 0;  // the highest
    };
    Sums all;
    std::map<std::string, Sums> units;
};

// Everything the plan decides on, read in one go after the locks (and after
// an edit took its stored return back out).
struct ReturnContext {
    UnitFactors factors;
    ReturnProducts products;
    // The source order's cells of the returned products and what it traded.
    std::unordered_map<std::string, OrderProductCells> order_cells;
    OrderTraded traded;
    // Stock by (product, warehouse, lot text) of the returned products, and
    // the warehouses' names, for goods sent back to the supplier under the
    // stock check only.
    std::map<checks::LotKey, double> on_hand;
    std::unordered_map<std::string, std::string> warehouse_names;
    // A customer return against an order: the order's rates and sale costs.
    SaleReturnRates sale_rates;
    std::vector<OrderCostLine> sale_costs;
    // A supplier return against an order: its cost rule and rates.
    bool cost_includes_vat = false;
    std::unordered_map<std::string, PurchaseCostRates> purchase_rates;
    // The order's total as it stands (after an edit handed its cut back).
    double order_total = 0;
};

// How a movement is costed when it is posted. A known cost is used as is;
// else the cell's average as the earlier movements of the product left it,
// when above 0; else the product's purchase cost, or the given fallback.
struct PlannedCost {
    std::optional<double> known;
    bool fallback_purchase = false;
    double fallback = 0;
    bool operator==(const PlannedCost&) const = default;
};

struct PlannedMovement {
    // The request line it moves: the placements of a customer's line are
    // costed together, before any of them is posted.
    std::size_t line = 0;
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot;
    bool in = true;
    double quantity = 0;  // base units
    PlannedCost cost;
    bool operator==(const PlannedMovement&) const = default;
};

struct PlannedLine {
    std::string product_id;
    double quantity = 0;
    double price = 0;
    double line_total = 0;
    std::optional<std::string> lot;
    double vat_pct = 0;
    std::optional<std::string> unit;
    bool operator==(const PlannedLine&) const = default;
};

struct ReturnPlan {
    std::vector<PlannedLine> lines;
    std::vector<PlannedMovement> movements;  // line by line, placement by placement
    double total = 0;
    // A customer return's revenue cut, a supplier return's cost credit.
    double figure = 0;
    bool operator==(const ReturnPlan&) const = default;
};

// Pure: refusals are AppErrors with the save's texts, in its order (every
// product against the order in byte order of its id, each line's price, the
// stock of goods sent back without an order, then the placement line by line).
ReturnPlan plan_return(const ReturnPlanRequest& request, const ReturnContext& context);

}  // namespace mervane::returns
