#pragma once
// Replaying the valuation ledger with moving-average cost: the closing
// position of every stock key, and the opening, inbound, outbound and closing
// figures of every product and warehouse over a range. Two cost scopes: per
// warehouse (each product, warehouse and lot keeps its own average) and
// company-wide (lot-less stock of a product shares one average across
// warehouses; transfers move quantity, never the average). Goods with a lot
// are averaged per lot in both. Pure: a ledger in memory in, figures out.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engines/cost_replay/position_replay.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::valuation {

struct ClosingPosition {
    std::string product_id;
    std::string warehouse_id;
    std::string lot;  // "" for none
    double quantity = 0;
    double avg_cost = 0;
    bool operator==(const ClosingPosition&) const = default;
};

struct StockPeriodSummary {
    std::string product_id;
    std::string warehouse_id;
    double opening_qty = 0;
    double opening_value = 0;
    double in_qty = 0;
    double in_value = 0;
    double out_qty = 0;
    double out_value = 0;  // opening + in - closing: absorbs re-valuations
    double closing_qty = 0;
    double closing_value = 0;
};

// One row applied to a position: a checkpoint sets quantity and average; an
// anchor sets the average while stock is on hand; inbound re-averages;
// outbound takes quantity at the same average.
void apply_movement_to_position(cost_replay::Position& position, const ValuationLedgerRow& row,
                                const ValuationLedger& ledger);

// One position per run of equal keys, every row applied, in ledger order.
std::vector<ClosingPosition> closing_positions_from_ledger(const ValuationLedger& ledger);

// Per stock key over [start, end] (both inclusive), lots of one product and
// warehouse added into one summary.
std::vector<StockPeriodSummary> summarize_ledger_period(const ValuationLedger& ledger, std::int64_t start,
                                                        std::int64_t end);

// Products in order of first appearance, each with its lot-less rows in ledger order.
std::vector<std::pair<LedgerName, std::vector<const ValuationLedgerRow*>>>
group_ledger_by_product(const ValuationLedger& ledger);

std::vector<StockPeriodSummary> value_stock_from_ledger(const ValuationLedger& ledger, std::int64_t start,
                                                        std::int64_t end, bool company_scope);

// The closing positions under company-wide costing: lot positions per key
// first, then every product's lot-less stock per warehouse (ascending id) at
// the one company average.
std::vector<ClosingPosition> company_closing_positions(const ValuationLedger& ledger);

// The company-wide walk of one product's lot-less rows (already in walk
// order: date, movements before anchors, seq). What sets it apart from the
// per-document company replay of the costing engine: a run of anchors with one
// date sets the average to the anchors' costs weighted by each warehouse's
// positive quantity in this replay (the last anchor's cost when none is
// positive), and only while the company holds stock.
class CompanyLedgerWalk {
public:
    // Before each row: the average the row meets.
    double average() const noexcept { return average_; }
    double quantity() const noexcept { return quantity_; }
    // Rows of one anchor run must be given together.
    void apply_movement(const ValuationLedgerRow& row);
    void apply_anchor_run(const std::vector<const ValuationLedgerRow*>& run);
    // A run of one product's checkpoint rows (one date): the walk's state there.
    void apply_checkpoint_run(const std::vector<const ValuationLedgerRow*>& run);
    // Warehouse quantities, by warehouse name in byte order.
    const std::vector<std::pair<std::string_view, double>>& warehouses() const noexcept { return ordered_; }
    double warehouse_quantity(std::string_view warehouse) const noexcept;
    explicit CompanyLedgerWalk(const ValuationLedger& ledger) : ledger_(&ledger) {}

private:
    double& slot(std::string_view warehouse);
    const ValuationLedger* ledger_;
    double quantity_ = 0;
    double average_ = 0;
    std::vector<std::pair<std::string_view, double>> ordered_;  // few warehouses: a sorted vector
};

// The checkpoints at `period_end` of the ledger loaded up to at least that
// second: every key with a row dated up to it, in the scope asked for
// (company-wide: goods without a lot one row per warehouse of the product).
// Replaying the ledger from them gives what replaying every row gives.
std::vector<StockCheckpoint> checkpoints_from_ledger(const ValuationLedger& ledger, std::int64_t period_end,
                                                     bool company_scope);

// One product's lot-less rows in company walk order, rows dated after `end` left out.
std::vector<const ValuationLedgerRow*> company_walk_order(std::vector<const ValuationLedgerRow*> rows,
                                                          std::int64_t end);

}  // namespace mervane::valuation
