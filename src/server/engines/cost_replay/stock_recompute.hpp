#pragma once
// The inventory table is a cache of the movement ledger: one row per product,
// warehouse and lot with its quantity and average cost. These bring it back
// in line with the ledger, on the caller's connection or transaction (they
// never begin or commit one). Callers that change stock hold the stock locks
// of the keys first.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engines/checks/lot_key.hpp"
#include "engines/cost_replay/position_replay.hpp"

namespace boost::json {
class value;
}

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

// Replays one key's ledger (closed-month anchors included) and writes its row,
// or deletes the row when the key has no movement (answering (0, 0)). A blank
// lot is no lot. Under company-wide costing a lot-less key takes the company
// average, which is also written to the product's lot-less rows in every
// warehouse. Failures rethrow with the step's context text.
Position recompute_stock_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                              std::optional<std::string_view> lot);

// The lot-less keys of the pairs (product, warehouse; under company-wide
// costing the warehouse is ignored and the product's lot-less rows all take its
// company average) rewritten as recompute_stock_cost would for each of them,
// from one read of their products' ledger and batched writes. Failures throw
// db::Error or a failure naming the step.
void recompute_lotless_costs(db::Session& db, const std::vector<std::pair<std::string, std::string>>& pairs);

// A lot-less pair under per-warehouse costing and the state its re-costing
// goes on from: its position after its movements dated up to the start and
// its anchors of months ending up to there (a month set's row of the pair);
// none: replayed from its first movement.
struct LotlessStart {
    std::string product_id;
    std::string warehouse_id;
    std::optional<Position> state;
};

// recompute_lotless_costs under per-warehouse costing, each pair with a
// state replaying only its movements dated after `after` (one read of them
// for all pairs, from that date on in the costing-order index), the others
// as recompute_lotless_costs replays them. The stock rows come out as
// recompute_lotless_costs writes them, bit for bit. Failures throw db::Error
// or a failure naming the step.
// `read`, when given, stands in for that read (lotless_rows_after of the
// pairs with a state, in their order), e.g. one made ahead beside the
// caller's other work.
using LotlessRowsRead = std::function<std::vector<std::vector<db::LedgerRow>>(
    const std::vector<std::string>& products, const std::vector<std::string>& warehouses)>;
// `anchors`, when given, are db::all_period_anchors as it reads now (the
// close holds them already).
void recompute_lotless_costs_after(db::Session& db, std::int64_t after, const std::vector<LotlessStart>& pairs,
                                   const LotlessRowsRead& read = {}, const db::AllPeriodAnchors* anchors = nullptr);

// Each pair's (products[i], warehouses[i]) lot-less movements dated after
// `after`, in the stored movement order: what recompute_lotless_costs_after
// replays for it. Database errors throw db::Error.
std::vector<std::vector<db::LedgerRow>> lotless_rows_after(db::Session& db, std::int64_t after,
                                                           const std::vector<std::string>& products,
                                                           const std::vector<std::string>& warehouses);

// Every key a saved document touched, with the figures recompute_stock_cost
// gives, from one read of the cost scope: each per-key costed key replays
// only the movements after its latest cost mark (marked_replay.hpp), so a
// write dated after a key's history costs the same however long it is; under
// company-wide costing each product's lot-less position is replayed once.
// The first failure stops and throws.
void recompute_stock_costs(db::Session& db, const std::unordered_set<checks::LotKey>& keys);

struct RebuildDetail {
    std::string product_id;
    std::string warehouse_id;
    std::string lot_serial;
    double old_avg_cost = 0;
    double new_avg_cost = 0;
    double old_quantity = 0;
    double new_quantity = 0;
    bool operator==(const RebuildDetail&) const = default;
};

struct RebuildSummary {
    std::int64_t keys_scanned = 0;
    std::int64_t rows_changed = 0;  // average moved by more than 0.005 or quantity by more than 1e-6
    double total_abs_cost_diff = 0;
    std::int64_t orphans_removed = 0;
    std::vector<RebuildDetail> details;  // the first 500 changed keys, in key order
};

// Every key of the ledger (of the given products; none given = all, an empty
// list = none) rewritten as recompute_stock_cost would, in batched statements;
// rows no movement supports are deleted. Failures throw.
RebuildSummary rebuild_inventory_from_movements(db::Session& db,
                                                const std::optional<std::vector<std::string>>& product_ids);

// {"details", "keys_scanned", "method": "ledger_replay", "orphans_removed",
// "rows_changed", "total_abs_cost_diff"}; numbers that are not finite as null.
boost::json::value rebuild_summary_json(const RebuildSummary& summary);

}  // namespace mervane::cost_replay
