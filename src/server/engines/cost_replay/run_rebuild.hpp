#pragma once
// The whole-ledger stock rebuild of a shop too large to hold in memory at
// once: the products a run at a time, each run exactly as
// rebuild_inventory_from_movements rebuilds it.
#include <cstdint>
#include <string>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

// The products in runs of about `movements` movements each, in id order
// (every product of the shop, those without movements too: their stock rows
// are orphans to delete). One statement. Throws db::Error.
std::vector<std::vector<std::string>> product_runs(db::Session& db, std::int64_t movements);

// rebuild_inventory_from_movements of each run in turn, the closed-month
// anchors and the cost scope read once for all runs. Gives the rows changed.
// Failures throw.
std::int64_t rebuild_inventory_in_runs(db::Session& db, const std::vector<std::vector<std::string>>& runs);

}  // namespace mervane::cost_replay
