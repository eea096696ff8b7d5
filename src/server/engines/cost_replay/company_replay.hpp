#pragma once
// Company-wide costing: the lot-less stock of a product has one average cost
// across every warehouse while its quantities stay per warehouse. These read
// the product's ledger and the closing costs of closed months and replay them
// (position_replay.hpp). Failures rethrow wrapped with their context text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engines/cost_replay/position_replay.hpp"
#include "engines/cost_replay/weighted_replay_core.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

// A closed month's company anchor: the lot-less snapshot rows of every
// warehouse averaged over their positive quantities, else their largest cost.
// Reopened months (no period_locks row) give none. Context "company_anchors".
std::vector<db::PeriodAnchor> company_anchors(db::Session& db, std::string_view product_id);
// Every product's at once. Context "all_company_anchors".
CompanyAnchors all_company_anchors(db::Session& db);

// The product's lot-less position as of the cutoff (movements dated after it
// and anchors of months ending after it left out), or as of now.
// Ledger failures carry "company_replay: đọc sổ".
CompanyPosition company_replay(db::Session& db, std::string_view product_id, std::optional<std::int64_t> cutoff);

}  // namespace mervane::cost_replay
