#pragma once
// The monthly-average cost of a month: opening stock plus the month's
// purchases, averaged per product and warehouse (per product under
// company-wide costing), written into the month's sale lines and their stock
// movements.
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/inventory_ledger.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::handlers::period_locks_api {

struct MonthlyAverageKey {
    std::string product_id;
    std::string warehouse_id;  // "" under company-wide costing
    bool operator==(const MonthlyAverageKey&) const = default;
};
struct MonthlyAverageKeyHash {
    std::size_t operator()(const MonthlyAverageKey& k) const noexcept;
};
using MonthlyAverageMap = std::unordered_map<MonthlyAverageKey, double, MonthlyAverageKeyHash>;

// Only pairs sold in the month without lot, of products without lot tracking;
// a pair with no stock to average (opening plus purchases at most 1e-7) keeps
// its costs and gets no entry.
// What the caller holds already, or lends: `anchors` as db::all_period_anchors
// reads them now; `set_before` the scope's latest stored set up to the
// month's start, as checkpoints::stored_checkpoints reads it without a
// filter; `side_pool` connections on which the month's purchases and stock
// movements are read beside the month's lines (the close writes neither
// before the costs).
struct MonthlyAverageReads {
    const db::AllPeriodAnchors* anchors = nullptr;
    const std::optional<valuation::LedgerCheckpoints>* set_before = nullptr;
    db::Pool* side_pool = nullptr;
};
MonthlyAverageMap apply_monthly_average_cost(db::Tx& tx, std::int32_t year, std::int32_t month, bool company,
                                             const MonthlyAverageReads& held = {});

// The stock rows of the priced pairs re-costed after the month's snapshot and
// its set (at `month_end`) are written. Per warehouse each pair goes on from
// its row in that set and replays only what came after the month; a product
// the set lacks, and every product under company-wide costing (whose sets
// hold the report walk's company average, not the costing's), from its first
// movement.
//
// The re-costing reads every priced pair's movements after the month (at ten
// years, millions of rows and seconds of the close). Per warehouse that read
// can start as soon as the pairs are priced, on a second connection of the
// close's snapshot, beside the close's own read and writes: none of them
// touches a movement dated after the month. Nothing when the scope is
// company-wide, no pair is priced or no connection is free now.
struct LaterRowsAhead {
    std::vector<std::pair<std::string, std::string>> pairs;     // sorted
    std::future<std::vector<std::vector<db::LedgerRow>>> rows;  // in the pairs' order
};
std::optional<LaterRowsAhead> read_later_rows_ahead(db::Pool& pool, db::Tx& tx, const MonthlyAverageMap& priced,
                                                    bool company, std::int64_t month_end);
// `anchors` as above, the month's own included.
void recost_priced_pairs(db::Tx& tx, const MonthlyAverageMap& priced, bool company, std::int64_t month_end,
                         std::optional<LaterRowsAhead> ahead = std::nullopt,
                         const db::AllPeriodAnchors* anchors = nullptr);

}  // namespace mervane::handlers::period_locks_api
