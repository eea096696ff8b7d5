#pragma once
// Month checkpoints kept in the database, so that a report over a range
// replays only the movements after the month ends it starts from instead of
// the whole ledger. A checkpoint set is written whole for one month end and
// cost scope (the close writes its month's; a report writes the ones it
// lacks when no stock writer is in flight). Whatever changes what a replay
// up to a month end gives deletes it in the same transaction, by triggers on
// the movements and the month tables, so a reader sees the sets and the
// movements of one snapshot together: a movement dated up to it written,
// changed or deleted takes its product's rows out of the sets from that date
// on (the sets then list the product as stale, and readers replay it whole
// until a report that reads every key fills it in); a change of many
// products at once takes the sets whole, and so does a month closed or
// reopened, unless every key's state at its end came out the same (see
// settle_month_sets).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/inventory_ledger.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::db {
class Pool;
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::checkpoints {

// The last second (UTC+7) of the latest month ending at or before `t`;
// nothing before 1970 or after the year 9999.
std::optional<std::int64_t> month_end_at_or_before(std::int64_t t);

// The stored set of the latest month end in [lo, hi] of the scope, its rows
// limited to the filter; nothing when no month end there is stored. Failures
// are internal errors.
std::optional<valuation::LedgerCheckpoints> stored_checkpoints(db::Session& s, bool company, std::int64_t lo,
                                                               std::int64_t hi,
                                                               const valuation::ValuationLedgerFilter& filter);

// Makes and stores the set at `period_end` (replayed from the latest stored
// month end before it), unless it is stored already. The transaction must
// hold the ledger-wide key exclusive, so that no movement changes between the
// read and the write; it reads beside itself on connections of `side_pool`
// free now (load_valuation_ledger). Failures are internal errors.
void store_checkpoints_at(db::Tx& tx, bool company, std::int64_t period_end, db::Pool* side_pool = nullptr);

// A close or a reopening changes the anchors of one month (and under the
// monthly average the costs of its movements). Every set after that month
// stands on each key's state at the month's end: where a product's state
// there comes out exactly as before and its movements are untouched, its
// rows in the later sets stay (a shop that closes and reopens an old month
// keeps its years of sets); the other products' rows are replayed there.
// Between the two calls the month tables' triggers only note the first
// month changed, and the movements' triggers the first date and the
// products changed (they still forget the on-hand sets as on any change);
// the caller settles before it reads a cost scope's set at or after the
// month's start or commits. The deferral holds the sets' tables against
// every other change from its start (the caller holds the ledger key
// first), so what the caller reads of the month is what it settles.
void defer_month_set_forgetting(db::Tx& tx);

// The scope's whole set at `period_end` as it is stored now; nothing when it
// is missing or lacks a product.
std::optional<std::vector<valuation::StockCheckpoint>> whole_stored_set(db::Session& s, bool company,
                                                                        std::int64_t period_end);

// The scope's set at `period_end` replayed from the latest stored set
// before it (the anchors and movements as they are now).
std::vector<valuation::StockCheckpoint> replayed_set(db::Tx& tx, bool company, std::int64_t period_end,
                                                     db::Pool* side_pool = nullptr);

struct MonthSetChange {
    std::int64_t month_end = 0;  // the changed month's last second (UTC+7)
    // The scope's state at month_end before the change (nothing: not known,
    // or not worth comparing), and after it; in any order.
    std::optional<std::vector<valuation::StockCheckpoint>> before;
    std::vector<valuation::StockCheckpoint> after;
};
// Ends the deferral. With `change`, and only that month changed (movements
// dated in it or later): the other scope's sets from the month on go; the
// scope's later sets keep the rows of every product whose rows are the same
// in before and after and whose movements did not change, the other
// products' rows replayed from `after` (without `before` the later sets
// go); the month's set becomes `after`. Without it (or when another month
// changed too): every cost scope's set from the first change on goes.
// Failures are internal errors.
void settle_month_sets(db::Tx& tx, bool company, std::optional<MonthSetChange> change);

// The valuation ledger a report over [from, to] needs (as load_valuation_ledger
// with that filter and cut-off gives it), read from the stored sets where they
// serve: first the sets of the month end before `from` and of the last month
// end at or before both `to` and `now` are made when missing, beside the
// stock writers (none of them waits for the replay; the report waits for the
// saves in flight to end). A set that lacks products is filled in only when
// no stock writer is in flight; it serves meanwhile, those products read
// whole.
valuation::ValuationLedger load_report_ledger(db::Pool& pool, const valuation::ValuationLedgerFilter& filter,
                                              std::int64_t from, std::int64_t to, bool company, std::int64_t now);

// The on-hand of one warehouse: each (product, lot) of its movements replayed
// by the movement's own direction and quantity, in date order with inbound
// rows first (no closed-month anchor, no reversal rule), the moving average
// of valuation::apply_movement_cost. Its month sets (scope "on_hand:<warehouse>")
// hold that state for every key of the warehouse, and are forgotten exactly
// as the cost scopes' sets are.
struct OnHandBalance {
    std::string product_id, lot;  // lot "" for none
    double quantity = 0;
    double avg_cost = 0;
    bool operator==(const OnHandBalance&) const = default;
};

// Every (product, lot) of the warehouse with a movement dated up to `cutoff`,
// in byte order, as the replay of all its movements gives it. Read from the
// warehouse's latest month set at or before the cut-off and the movements
// after it; the set of the last month end at or before both `cutoff` and
// `now` is made first when missing, beside the stock writers as a report's
// cost sets are.
// Failures are internal errors.
std::vector<OnHandBalance> load_on_hand_balances(db::Pool& pool, std::string_view warehouse_id, std::int64_t cutoff,
                                                 std::int64_t now);

// The stock checks' walk of one key's ledger (in db::stored_movement_order_sql's
// order, movement after movement from 0): the balance after its last movement
// and the lowest balance on the way, never above 0. An on-hand set keeps each
// key's walk up to its end, written with the set and forgotten with it; a
// cost mark keeps it up to its movement.
struct LedgerWalk {
    double quantity = 0;
    double low = 0;
    // One movement more (signed: inbound positive), added as every walk adds it.
    void add(double signed_quantity) {
        quantity += signed_quantity;
        low = std::min(low, quantity);
    }
    bool operator==(const LedgerWalk&) const = default;
};
struct LedgerWalkStart {
    std::int64_t at = 0;  // the set's month end: the walk goes on over later movements
    LedgerWalk walk;
};

// For each key, in order, its walk at the end of its warehouse's latest
// on-hand set (a key without movements up to it: from 0). Nothing for a key
// whose warehouse has no set, whose product the set lacks since a back-dated
// change, or whose set was made without the walks: that key is read whole.
// One statement for all keys. Database errors throw db::Error.
std::vector<std::optional<LedgerWalkStart>> ledger_walk_starts(db::Session& s,
                                                               const std::vector<db::StockPositionKey>& keys);

// Makes, where missing, the sets the reports of the month of `now` start
// from: the configured cost scope's at the end of last year, of the month
// before last (the close of last month starts there) and of last month (each
// replayed from the one before), then each
// warehouse's on-hand set at the end of last month; all beside the stock
// writers. Stops between sets once `go_on` says no. Failures are internal
// errors.
void make_month_sets(db::Pool& pool, std::int64_t now, const std::function<bool()>& go_on);

// Called by a set made beside the writers right after it read its
// snapshot, before it stores what it read: a test commits a change there.
// Empty: nothing is called.
void on_set_snapshot_read(std::function<void()> hook);

// Sets that came from anywhere but this program's replay (a restored file's)
// checked against it: each stored set, cost scopes and on-hand sets alike,
// oldest first, replayed from the set before it (already checked) and the
// movements up to its end; a set whose rows or walks differ from that replay
// in any figure (its stale products left out) goes whole, and the readers
// make it again from the movements when they need it. A set kept without
// walks is checked on its states alone. Gives how many sets went. Failures
// are internal errors.
std::int64_t drop_untrue_month_sets(db::Tx& tx);

struct DroppedMonthSets {
    std::int64_t untrue = 0;    // checked, and the replay gives otherwise
    std::int64_t unproved = 0;  // not checked: their proof would read too many movements
};
// drop_untrue_month_sets, except that a set whose proof would read more
// than `most_movements` movements (the rows a replay holds in memory; a set
// replayed from the first movement of a large shop reads them all) goes
// unchecked, as an untrue one does: a set is a cache of the movements, and
// the readers or the month sets' keeper make it again. Nothing: every set
// is checked.
DroppedMonthSets drop_unproved_month_sets(db::Tx& tx, std::optional<std::int64_t> most_movements);

}  // namespace mervane::checkpoints
