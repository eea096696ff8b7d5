#pragma once
// The cost marks are the replay of each key's ledger written down at a few of
// its movements, and the cost step after a write trusts them. Rows that came
// from anywhere but that replay (a restored file's) are checked against it
// here before the program uses them.
#include <cstdint>
#include <string>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

// Replays the ledger of every key of the products that has a mark, from its
// first movement
// (closed-month anchors included, as continue_replay folds them), and deletes
// each mark that is not, bit for bit, the state and the stock checks' walk
// right after its movement: a mark of no movement of its key, or holding
// other figures. A mark stored without a walk is checked on its state alone.
// The next cost step of such a key starts from its latest mark left, or from
// its first movement. Gives how many marks went. Throws db::Error.
// The caller goes through the products a run at a time: one run's movements
// are held in memory at once.
std::int64_t drop_untrue_cost_marks(db::Session& db, const std::vector<std::string>& products);

}  // namespace mervane::cost_replay
