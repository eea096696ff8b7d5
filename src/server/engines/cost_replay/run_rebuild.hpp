#pragma once
// The whole-ledger stock rebuild of a shop too large to hold in memory at
// once: the products a run at a time, each run exactly as
// rebuild_inventory_from_movements rebuilds it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::cost_replay {

// The products in runs of about `movements` movements each, in id order
// (every product of the shop, those without movements too: their stock rows
// are orphans to delete). One statement. Throws db::Error.
std::vector<std::vector<std::string>> product_runs(db::Session& db, std::int64_t movements);

// How many runs rebuild_inventory_in_runs reads ahead at most, beside the
// one it writes: each is held in memory until its turn.
constexpr std::size_t kRunsReadAhead = 3;

// rebuild_inventory_from_movements of each run in turn, the closed-month
// anchors and the cost scope read once for all runs. Gives the rows changed.
// With `side`, while the transaction has written nothing yet and holds none
// of the tables the read takes whole, the runs' movements are read a few
// runs ahead on connections of it free now, in the transaction's snapshot
// and with its planner settings, while the transaction does `first` and
// writes the runs read before; otherwise, or with no connection free, every
// run is read on `db`. `first` (run before the first run's rows are written)
// must write none of the rows the read takes: the movements and the
// documents that date them. Failures throw.
std::int64_t rebuild_inventory_in_runs(db::Session& db, const std::vector<std::vector<std::string>>& runs,
                                       db::Pool* side = nullptr, const std::function<void()>& first = {});

}  // namespace mervane::cost_replay
