#pragma once
// The cost step after a write, without replaying whole histories: each stock
// key starts from its latest cost mark (stock_cost_marks: the replay state
// right after one movement, dropped by the table's triggers as soon as a
// movement at or before it is written, changed or deleted, or a closed month
// changes) and replays only the movements after it. A key with no mark left
// is replayed from its first movement, which is the full replay. Either way
// the figures are the ones a full replay of the key gives, bit for bit: the
// same rows in the same order folded from the same state.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/db/inventory_ledger.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/cost_replay/position_replay.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

// A movement's place in the costing order and its effective figures.
struct MarkedRow {
    db::LedgerRow row;
    std::string ref_id;  // "" for none
    std::int32_t reversal = 0;
    std::int32_t inbound = 0;
    std::int64_t created_at = 0;
    std::string id;
    double walked = 0;  // the stock checks' step: the stored quantity, inbound positive
};

// A mark: the replay state right after the movement `at`, before the anchors
// of months ending at or after its date, and the stock checks' walk of the
// key up to that movement (none on a mark continued from one without it).
struct CostMark {
    MarkedRow at;
    Position state;
    std::optional<checkpoints::LedgerWalk> walk;
};

struct KeyReplay {
    Position final;                // what the stock row holds
    std::optional<CostMark> mark;  // the new latest mark (none when no row was replayed)
    bool has_movements = false;    // the key has a movement at all
};

// Pure: continues the replay from `from` (none = the empty position before
// the first movement) over `rows` (the movements after the mark, in costing
// order) and `anchors` (ascending; every anchor of the key, those the mark
// already passed are skipped here).
KeyReplay continue_replay(const std::optional<CostMark>& from, const std::vector<MarkedRow>& rows,
                          const std::vector<db::PeriodAnchor>& anchors);

// Rewrites the stock rows of the keys (lots already normalised: "" for none;
// the per-key costing of each, company-wide costing is the caller's) from
// their marks, stores the new marks and deletes the rows of keys without
// movements. A few statements for all keys together. Throws db::Error.
void replay_keys_from_marks(db::Session& db, const std::vector<db::StockPositionKey>& keys);

// For each key, in order, the stock checks' walk of its whole ledger, from
// its latest mark on over the movements after it: what a walk from the first
// movement gives, bit for bit, at the cost of what came after the last cost
// step. Nothing for a key without a mark or whose mark holds no walk. One
// statement for all keys. Throws db::Error.
std::vector<std::optional<checkpoints::LedgerWalk>> walks_from_marks(db::Session& db,
                                                                     const std::vector<db::StockPositionKey>& keys);

}  // namespace mervane::cost_replay
