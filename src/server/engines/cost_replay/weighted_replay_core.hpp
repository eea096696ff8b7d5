#pragma once
// The weighted-average replay as pure computation: the whole stock ledger in
// document order in, the corrected unit costs of movements and sale lines
// out, and the stock positions that the corrected ledger gives. No SQL here;
// weighted_replay.cpp loads the records and writes the answers back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engines/checks/lot_key.hpp"
#include "engines/cost_replay/position_replay.hpp"

namespace mervane::cost_replay {

// One row of inventory_movements with its effective direction, quantity and
// document date (reversal rows already flipped), in replay order.
struct ReplayMovement {
    std::string id;
    std::string product_id;
    std::string warehouse_id;
    std::string lot;       // "" for no lot
    std::string raw_type;  // movement_type as stored
    std::string eff_type;
    double eff_qty = 0;
    double unit_cost = 0;
    std::string ref_type;  // "" when NULL
    std::string ref_id;    // "" when NULL
    std::int64_t doc_date = 0;
};

struct ReplaySaleLine {
    std::string id;
    std::string sale_order_id;
    std::string product_id;
    std::string lot;
    std::string warehouse_id;  // the line's, else the order's
    double cost_price = 0;
    std::int64_t order_date = 0;
};

// (year, month) of every closed month.
using ClosedMonths = std::set<std::pair<std::int32_t, std::int32_t>>;
// product id -> company-wide anchors, ascending.
using CompanyAnchors = std::unordered_map<std::string, std::vector<db::PeriodAnchor>>;

// True before the from date; otherwise when the date's month at UTC+7 is closed.
bool is_replay_locked(std::optional<std::int64_t> from_date, const ClosedMonths& closed, std::int64_t date);

struct ReplayContext {
    std::optional<std::int64_t> from_date;
    ClosedMonths closed;
    const db::AllPeriodAnchors* anchors = nullptr;
    // Set under company-wide costing only: lot-less stock of a product then
    // shares one position across warehouses.
    const CompanyAnchors* company = nullptr;
    std::unordered_map<std::string, std::string> return_orders;  // sale_returns.id -> sale_order_id
};

struct CostUpdate {
    std::size_t index;  // into the ledger or the sale lines
    double cost;
    bool operator==(const CostUpdate&) const = default;
};

struct ReplayCosts {
    std::vector<CostUpdate> movements;  // in ledger order
    std::vector<CostUpdate> lines;      // in line order
};

// Costs differing from the stored ones by more than 1e-6. Frozen rows (closed
// month, before the from date) keep theirs but still feed the averages.
ReplayCosts replay_costs(const std::vector<ReplayMovement>& ledger, const std::vector<ReplaySaleLine>& lines,
                         const ReplayContext& context);

struct RebuiltRow {
    checks::LotKey key;
    Position position;
};

// What the inventory row of every key of the ledger holds once rebuilt from
// it (keys ascending): a per-key replay with that key's anchors, or under
// company-wide costing (company set) the company position of the product for
// lot-less keys, each warehouse with its own quantity.
std::vector<RebuiltRow> rebuild_positions(const std::vector<ReplayMovement>& ledger,
                                          const db::AllPeriodAnchors& anchors, const CompanyAnchors* company);

}  // namespace mervane::cost_replay
