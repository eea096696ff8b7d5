#include "engines/checkpoints/stock_checkpoint_store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "documents/stock_locks/stock_locks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/business_time.hpp"
#include "platform/db/error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/average_cost.hpp"

namespace mervane::checkpoints {
namespace {

constexpr db::NamedStatement kHasMonthSet{"checkpoints.has_month_set",
                                          "SELECT 1 FROM stock_checkpoint_months WHERE scope = $1 AND period_end = $2"};
constexpr db::NamedStatement kStaleProducts{
    "checkpoints.stale_products", "SELECT product_id FROM stock_checkpoint_stale WHERE scope = $1 AND period_end = $2"
                                  " ORDER BY product_id COLLATE \"C\""};
constexpr db::NamedStatement kHasWholeSet{
    "checkpoints.has_whole_set",
    "SELECT 1 FROM stock_checkpoint_months m WHERE m.scope = $1 AND m.period_end = $2 AND NOT"
    " EXISTS (SELECT 1 FROM stock_checkpoint_stale x WHERE x.scope = m.scope AND x.period_end ="
    " m.period_end)"};
constexpr db::NamedStatement kTryLockKey{"checkpoints.try_lock_key",
                                         "SELECT pg_try_advisory_xact_lock(hashtextextended($1, 7432))"};
constexpr db::NamedStatement kWaitSetBuild{"checkpoints.wait_set_build",
                                           "SELECT pg_advisory_xact_lock_shared(hashtextextended($1, 7432))"};
constexpr db::NamedStatement kHoldSetsAgainstChanges{
    "checkpoints.hold_sets_against_changes",
    "LOCK TABLE stock_checkpoints, stock_checkpoint_months IN SHARE ROW EXCLUSIVE MODE"};
constexpr db::NamedStatement kLatestSetInRange{
    "checkpoints.latest_set_in_range",
    "SELECT period_end FROM stock_checkpoint_months WHERE scope = $1 AND period_end >= $2 AND period_end <= $3"
    " ORDER BY period_end DESC LIMIT 1"};
constexpr db::NamedStatement kInsertCompanySetRows{
    "checkpoints.insert_company_set_rows",
    "INSERT INTO stock_checkpoints (scope, period_end, product_id, warehouse_id, lot, quantity, avg_cost,"
    " company_qty, in_qty, in_value, out_qty, ledger_qty, ledger_low) SELECT $1, $2, c.* FROM"
    " unnest($3::TEXT[], $4::TEXT[], $5::TEXT[], $6::FLOAT8[], $7::FLOAT8[], $8::FLOAT8[], $9::FLOAT8[],"
    " $10::FLOAT8[], $11::FLOAT8[], $12::FLOAT8[], $13::FLOAT8[]) AS c"};
constexpr db::NamedStatement kInsertWarehouseSetRows{
    "checkpoints.insert_warehouse_set_rows",
    "INSERT INTO stock_checkpoints (scope, period_end, product_id, warehouse_id, lot, quantity, avg_cost,"
    " company_qty, in_qty, in_value, out_qty) SELECT $1, $2, c.* FROM unnest($3::TEXT[], $4::TEXT[],"
    " $5::TEXT[], $6::FLOAT8[], $7::FLOAT8[], $8::FLOAT8[], $9::FLOAT8[], $10::FLOAT8[], $11::FLOAT8[])"
    " AS c"};
constexpr db::NamedStatement kDeleteSetRowsAt{"checkpoints.delete_set_rows_at",
                                              "DELETE FROM stock_checkpoints WHERE scope = $1 AND period_end = $2"};
constexpr db::NamedStatement kInsertMonthSet{
    "checkpoints.insert_month_set", "INSERT INTO stock_checkpoint_months (scope, period_end, made_at) VALUES ($1, $2,"
                                    " EXTRACT(EPOCH FROM now())::BIGINT)"};
constexpr db::NamedStatement kClearStaleProducts{
    "checkpoints.clear_stale_products",
    "DELETE FROM stock_checkpoint_stale WHERE scope = $1 AND period_end = $2 AND product_id = ANY($3)"};
constexpr db::NamedStatement kDeleteCostSetRowsFrom{
    "checkpoints.delete_cost_set_rows_from",
    "DELETE FROM stock_checkpoints WHERE period_end >= $1 AND scope NOT LIKE 'on\\_hand:%'"};
constexpr db::NamedStatement kDeleteCostMonthSetsFrom{
    "checkpoints.delete_cost_month_sets_from",
    "DELETE FROM stock_checkpoint_months WHERE period_end >= $1 AND scope NOT LIKE 'on\\_hand:%'"};
constexpr db::NamedStatement kDeleteScopeSetRowsFrom{
    "checkpoints.delete_scope_set_rows_from", "DELETE FROM stock_checkpoints WHERE scope = $1 AND period_end >= $2"};
constexpr db::NamedStatement kDeleteScopeMonthSetsFrom{
    "checkpoints.delete_scope_month_sets_from",
    "DELETE FROM stock_checkpoint_months WHERE scope = $1 AND period_end >= $2"};
constexpr db::NamedStatement kDeleteMonthSetAt{
    "checkpoints.delete_month_set_at", "DELETE FROM stock_checkpoint_months WHERE scope = $1 AND period_end = $2"};
constexpr db::NamedStatement kDeleteSetRowsOfKeys{
    "checkpoints.delete_set_rows_of_keys",
    "DELETE FROM stock_checkpoints c USING unnest($3::TEXT[], $4::TEXT[], $5::TEXT[]) AS k(p, w, l)"
    " WHERE c.scope = $1 AND c.period_end = $2 AND c.product_id = k.p AND c.warehouse_id = k.w AND"
    " c.lot = k.l"};
constexpr db::NamedStatement kDeleteStaleAt{"checkpoints.delete_stale_at",
                                            "DELETE FROM stock_checkpoint_stale WHERE scope = $1 AND period_end = $2"};
constexpr db::NamedStatement kDeferMonthSetForgetting{
    "checkpoints.defer_forgetting",
    "SELECT set_config('mervane.month_sets_deferred', 'on', true), set_config('mervane.month_sets_changed_from', '',"
    " true), set_config('mervane.month_sets_moved_from', '', true), set_config('mervane.month_sets_moved_products',"
    " '', true)"};
// The first month a month table's change reached, and the first date and
// the products of the movements changed, while the forgetting was deferred.
constexpr db::NamedStatement kDeferredChangeFrom{
    "checkpoints.deferred_change_from",
    "SELECT NULLIF(current_setting('mervane.month_sets_changed_from', true), '')::BIGINT,"
    " NULLIF(current_setting('mervane.month_sets_moved_from', true), '')::BIGINT"};
constexpr db::NamedStatement kDeferredMovedProducts{
    "checkpoints.deferred_moved_products",
    "SELECT DISTINCT p FROM unnest(COALESCE(NULLIF(current_setting('mervane.month_sets_moved_products', true),"
    " '')::TEXT[], '{}'::TEXT[])) AS p"};
constexpr db::NamedStatement kEndMonthSetDeferral{
    "checkpoints.end_deferral",
    "SELECT set_config('mervane.month_sets_deferred', 'off', true), set_config('mervane.month_sets_changed_from', '',"
    " true), set_config('mervane.month_sets_moved_from', '', true), set_config('mervane.month_sets_moved_products',"
    " '', true)"};
constexpr db::NamedStatement kLaterSetEnds{
    "checkpoints.later_set_ends",
    "SELECT period_end FROM stock_checkpoint_months WHERE scope = $1 AND period_end > $2 ORDER BY period_end"};
constexpr db::NamedStatement kDeleteSetRowsOfProducts{
    "checkpoints.delete_set_rows_of_products",
    "DELETE FROM stock_checkpoints WHERE scope = $1 AND period_end = $2 AND product_id = ANY($3::TEXT[])"};
constexpr db::NamedStatement kSetSnapshotRead{"checkpoints.snapshot_read",
                                              "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"};
constexpr db::NamedStatement kOnHandSetAtOrBefore{
    "checkpoints.on_hand_set_at_or_before",
    "SELECT period_end FROM stock_checkpoint_months WHERE scope = $1 AND period_end <= $2"
    " ORDER BY period_end DESC LIMIT 1"};
constexpr db::NamedStatement kOnHandSetRows{
    "checkpoints.on_hand_set_rows", "SELECT product_id, lot, quantity, avg_cost FROM stock_checkpoints WHERE scope = $1"
                                    " AND period_end = $2"};
constexpr db::NamedStatement kOnHandSetBefore{
    "checkpoints.on_hand_set_before",
    "SELECT period_end FROM stock_checkpoint_months WHERE scope = $1 AND period_end < $2"
    " ORDER BY period_end DESC LIMIT 1"};
constexpr db::NamedStatement kLedgerWalkSetRows{"checkpoints.ledger_walk_set_rows",
                                                "SELECT product_id, lot, ledger_qty, ledger_low FROM stock_checkpoints"
                                                " WHERE scope = $1 AND period_end = $2"};
constexpr db::NamedStatement kCheckedSetRows{"checkpoints.checked_set_rows",
                                             "SELECT product_id, lot, quantity, avg_cost, ledger_qty, ledger_low FROM"
                                             " stock_checkpoints WHERE scope = $1 AND period_end = $2"};
constexpr db::NamedStatement kAllMonthSets{"checkpoints.all_month_sets",
                                           "SELECT scope, period_end FROM stock_checkpoint_months ORDER BY scope,"
                                           " period_end"};
// The movements a set's proof reads, counted no further than $4 (a count
// of a ten-year ledger would cost what the proof costs): those after the
// set before it up to its end, or those of some products up to its end;
// $3: of that warehouse alone.
constexpr db::NamedStatement kMovementsInSpan{
    "checkpoints.movements_in_span",
    "SELECT COUNT(*) FROM (SELECT 1 FROM inventory_movements WHERE doc_date > $1 AND doc_date <= $2 AND ($3::TEXT IS"
    " NULL OR warehouse_id = $3) LIMIT $4) m"};
constexpr db::NamedStatement kMovementsOfProducts{
    "checkpoints.movements_of_products",
    "SELECT COUNT(*) FROM (SELECT 1 FROM inventory_movements WHERE product_id = ANY($1::TEXT[]) AND doc_date <= $2"
    " AND ($3::TEXT IS NULL OR warehouse_id = $3) LIMIT $4) m"};
constexpr db::NamedStatement kSetLacksWalks{
    "checkpoints.set_lacks_walks",
    "SELECT EXISTS (SELECT 1 FROM stock_checkpoints WHERE scope = $1 AND period_end = $2 AND (ledger_qty IS NULL OR"
    " ledger_low IS NULL))"};

// A set being made beside the writers has a month row of its own under
// "building:<scope>" until it is whole: readers never see it, and the
// movements' triggers list the products they change on it as on any set.
constexpr db::NamedStatement kBuildingMarker{
    "checkpoints.building_marker",
    "SELECT 1 FROM stock_checkpoint_months WHERE scope = 'building:' || $1 AND period_end = $2"};
constexpr db::NamedStatement kHoldBuildingMarker{
    "checkpoints.hold_building_marker",
    "SELECT 1 FROM stock_checkpoint_months WHERE scope = 'building:' || $1 AND period_end = $2 FOR SHARE"};
constexpr db::NamedStatement kInsertBuildingMarker{
    "checkpoints.insert_building_marker",
    "INSERT INTO stock_checkpoint_months (scope, period_end, made_at) VALUES ('building:' || $1, $2,"
    " EXTRACT(EPOCH FROM now())::BIGINT)"};
constexpr db::NamedStatement kDeleteBuildingMarker{
    "checkpoints.delete_building_marker",
    "DELETE FROM stock_checkpoint_months WHERE scope = 'building:' || $1 AND period_end = $2"};
constexpr db::NamedStatement kDeleteBuildingMarkersFrom{
    "checkpoints.delete_building_markers_from",
    "DELETE FROM stock_checkpoint_months WHERE scope = 'building:' || $1 AND period_end >= $2"};
constexpr db::NamedStatement kDeleteUnlistedRows{
    "checkpoints.delete_unlisted_rows",
    "DELETE FROM stock_checkpoints WHERE scope = $1 AND period_end = $2 AND NOT EXISTS (SELECT 1 FROM"
    " stock_checkpoint_months WHERE scope = $1 AND period_end = $2)"};
constexpr db::NamedStatement kTakeRowsTable{"checkpoints.take_rows_table",
                                            "LOCK TABLE stock_checkpoints IN ROW EXCLUSIVE MODE"};
// The transactions of this database that hold a transaction id (every
// writer once it wrote), and which of them still run: another database of
// the cluster (a restore's load) is no writer of these books.
constexpr db::NamedStatement kWritersNow{
    "checkpoints.writers_now",
    "SELECT backend_xid::TEXT FROM pg_stat_activity WHERE datname = current_database() AND backend_xid IS NOT NULL"
    " AND pid <> pg_backend_pid()"};
constexpr db::NamedStatement kStillRunning{
    "checkpoints.still_running",
    "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND backend_xid::TEXT ="
    " ANY($1::TEXT[])"};
constexpr db::NamedStatement kDeleteRowsListedOnMarker{
    "checkpoints.delete_rows_listed_on_marker",
    "DELETE FROM stock_checkpoints c USING stock_checkpoint_stale x WHERE x.scope = 'building:' || $1 AND"
    " x.period_end = $2 AND c.scope = $1 AND c.period_end = $2 AND c.product_id = x.product_id"};
constexpr db::NamedStatement kCarryMarkerList{
    "checkpoints.carry_marker_list",
    "INSERT INTO stock_checkpoint_stale (scope, period_end, product_id) SELECT $1, $2, product_id FROM"
    " stock_checkpoint_stale WHERE scope = 'building:' || $1 AND period_end = $2"};

constexpr db::NamedStatement kWarehouseIds{"checkpoints.warehouse_ids",
                                           "SELECT id FROM warehouses ORDER BY id COLLATE \"C\""};

constexpr std::int64_t kCheckpointMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLastSecondOf9999 = 253'402'300'799;

const char* scope_text(bool company) { return company ? "company" : "warehouse"; }

bool has_set(db::Session& s, const std::string& scope, std::int64_t period_end) {
    return s.query_opt(kHasMonthSet, scope, period_end).has_value();
}
bool has_set(db::Session& s, bool company, std::int64_t period_end) {
    return has_set(s, std::string(scope_text(company)), period_end);
}

// The products a back-dated change took out of the set, in byte order.
std::vector<std::string> stale_products(db::Session& s, const std::string& scope, std::int64_t period_end) {
    std::vector<std::string> out;
    for (const auto& r : s.query(kStaleProducts, scope, period_end)) out.push_back(r.get<std::string>(0));
    return out;
}

// The set is there and lacks no product.
bool has_whole_set(db::Session& s, const std::string& scope, std::int64_t period_end) {
    return s.query_opt(kHasWholeSet, scope, period_end).has_value();
}
bool has_whole_set(db::Session& s, bool company, std::int64_t period_end) {
    return has_whole_set(s, std::string(scope_text(company)), period_end);
}

// The ledger-wide key exclusive, only when no stock writer holds it.
bool try_lock_whole_ledger(db::Tx& tx) {
    return tx.query_one(kTryLockKey, std::string(stock_locks::kLedgerLockText)).get<bool>(0);
}

// One report makes sets at a time. A report that finds another one making
// them waits for that build to end and then reads what it made, instead of
// starting a second replay of the same movements or going without the sets
// and replaying the whole ledger itself (the retry of a page that gave up on
// a long build did both, and the third request was refused as too many).
// Taken before the ledger key, and the waiter holds nothing else.
enum class SetBuild : std::uint8_t { mine, waited };
SetBuild take_set_build(db::Tx& tx) {
    static const std::string build_key = "stock-checkpoint-build";
    if (tx.query_one(kTryLockKey, build_key).get<bool>(0)) return SetBuild::mine;
    tx.exec(kWaitSetBuild, build_key);
    return SetBuild::waited;
}

// A set made by a report must not outlive a change it did not see. Not every
// change to the movements passes the ledger key (a document's new date moves
// its movements through a trigger), but every one deletes from the sets'
// rows in its own transaction, which takes that table's row-exclusive lock.
// Holding the table in a mode that conflicts with it makes a change either
// commit before this replay reads (and the replay sees it) or wait for this
// set to commit (and delete it). The mode conflicts with itself, so two
// builders never make the same set at once.
// A change deletes its products' rows from the sets first (even when there
// are none), so the rows' table is the one held, before the month table.
void hold_sets_against_changes(db::Tx& tx) { tx.exec(kHoldSetsAgainstChanges); }

// The table lock given up on (or, should a change take the ledger key after
// its trigger, the report chosen to break the wait): the report goes on
// without the set.
bool gave_way(const db::Error& e) { return e.sqlstate() == "55P03" || e.is_deadlock(); }

}  // namespace

std::optional<std::int64_t> month_end_at_or_before(std::int64_t t) {
    if (t < 0) return std::nullopt;
    t = std::min(t, kLastSecondOf9999);
    namespace chr = std::chrono;
    const chr::sys_days day{chr::days{(t + core::kBusinessUtcOffsetSeconds) / 86'400}};
    const chr::year_month_day ymd{day};
    const int year = static_cast<int>(ymd.year());
    const int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    std::int64_t end = db::period_end_epoch(year, month);
    if (end > t) end = db::period_end_epoch(year, month - 1);
    if (end < 0) return std::nullopt;
    return end;
}

namespace {

std::optional<std::int64_t> latest_set_month(db::Session& s, const std::string& scope, std::int64_t lo,
                                             std::int64_t hi) {
    auto month = s.query_opt(kLatestSetInRange, scope, lo, hi);
    if (!month) return std::nullopt;
    return month->get<std::int64_t>(0);
}

std::vector<valuation::StockCheckpoint> read_set_rows(db::Session& s, const std::string& scope, std::int64_t at,
                                                      const valuation::ValuationLedgerFilter& filter) {
    db::ParamList params(scope, at);
    std::string sql = "SELECT product_id, warehouse_id, lot, quantity, avg_cost, company_qty, in_qty, in_value, out_qty"
                      " FROM stock_checkpoints WHERE scope = $1 AND period_end = $2";
    if (filter.product_id) {
        params.add(*filter.product_id);
        sql += " AND product_id = $" + std::to_string(params.size());
    }
    if (filter.warehouse_id) {
        params.add(*filter.warehouse_id);
        sql += " AND warehouse_id = $" + std::to_string(params.size());
    }
    if (filter.products) {
        params.add(*filter.products);
        sql += " AND product_id = ANY($" + std::to_string(params.size()) + "::TEXT[])";
    }
    if (filter.lotless_only) sql += " AND lot = ''";
    const auto rows = s.run(db::NamedStatement::shaped("checkpoints.set_rows", sql), params);
    std::vector<valuation::StockCheckpoint> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3),
                       r.get<double>(4), r.get<double>(5), r.get<double>(6), r.get<double>(7), r.get<double>(8)});
    return out;
}

}  // namespace

std::optional<valuation::LedgerCheckpoints> stored_checkpoints(db::Session& s, bool company, std::int64_t lo,
                                                               std::int64_t hi,
                                                               const valuation::ValuationLedgerFilter& filter) {
    const std::string scope = scope_text(company);
    const auto at = latest_set_month(s, scope, lo, hi);
    if (!at) return std::nullopt;
    return valuation::LedgerCheckpoints{*at, read_set_rows(s, scope, *at, filter), stale_products(s, scope, *at)};
}

namespace {

// Inserts a set's rows in one statement, column by column; with `walks`
// (one a row), each row's ledger walk beside its quantity.
void insert_checkpoint_rows(db::Tx& tx, const std::string& scope, std::int64_t period_end,
                            const std::vector<valuation::StockCheckpoint>& rows,
                            const std::vector<LedgerWalk>* walks = nullptr) {
    if (rows.empty()) return;
    std::vector<std::string> products, warehouses, lots;
    std::vector<double> quantity, avg_cost, company_qty, in_qty, in_value, out_qty;
    for (const auto& c : rows) {
        products.push_back(c.product_id);
        warehouses.push_back(c.warehouse_id);
        lots.push_back(c.lot);
        quantity.push_back(c.quantity);
        avg_cost.push_back(c.avg_cost);
        company_qty.push_back(c.company_qty);
        in_qty.push_back(c.in_qty);
        in_value.push_back(c.in_value);
        out_qty.push_back(c.out_qty);
    }
    if (walks) {
        std::vector<double> walk_qty, walk_low;
        for (const auto& w : *walks) {
            walk_qty.push_back(w.quantity);
            walk_low.push_back(w.low);
        }
        tx.exec(kInsertCompanySetRows, scope, period_end, products, warehouses, lots, quantity, avg_cost, company_qty,
                in_qty, in_value, out_qty, walk_qty, walk_low);
        return;
    }
    tx.exec(kInsertWarehouseSetRows, scope, period_end, products, warehouses, lots, quantity, avg_cost, company_qty,
            in_qty, in_value, out_qty);
}

void write_set(db::Tx& tx, const std::string& scope, std::int64_t period_end,
               const std::vector<valuation::StockCheckpoint>& rows, const std::vector<LedgerWalk>* walks = nullptr) {
    tx.exec(kDeleteSetRowsAt, scope, period_end);
    // A set being made beside the writers for the same month gives way to
    // this one (its publishing finds its month row gone).
    tx.exec(kDeleteBuildingMarker, scope, period_end);
    tx.exec(kInsertMonthSet, scope, period_end);
    insert_checkpoint_rows(tx, scope, period_end, rows, walks);
}
void write_set(db::Tx& tx, bool company, std::int64_t period_end, const std::vector<valuation::StockCheckpoint>& rows) {
    write_set(tx, std::string(scope_text(company)), period_end, rows);
}

// The rows of the products `set` lacks, from a ledger that replays them from
// their first row up to at least the set's month end; the set is whole again.
void fill_stale_products(db::Tx& tx, bool company, const valuation::LedgerCheckpoints& set,
                         const valuation::ValuationLedger& ledger) {
    std::vector<valuation::StockCheckpoint> rows;
    for (auto& c : checkpoints_from_ledger(ledger, set.at, company))
        if (std::binary_search(set.stale.begin(), set.stale.end(), c.product_id)) rows.push_back(std::move(c));
    const std::string scope = scope_text(company);
    insert_checkpoint_rows(tx, scope, set.at, rows);
    tx.exec(kClearStaleProducts, scope, set.at, set.stale);
}

bool unfiltered(const valuation::ValuationLedgerFilter& filter) {
    return !filter.product_id && !filter.warehouse_id && !filter.lotless_only && !filter.products;
}

std::function<void()>& snapshot_read_hook() {
    static std::function<void()> hook;
    return hook;
}

// What a build read in its snapshot: the set's rows and, for an on-hand
// set, each row's walk (nothing: kept without walks).
struct ReadSet {
    std::vector<valuation::StockCheckpoint> rows;
    std::optional<std::vector<LedgerWalk>> walks;
};
using SetRead = std::function<ReadSet(db::Tx&)>;

// A writer in flight may have changed movements before its trigger could
// see a set being made: the build waits until every transaction of this
// database that holds a transaction id now has ended, looking, never
// blocking one (one that takes its id later writes later, and its trigger
// sees the building row). Gives false when one runs past `most` (a close, a
// tool): the build gives up for now.
bool writers_now_ended(db::Pool& pool, std::chrono::milliseconds most) {
    auto c = pool.acquire();
    std::vector<std::string> running;
    for (const auto& r : c.query(kWritersNow)) running.push_back(r.get<std::string>(0));
    if (running.empty()) return true;
    const auto until = std::chrono::steady_clock::now() + most;
    for (auto pause = std::chrono::milliseconds(2);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (c.query_one(kStillRunning, running).get<std::int64_t>(0) == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
    }
}

// Puts up the building month row of the set, unless the set is stored;
// false when it is. A row left by a build that gave up goes first (under
// the hold on the sets, as every month row that goes: a writer's trigger
// may be listing a product on it).
bool put_up_building_marker(db::Pool& pool, const std::string& scope, std::int64_t at) {
    db::Tx tx = pool.begin();
    tx.exec(kTakeRowsTable);
    if (has_set(tx, scope, at)) return false;
    if (tx.query_opt(kBuildingMarker, scope, at)) {
        tx.exec("SET LOCAL lock_timeout = '500ms'");
        hold_sets_against_changes(tx);
        tx.exec(kDeleteBuildingMarker, scope, at);
    }
    tx.exec(kDeleteUnlistedRows, scope, at);
    tx.exec(kInsertBuildingMarker, scope, at);
    tx.commit();
    return true;
}

// The rows read, stored beside the building month row while it stands
// (readers find no month row for them yet). The rows' table is taken
// before the month row, in the order every change takes them.
bool store_read_rows(db::Pool& pool, const std::string& scope, std::int64_t at, const ReadSet& read) {
    db::Tx tx = pool.begin();
    tx.exec(kTakeRowsTable);
    if (!tx.query_opt(kHoldBuildingMarker, scope, at) || has_set(tx, scope, at)) return false;
    tx.exec(kDeleteUnlistedRows, scope, at);
    insert_checkpoint_rows(tx, scope, at, read.rows, read.walks ? &*read.walks : nullptr);
    tx.commit();
    return true;
}

// The set becomes a set: held against every change for a moment (no
// writer's trigger runs in between, and each that ran has committed), the
// rows of the products the writers listed on the building row since the
// build began go, those products are listed on the set, and its month row
// goes up in the building row's place.
bool publish_built_set(db::Pool& pool, const std::string& scope, std::int64_t at) {
    db::Tx tx = pool.begin();
    tx.exec("SET LOCAL lock_timeout = '2s'");
    hold_sets_against_changes(tx);
    if (!tx.query_opt(kBuildingMarker, scope, at)) {
        // A change took the building row (a month closed, many products
        // changed): its rows go with it.
        tx.exec(kDeleteUnlistedRows, scope, at);
        tx.commit();
        return false;
    }
    if (has_set(tx, scope, at)) {
        tx.exec(kDeleteBuildingMarker, scope, at);
        tx.commit();
        return false;
    }
    tx.exec(kDeleteRowsListedOnMarker, scope, at);
    tx.exec(kInsertMonthSet, scope, at);
    tx.exec(kCarryMarkerList, scope, at);
    tx.exec(kDeleteBuildingMarker, scope, at);
    tx.commit();
    return true;
}

// Makes the scope's set at `at` while stock writers go on, none of them
// waiting for the replay: the building month row goes up first, then every
// transaction running by then ends (each writer after it lists its
// products there), the set is read in one snapshot after that (it holds
// every change but the listed ones), its rows are stored, and it is
// published without the listed products' rows. A set so made is what a
// replay of the books at its publishing gives. True when the set is
// stored (by this build or before it). The caller holds the build key.
bool build_set_beside_writers(db::Pool& pool, const std::string& scope, std::int64_t at, const SetRead& read) {
    if (!put_up_building_marker(pool, scope, at)) return true;
    if (!writers_now_ended(pool, std::chrono::seconds(2))) return false;
    ReadSet made;
    {
        db::Tx snap = pool.begin();
        snap.exec(kSetSnapshotRead);
        snap.exec("SET LOCAL plan_cache_mode = force_custom_plan");
        made = read(snap);
        snap.commit();
    }
    if (snapshot_read_hook()) snapshot_read_hook()();
    return store_read_rows(pool, scope, at, made) && publish_built_set(pool, scope, at);
}

}  // namespace

void store_checkpoints_at(db::Tx& tx, bool company, std::int64_t period_end, db::Pool* side_pool) {
    hold_sets_against_changes(tx);
    if (has_set(tx, company, period_end)) return;
    write_set(tx, company, period_end, replayed_set(tx, company, period_end, side_pool));
}

namespace {

void sort_by_key(std::vector<valuation::StockCheckpoint>& rows) {
    std::sort(rows.begin(), rows.end(), [](const valuation::StockCheckpoint& a, const valuation::StockCheckpoint& b) {
        return std::tie(a.product_id, a.warehouse_id, a.lot) < std::tie(b.product_id, b.warehouse_id, b.lot);
    });
}

// What the month tables' triggers do on a change from `from` on: every cost
// scope's set from there goes (the on-hand sets meet no anchor).
void forget_cost_sets_from(db::Tx& tx, std::int64_t from) {
    tx.exec(kDeleteCostSetRowsFrom, from);
    tx.exec(kDeleteCostMonthSetsFrom, from);
}
void forget_scope_sets_from(db::Tx& tx, const std::string& scope, std::int64_t from) {
    tx.exec(kDeleteScopeSetRowsFrom, scope, from);
    tx.exec(kDeleteScopeMonthSetsFrom, scope, from);
    // A set being made from a snapshot before this change would stand on
    // what it changed.
    tx.exec(kDeleteBuildingMarkersFrom, scope, from);
}
void forget_scope_set_at(db::Tx& tx, const std::string& scope, std::int64_t at) {
    tx.exec(kDeleteSetRowsAt, scope, at);
    tx.exec(kDeleteMonthSetAt, scope, at);
}

// The set at `period_end` becomes `rows`, whole. A set stored there keeps
// the rows that come out the same and only the others are written again
// (the rows of products it lacks among them): a close under the monthly
// average moves the states of the pairs it priced, not of the other keys,
// and the month's set is ~150,000 rows at ten years (2 s to write whole on
// a busy machine).
void rewrite_set(db::Tx& tx, const std::string& scope, std::int64_t period_end,
                 std::vector<valuation::StockCheckpoint> rows) {
    if (!has_set(tx, scope, period_end)) {
        forget_scope_set_at(tx, scope, period_end);
        write_set(tx, scope, period_end, rows);
        return;
    }
    auto stored = read_set_rows(tx, scope, period_end, {});
    sort_by_key(stored);
    sort_by_key(rows);
    auto key_less = [](const valuation::StockCheckpoint& a, const valuation::StockCheckpoint& b) {
        return std::tie(a.product_id, a.warehouse_id, a.lot) < std::tie(b.product_id, b.warehouse_id, b.lot);
    };
    std::vector<std::string> gone_products, gone_warehouses, gone_lots;
    std::vector<valuation::StockCheckpoint> written;
    auto gone = [&](const valuation::StockCheckpoint& c) {
        gone_products.push_back(c.product_id);
        gone_warehouses.push_back(c.warehouse_id);
        gone_lots.push_back(c.lot);
    };
    std::size_t i = 0, j = 0;
    while (i < stored.size() || j < rows.size()) {
        if (j == rows.size() || (i < stored.size() && key_less(stored[i], rows[j]))) {
            gone(stored[i++]);
        } else if (i == stored.size() || key_less(rows[j], stored[i])) {
            written.push_back(rows[j++]);
        } else {
            if (!(stored[i] == rows[j])) {
                gone(stored[i]);
                written.push_back(rows[j]);
            }
            ++i;
            ++j;
        }
    }
    if (gone_products.size() * 2 > stored.size()) {
        // Most rows moved: the set written whole is the cheaper way.
        tx.exec(kDeleteSetRowsAt, scope, period_end);
        insert_checkpoint_rows(tx, scope, period_end, rows);
    } else {
        if (!gone_products.empty())
            tx.exec(kDeleteSetRowsOfKeys, scope, period_end, gone_products, gone_warehouses, gone_lots);
        insert_checkpoint_rows(tx, scope, period_end, written);
    }
    // Every product's rows are the replay's now: the set lacks none.
    tx.exec(kDeleteStaleAt, scope, period_end);
}

}  // namespace

void defer_month_set_forgetting(db::Tx& tx) {
    // Before the caller reads the month's state: a change that does not pass
    // the ledger key (a movement's new date through its trigger) would
    // otherwise land between that read and the set written from it, and the
    // set would stand whole without it.
    hold_sets_against_changes(tx);
    tx.exec(kDeferMonthSetForgetting);
}

std::optional<std::vector<valuation::StockCheckpoint>> whole_stored_set(db::Session& s, bool company,
                                                                        std::int64_t period_end) {
    if (!has_whole_set(s, company, period_end)) return std::nullopt;
    auto set = stored_checkpoints(s, company, period_end, period_end, {});
    if (!set || set->at != period_end) return std::nullopt;
    return std::move(set->rows);
}

std::vector<valuation::StockCheckpoint> replayed_set(db::Tx& tx, bool company, std::int64_t period_end,
                                                     db::Pool* side_pool) {
    valuation::LedgerStart start;
    start.opening = stored_checkpoints(tx, company, kCheckpointMin, period_end - 1, {});
    start.from = period_end;
    return checkpoints_from_ledger(load_valuation_ledger(tx, {}, period_end, start, side_pool), period_end, company);
}

namespace {

// The products whose rows differ between two sets sorted by key (a row in
// one and not the other, or any figure), merged into `out`.
void add_products_that_differ(const std::vector<valuation::StockCheckpoint>& a,
                              const std::vector<valuation::StockCheckpoint>& b, std::set<std::string>& out) {
    auto key_less = [](const valuation::StockCheckpoint& x, const valuation::StockCheckpoint& y) {
        return std::tie(x.product_id, x.warehouse_id, x.lot) < std::tie(y.product_id, y.warehouse_id, y.lot);
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && key_less(a[i], b[j]))) {
            out.insert(a[i++].product_id);
        } else if (i == a.size() || key_less(b[j], a[i])) {
            out.insert(b[j++].product_id);
        } else {
            if (!(a[i] == b[j])) out.insert(a[i].product_id);
            ++i;
            ++j;
        }
    }
}

// The most later sets a close carries forward: each costs a write of its
// moved products' rows; older ones go (a report makes again what it needs).
constexpr std::size_t kMostSetsCarried = 24;

// The scope's sets after `month_end`, once the month's set became `after`:
// a product's later rows stand on its own rows at the month's end and its
// own movements after it (both scopes: a product's warehouses share its
// average, no other product's), so the rows of every product not in `moved`
// stay, and the moved products' rows are replayed from `after` over their
// movements up to the latest set, with every closed month's anchors as they
// are now. A product a later set lacks stays lacking there.
void carry_later_sets(db::Tx& tx, bool company, const std::string& scope, std::int64_t month_end,
                      const std::vector<valuation::StockCheckpoint>& after, const std::vector<std::string>& moved) {
    std::vector<std::int64_t> later;
    for (const auto& r : tx.query(kLaterSetEnds, scope, month_end)) later.push_back(r.get<std::int64_t>(0));
    if (later.size() > kMostSetsCarried) {
        const auto dropped = static_cast<std::ptrdiff_t>(later.size() - kMostSetsCarried);
        for (auto at = later.begin(); at != later.begin() + dropped; ++at) forget_scope_set_at(tx, scope, *at);
        later.erase(later.begin(), later.begin() + dropped);
    }
    if (later.empty() || moved.empty()) return;
    auto is_moved = [&](const std::string& p) { return std::binary_search(moved.begin(), moved.end(), p); };
    valuation::LedgerCheckpoints opening{month_end, {}, {}};
    for (const auto& c : after)
        if (is_moved(c.product_id)) opening.rows.push_back(c);
    valuation::ValuationLedgerFilter filter;
    filter.products = moved;
    valuation::LedgerStart start;
    start.opening = std::move(opening);
    start.from = later.back();
    // In one statement, on the plan made without the list's values: it
    // probes the costing index product by product and only finishes each
    // product's order, where a cursor's plan walks the index whole testing
    // each row against the list, and a plan made for the values scans the
    // table and sorts every row read (at a million movements, 750,000 rows
    // after the month: 1.3 s against 3-4 s).
    tx.exec("SET LOCAL plan_cache_mode = force_generic_plan");
    const auto ledger =
        load_valuation_ledger(tx, filter, later.back(), start, valuation::LedgerReadWays{nullptr, true});
    tx.exec("SET LOCAL plan_cache_mode TO DEFAULT");
    for (const auto at : later) {
        const auto lacking = stale_products(tx, scope, at);
        auto lacks = [&](const std::string& p) { return std::binary_search(lacking.begin(), lacking.end(), p); };
        std::vector<std::string> written;
        for (const auto& p : moved)
            if (!lacks(p)) written.push_back(p);
        std::vector<valuation::StockCheckpoint> rows;
        for (auto& c : checkpoints_from_ledger(ledger, at, company))
            if (!lacks(c.product_id)) rows.push_back(std::move(c));
        tx.exec(kDeleteSetRowsOfProducts, scope, at, written);
        insert_checkpoint_rows(tx, scope, at, rows);
    }
}

std::vector<std::string> deferred_moved_products(db::Tx& tx) {
    std::vector<std::string> out;
    for (const auto& r : tx.query(kDeferredMovedProducts)) out.push_back(r.get<std::string>(0));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void settle_month_sets(db::Tx& tx, bool company, std::optional<MonthSetChange> change) {
    const auto deferred = tx.query_one(kDeferredChangeFrom);
    const auto noted = deferred.get<std::optional<std::int64_t>>(0);
    const auto moved_from = deferred.get<std::optional<std::int64_t>>(1);
    const auto moved = moved_from ? deferred_moved_products(tx) : std::vector<std::string>{};
    tx.exec(kEndMonthSetDeferral);
    if (!noted && !moved_from) return;  // no month row and no movement changed
    hold_sets_against_changes(tx);
    const std::int64_t from = std::min(noted.value_or(*moved_from), moved_from.value_or(*noted));
    const std::string scope = scope_text(company);
    const auto month_before = change ? month_end_at_or_before(change->month_end - 1) : std::nullopt;
    if (!change || !month_before || *month_before + 1 != from) {
        // Not the one month the caller knows (or a movement before it): as
        // the triggers would have.
        forget_cost_sets_from(tx, from);
        if (change && change->month_end >= from) write_set(tx, scope, change->month_end, change->after);
        return;
    }
    // The anchors are the same for both scopes, but only this scope's state
    // was compared.
    forget_scope_sets_from(tx, scope_text(!company), from);
    // A set being made from a snapshot before this change would stand on
    // what it changed.
    tx.exec(kDeleteBuildingMarkersFrom, scope, from);
    sort_by_key(change->after);
    if (change->before) sort_by_key(*change->before);
    const bool same = moved.empty() && change->before && *change->before == change->after;
    if (same) {
        if (has_whole_set(tx, scope, change->month_end)) return;
        forget_scope_set_at(tx, scope, change->month_end);
        write_set(tx, scope, change->month_end, change->after);
        return;
    }
    if (!change->before) {
        // Not known what moved at the month's end: every later set goes.
        forget_scope_sets_from(tx, scope, change->month_end + 1);
    } else {
        std::set<std::string> products(moved.begin(), moved.end()), all;
        add_products_that_differ(*change->before, change->after, products);
        for (const auto& c : change->after) all.insert(c.product_id);
        if (products.size() * 2 > all.size()) {
            // Most products moved (a month in which every product sold):
            // replaying them here reads what a report's replay of the later
            // months reads, on one connection and behind the ledger key.
            // The later sets go, and the reports make them again beside the
            // writers.
            forget_scope_sets_from(tx, scope, change->month_end + 1);
        } else {
            carry_later_sets(tx, company, scope, change->month_end, change->after,
                             std::vector<std::string>(products.begin(), products.end()));
        }
    }
    rewrite_set(tx, scope, change->month_end, std::move(change->after));
}

namespace {

// The read of a report over every key, in `tx` (repeatable read): the sets'
// rows (two of ~150,000 keys at ten years, ~0.15-0.3 s each) come each on a
// connection of the same snapshot while this one reads the movements after
// them, itself in ranges of products on further free connections (a month
// or two of movements around each set, ~0.5 s on one connection at ten
// years, most of it the server's sort and the rows' text).
valuation::ValuationLedger read_around_sets(db::Pool& pool, db::Tx& tx, bool company, std::int64_t from,
                                            std::int64_t to) {
    const std::string scope = scope_text(company);
    auto month_of = [&](std::int64_t lo, std::int64_t hi) -> std::optional<valuation::LedgerCheckpoints> {
        const auto at = latest_set_month(tx, scope, lo, hi);
        if (!at) return std::nullopt;
        return valuation::LedgerCheckpoints{*at, {}, stale_products(tx, scope, *at)};
    };
    valuation::LedgerStart start;
    start.from = from;
    if (from > kCheckpointMin) start.opening = month_of(kCheckpointMin, from - 1);
    start.closing = month_of(from, to);
    // Only a connection free now: a set without one is read here, after the
    // movements, rather than hold this connection while waiting for another.
    std::vector<std::optional<std::future<std::vector<valuation::StockCheckpoint>>>> beside;
    for (const auto* set : {&start.opening, &start.closing})
        beside.push_back(
            *set ? db::read_beside(
                       pool, tx, [scope, at = (*set)->at](db::Tx& side) { return read_set_rows(side, scope, at, {}); })
                 : std::nullopt);
    auto ledger = load_valuation_ledger(
        tx, to, std::move(start),
        [&](valuation::LedgerStart& s) {
            std::size_t i = 0;
            for (auto* set : {&s.opening, &s.closing}) {
                auto& rows = beside[i++];
                if (*set) (*set)->rows = rows ? rows->get() : read_set_rows(tx, scope, (*set)->at, {});
            }
        },
        &pool);
    tx.commit();
    return ledger;
}

}  // namespace

namespace {

// The products the last set lacks, filled in from the report's own ledger
// (they are in it from their first row on), when no stock writer is in
// flight: the fill clears their listing, which a writer's trigger in flight
// would have to see. Without it the set serves as it is, the products read
// whole. Nothing when the report still has to read its ledger.
std::optional<valuation::ValuationLedger> fill_lacking_products(db::Pool& pool, db::Tx& tx,
                                                                const valuation::ValuationLedgerFilter& filter,
                                                                std::int64_t from, std::int64_t to, bool company,
                                                                std::int64_t at) {
    if (!try_lock_whole_ledger(tx)) return std::nullopt;
    tx.exec("SET LOCAL lock_timeout = '500ms'");
    hold_sets_against_changes(tx);
    tx.exec("SET LOCAL lock_timeout = 0");
    if (!has_set(tx, company, at) || has_whole_set(tx, company, at)) return std::nullopt;
    valuation::LedgerStart start;
    start.from = from;
    if (from > kCheckpointMin) start.opening = stored_checkpoints(tx, company, kCheckpointMin, from - 1, filter);
    start.closing = stored_checkpoints(tx, company, from, to, filter);
    if (!start.closing || start.closing->at != at) return std::nullopt;
    auto ledger = load_valuation_ledger(tx, filter, to, start, &pool);
    fill_stale_products(tx, company, *start.closing, ledger);
    tx.commit();
    return ledger;
}

}  // namespace

valuation::ValuationLedger load_report_ledger(db::Pool& pool, const valuation::ValuationLedgerFilter& filter,
                                              std::int64_t from, std::int64_t to, bool company, std::int64_t now) {
    std::vector<std::int64_t> wanted;
    if (from > kCheckpointMin)
        if (auto before = month_end_at_or_before(from - 1)) wanted.push_back(*before);
    if (auto last = month_end_at_or_before(std::min(to, now)))
        if (wanted.empty() || *last != wanted.back()) wanted.push_back(*last);
    // After waiting for another report's build the wanted sets are looked
    // at again, once: what that build made serves this report.
    bool waited = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const std::int64_t at = wanted[i];
        bool lacks_products = false;
        {
            auto c = pool.acquire();
            if (has_whole_set(c, company, at)) continue;
            lacks_products = has_set(c, company, at);
        }
        // A set that lacks a few products serves as it is (they are read
        // whole); the report's own ledger fills them in when it is the
        // last set and the report reads every key.
        if (lacks_products && (i + 1 != wanted.size() || !unfiltered(filter))) continue;
        // The set is made beside the writers: none waits for it, and the
        // report waits only for the saves in flight to end. Nor does a
        // report wait long behind a change that is about to delete sets (it
        // gives way before the server would look for a deadlock).
        try {
            db::Tx guard = pool.begin();
            if (take_set_build(guard) == SetBuild::waited) {
                guard.rollback();
                if (waited) break;
                waited = true;
                i = static_cast<std::size_t>(-1);  // from the first wanted set again
                continue;
            }
            if (lacks_products) {
                if (auto ledger = fill_lacking_products(pool, guard, filter, from, to, company, at))
                    return std::move(*ledger);
                continue;
            }
            const bool last = i + 1 == wanted.size() && unfiltered(filter);
            std::optional<valuation::ValuationLedger> ledger;
            build_set_beside_writers(pool, scope_text(company), at, [&](db::Tx& snap) -> ReadSet {
                if (last) {
                    // The last set from the report's own ledger: after a
                    // back-dated change the ledger is read once, not once for
                    // the set and once more for the report. The latest set
                    // inside the range stands for the rows up to it (a month
                    // closed or reopened leaves its set, and the set after it
                    // is made from there, not from the range's first row).
                    valuation::LedgerStart start;
                    start.from = from;
                    if (from > kCheckpointMin)
                        start.opening = stored_checkpoints(snap, company, kCheckpointMin, from - 1, filter);
                    start.closing = stored_checkpoints(snap, company, from, at - 1, filter);
                    if (!start.opening || start.opening->at <= at) {
                        ledger = load_valuation_ledger(snap, filter, to, start, &pool);
                        return {checkpoints_from_ledger(*ledger, at, company), std::nullopt};
                    }
                }
                return {replayed_set(snap, company, at, &pool), std::nullopt};
            });
            guard.commit();
            // The report's answer is the snapshot's, whatever became of the set.
            if (ledger) return std::move(*ledger);
        } catch (const db::Error& e) {
            if (!gave_way(e)) throw;
            break;
        }
    }
    // One snapshot for the sets and the movements: a write that came in
    // between has removed the sets it touches in its own transaction.
    db::Tx tx = pool.begin();
    tx.exec(kSetSnapshotRead);
    if (unfiltered(filter)) return read_around_sets(pool, tx, company, from, to);
    valuation::LedgerStart start;
    start.from = from;
    if (from > kCheckpointMin) start.opening = stored_checkpoints(tx, company, kCheckpointMin, from - 1, filter);
    start.closing = stored_checkpoints(tx, company, from, to, filter);
    auto ledger = load_valuation_ledger(tx, filter, to, start);
    tx.commit();
    return ledger;
}

namespace {

std::string on_hand_scope(std::string_view warehouse_id) { return "on_hand:" + std::string(warehouse_id); }

using OnHandKey = std::pair<std::string, std::string>;  // product, lot
using OnHandState = std::pair<double, double>;          // quantity, average

// The rows of one warehouse in replay order, key after key; `extra` narrows them.
// The keys come in byte order: the fold only needs each key's rows together
// (it keeps the states by key), and a sort of a warehouse's whole ledger
// compares the keys far more often than anything else, at a fraction of the
// cost of the database's collation. Within a key the order is the replay's,
// in the database's collation as always.
std::string on_hand_rows_sql(std::string_view extra) {
    return "SELECT product_id, COALESCE(lot_serial, ''), movement_type, quantity, unit_cost FROM inventory_movements"
           " WHERE warehouse_id = $1 AND doc_date <= $2" +
           std::string(extra) +
           " ORDER BY product_id COLLATE \"C\", COALESCE(lot_serial, '') COLLATE \"C\", doc_date, CASE WHEN"
           " movement_type = 'in' THEN 0 ELSE 1 END, created_at, id";
}

// Folds rows that come key after key into `states`, each key from the state
// it holds there (none: the empty position).
void fold_on_hand_rows(const db::Result& rows, std::map<OnHandKey, OnHandState>& states) {
    OnHandState* at = nullptr;
    const std::string* product = nullptr;
    const std::string* lot = nullptr;
    std::string p, l;
    for (const auto& r : rows) {
        p = r.get<std::string>(0);
        l = r.get<std::string>(1);
        if (!at || *product != p || *lot != l) {
            auto it = states.try_emplace({p, l}, OnHandState{0.0, 0.0}).first;
            at = &it->second;
            product = &it->first.first;
            lot = &it->first.second;
        }
        *at = valuation::apply_movement_cost(at->first, at->second, r.get<std::string>(2), r.get<double>(3),
                                             r.get<double>(4));
    }
}

struct OnHandSet {
    std::int64_t at = 0;
    std::vector<std::string> stale;
};

// The latest set of the scope at or before `up_to`, its rows put in `states`.
std::optional<OnHandSet> read_on_hand_set(db::Session& s, const std::string& scope, std::int64_t up_to,
                                          std::map<OnHandKey, OnHandState>& states) {
    auto month = s.query_opt(kOnHandSetAtOrBefore, scope, up_to);
    if (!month) return std::nullopt;
    OnHandSet set{month->get<std::int64_t>(0), {}};
    for (const auto& r : s.query(kOnHandSetRows, scope, set.at))
        states[{r.get<std::string>(0), r.get<std::string>(1)}] = {r.get<double>(2), r.get<double>(3)};
    set.stale = stale_products(s, scope, set.at);
    return set;
}

// The warehouse's states at `cutoff`: from the latest set at or before it
// and the rows after it, the products the set lacks from their first row.
std::map<OnHandKey, OnHandState> on_hand_states(db::Session& s, std::string_view warehouse_id, std::int64_t cutoff) {
    const std::string scope = on_hand_scope(warehouse_id);
    std::map<OnHandKey, OnHandState> states;
    auto set = read_on_hand_set(s, scope, cutoff, states);
    if (!set) {
        static const std::string whole = on_hand_rows_sql("");
        fold_on_hand_rows(s.query(db::NamedStatement{"checkpoints.on_hand_rows_all", whole}, warehouse_id, cutoff),
                          states);
        return states;
    }
    // The rows after the set by the date index, planned for the dates at hand.
    static const std::string tail = on_hand_rows_sql(" AND doc_date > $3 AND NOT (product_id = ANY($4::TEXT[]))");
    fold_on_hand_rows(s.query(db::NamedStatement{"checkpoints.on_hand_rows_after_set", tail}, warehouse_id, cutoff,
                              set->at, set->stale),
                      states);
    if (!set->stale.empty()) {
        static const std::string stale = on_hand_rows_sql(" AND product_id = ANY($3::TEXT[])");
        fold_on_hand_rows(s.query(db::NamedStatement{"checkpoints.on_hand_rows_of_products", stale}, warehouse_id,
                                  cutoff, set->stale),
                          states);
    }
    return states;
}

// The rows of one warehouse for the ledger walks, key after key (in byte
// order, as on_hand_rows_sql gives them), each key in the order the stock
// checks walk it; `extra` narrows them.
std::string walk_rows_sql(std::string_view extra) {
    return "SELECT m.product_id, COALESCE(m.lot_serial, ''), CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE"
           " -m.quantity END::FLOAT8 FROM inventory_movements m WHERE m.warehouse_id = $1 AND m.doc_date <= $2" +
           std::string(extra) + " ORDER BY m.product_id COLLATE \"C\", COALESCE(m.lot_serial, '') COLLATE \"C\", " +
           db::stored_movement_order_sql("m");
}

// Goes on with each key's walk (none: from 0) over rows that come key after
// key, adding one movement at a time as the checks' walk does.
void fold_walk_rows(const db::Result& rows, std::map<OnHandKey, LedgerWalk>& walks) {
    LedgerWalk* at = nullptr;
    const std::string* product = nullptr;
    const std::string* lot = nullptr;
    std::string p, l;
    for (const auto& r : rows) {
        p = r.get<std::string>(0);
        l = r.get<std::string>(1);
        if (!at || *product != p || *lot != l) {
            auto it = walks.try_emplace({p, l}).first;
            at = &it->second;
            product = &it->first.first;
            lot = &it->first.second;
        }
        at->add(r.get<double>(2));
    }
}

// Each key's walk at `period_end`: from the walks of the latest set before
// it and the rows after that set (the products it lacks from their first
// row); from every row when there is no such set or it has no walks.
// `only` narrows it to those products, each from its first row.
std::map<OnHandKey, LedgerWalk> ledger_walks_at(db::Tx& tx, std::string_view warehouse_id, const std::string& scope,
                                                std::int64_t period_end, const std::vector<std::string>* only) {
    std::map<OnHandKey, LedgerWalk> walks;
    if (only) {
        static const std::string sql = walk_rows_sql(" AND m.product_id = ANY($3::TEXT[])");
        fold_walk_rows(
            tx.query(db::NamedStatement{"checkpoints.walk_rows_of_products", sql}, warehouse_id, period_end, *only),
            walks);
        return walks;
    }
    auto before = tx.query_opt(kOnHandSetBefore, scope, period_end);
    if (before) {
        const std::int64_t at = before->get<std::int64_t>(0);
        bool whole = true;
        for (const auto& r : tx.query(kLedgerWalkSetRows, scope, at)) {
            if (r.is_null(2) || r.is_null(3)) {
                whole = false;
                break;
            }
            walks[{r.get<std::string>(0), r.get<std::string>(1)}] = {r.get<double>(2), r.get<double>(3)};
        }
        if (whole) {
            const auto stale = stale_products(tx, scope, at);
            static const std::string tail =
                walk_rows_sql(" AND m.doc_date > $3 AND NOT (m.product_id = ANY($4::TEXT[]))");
            fold_walk_rows(tx.query(db::NamedStatement{"checkpoints.walk_rows_after_set", tail}, warehouse_id,
                                    period_end, at, stale),
                           walks);
            if (!stale.empty()) {
                static const std::string lacking = walk_rows_sql(" AND m.product_id = ANY($3::TEXT[])");
                fold_walk_rows(tx.query(db::NamedStatement{"checkpoints.walk_rows_of_products", lacking}, warehouse_id,
                                        period_end, stale),
                               walks);
            }
            return walks;
        }
        walks.clear();
    }
    static const std::string every = walk_rows_sql("");
    fold_walk_rows(tx.query(db::NamedStatement{"checkpoints.walk_rows_all", every}, warehouse_id, period_end), walks);
    return walks;
}

// The walks of `rows`, one a row; nothing when a row has none (its key's
// rows and the walks' disagree: the set is kept without walks, read whole).
std::optional<std::vector<LedgerWalk>> walks_of_rows(const std::vector<valuation::StockCheckpoint>& rows,
                                                     const std::map<OnHandKey, LedgerWalk>& walks) {
    std::vector<LedgerWalk> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        auto it = walks.find({r.product_id, r.lot});
        if (it == walks.end()) return std::nullopt;
        out.push_back(it->second);
    }
    if (walks.size() != rows.size()) return std::nullopt;
    return out;
}

std::vector<valuation::StockCheckpoint> on_hand_checkpoint_rows(std::string_view warehouse_id,
                                                                const std::map<OnHandKey, OnHandState>& states) {
    std::vector<valuation::StockCheckpoint> rows;
    rows.reserve(states.size());
    for (const auto& [key, state] : states)
        rows.push_back({key.first, std::string(warehouse_id), key.second, state.first, state.second, 0, 0, 0, 0});
    return rows;
}

// The products the warehouse's set lacks, from their first row up to its
// end, when no stock writer is in flight (the fill clears their listing,
// which a writer's trigger in flight would have to see); otherwise they are
// read whole.
void fill_on_hand_set(db::Tx& tx, std::string_view warehouse_id, const std::string& scope, std::int64_t period_end) {
    if (!try_lock_whole_ledger(tx)) return;
    tx.exec("SET LOCAL lock_timeout = '500ms'");
    hold_sets_against_changes(tx);
    tx.exec("SET LOCAL lock_timeout = 0");
    tx.exec("SET LOCAL plan_cache_mode = force_custom_plan");
    if (!has_set(tx, scope, period_end)) return;
    const auto stale = stale_products(tx, scope, period_end);
    if (stale.empty()) return;
    static const std::string rows_sql = on_hand_rows_sql(" AND product_id = ANY($3::TEXT[])");
    std::map<OnHandKey, OnHandState> states;
    fold_on_hand_rows(
        tx.query(db::NamedStatement{"checkpoints.on_hand_rows_of_products", rows_sql}, warehouse_id, period_end, stale),
        states);
    const auto rows = on_hand_checkpoint_rows(warehouse_id, states);
    const auto walks = walks_of_rows(rows, ledger_walks_at(tx, warehouse_id, scope, period_end, &stale));
    insert_checkpoint_rows(tx, scope, period_end, rows, walks ? &*walks : nullptr);
    tx.exec(kClearStaleProducts, scope, period_end, stale);
    tx.commit();
}

// Makes the warehouse's set at `period_end` beside the stock writers, or
// fills in the products it lacks. Gives way as a report does.
void make_on_hand_set(db::Pool& pool, std::string_view warehouse_id, std::int64_t period_end) {
    const std::string scope = on_hand_scope(warehouse_id);
    {
        auto c = pool.acquire();
        if (has_whole_set(c, scope, period_end)) return;
    }
    try {
        db::Tx guard = pool.begin();
        // Another report made the set meanwhile, or gave up on it: the
        // reading goes on from what is there.
        if (take_set_build(guard) == SetBuild::waited) return;
        if (has_set(guard, scope, period_end)) {
            fill_on_hand_set(guard, warehouse_id, scope, period_end);
            return;
        }
        build_set_beside_writers(pool, scope, period_end, [&](db::Tx& snap) -> ReadSet {
            auto rows = on_hand_checkpoint_rows(warehouse_id, on_hand_states(snap, warehouse_id, period_end));
            auto walks = walks_of_rows(rows, ledger_walks_at(snap, warehouse_id, scope, period_end, nullptr));
            return {std::move(rows), std::move(walks)};
        });
        guard.commit();
    } catch (const db::Error& e) {
        if (!gave_way(e)) throw;
    }
}

}  // namespace

std::vector<std::optional<LedgerWalkStart>> ledger_walk_starts(db::Session& s,
                                                               const std::vector<db::StockPositionKey>& keys) {
    std::vector<std::optional<LedgerWalkStart>> out(keys.size());
    if (keys.empty()) return out;
    const auto [products, warehouses, lots] = db::stock_key_columns(keys);
    // A key's row absent from a set that does not list its product as
    // stale: no movement of it up to the set's end, the walk starts at 0.
    static const std::string sql =
        "SELECT k.i, s.period_end, c.product_id IS NOT NULL, c.ledger_qty, c.ledger_low, EXISTS (SELECT 1 FROM"
        " stock_checkpoint_stale x WHERE x.scope = 'on_hand:' || k.w AND x.period_end = s.period_end AND"
        " x.product_id = k.p) FROM unnest($1::TEXT[], $2::TEXT[], $3::TEXT[]) WITH ORDINALITY AS k(p, w, l, i)"
        " JOIN LATERAL (SELECT mo.period_end FROM stock_checkpoint_months mo WHERE mo.scope = 'on_hand:' || k.w"
        " ORDER BY mo.period_end DESC LIMIT 1) s ON TRUE LEFT JOIN stock_checkpoints c ON c.scope = 'on_hand:' ||"
        " k.w AND c.period_end = s.period_end AND c.product_id = k.p AND c.warehouse_id = k.w AND c.lot = k.l";
    for (const auto& r :
         s.query(db::NamedStatement{"checkpoints.ledger_walk_starts", sql}, products, warehouses, lots)) {
        if (r.get<bool>(5)) continue;
        const auto i = static_cast<std::size_t>(r.get<std::int64_t>(0) - 1);
        LedgerWalkStart start{r.get<std::int64_t>(1), {}};
        if (r.get<bool>(2)) {
            if (r.is_null(3) || r.is_null(4)) continue;
            start.walk = {r.get<double>(3), r.get<double>(4)};
        }
        out[i] = start;
    }
    return out;
}

std::vector<OnHandBalance> load_on_hand_balances(db::Pool& pool, std::string_view warehouse_id, std::int64_t cutoff,
                                                 std::int64_t now) {
    if (auto last = month_end_at_or_before(std::min(cutoff, now))) make_on_hand_set(pool, warehouse_id, *last);
    // One snapshot for the set and the movements after it: a write that
    // came in between has removed the rows it touches in its own
    // transaction.
    db::Tx tx = pool.begin();
    tx.exec(kSetSnapshotRead);
    tx.exec("SET LOCAL plan_cache_mode = force_custom_plan");
    auto states = on_hand_states(tx, warehouse_id, cutoff);
    tx.commit();
    std::vector<OnHandBalance> out;
    out.reserve(states.size());
    for (auto& [key, state] : states) out.push_back({key.first, key.second, state.first, state.second});
    return out;
}

namespace {

void sort_checked_rows(std::vector<valuation::StockCheckpoint>& rows) {
    std::sort(rows.begin(), rows.end(), [](const valuation::StockCheckpoint& a, const valuation::StockCheckpoint& b) {
        return std::tie(a.product_id, a.warehouse_id, a.lot) < std::tie(b.product_id, b.warehouse_id, b.lot);
    });
}

void drop_checked_set(db::Tx& tx, const std::string& scope, std::int64_t period_end) {
    tx.exec(kDeleteSetRowsAt, scope, period_end);
    tx.exec(kDeleteMonthSetAt, scope, period_end);
}

// A cost scope's set against the replay from the set before it.
bool cost_set_holds(db::Tx& tx, bool company, std::int64_t period_end) {
    auto stored = stored_checkpoints(tx, company, period_end, period_end, {});
    if (!stored || stored->at != period_end) return false;
    auto replayed = replayed_set(tx, company, period_end);
    std::sort(stored->stale.begin(), stored->stale.end());
    std::erase_if(replayed, [&](const valuation::StockCheckpoint& r) {
        return std::binary_search(stored->stale.begin(), stored->stale.end(), r.product_id);
    });
    sort_checked_rows(replayed);
    sort_checked_rows(stored->rows);
    return replayed == stored->rows;
}

// A warehouse's on-hand set against the replay from the set before it: its
// states and, where it keeps them, its walks.
bool on_hand_set_holds(db::Tx& tx, const std::string& scope, std::int64_t period_end) {
    const std::string warehouse_id = scope.substr(std::string_view("on_hand:").size());
    const auto stale = stale_products(tx, scope, period_end);
    const auto lacking = [&](const std::string& product) {
        return std::binary_search(stale.begin(), stale.end(), product);
    };
    std::map<OnHandKey, OnHandState> states;
    const auto before = read_on_hand_set(tx, scope, period_end - 1, states);
    if (!before) {
        static const std::string whole = on_hand_rows_sql("");
        fold_on_hand_rows(tx.query(db::NamedStatement{"checkpoints.on_hand_rows_all", whole}, warehouse_id, period_end),
                          states);
    } else {
        static const std::string tail = on_hand_rows_sql(" AND doc_date > $3 AND NOT (product_id = ANY($4::TEXT[]))");
        fold_on_hand_rows(tx.query(db::NamedStatement{"checkpoints.on_hand_rows_after_set", tail}, warehouse_id,
                                   period_end, before->at, before->stale),
                          states);
        if (!before->stale.empty()) {
            static const std::string rows = on_hand_rows_sql(" AND product_id = ANY($3::TEXT[])");
            fold_on_hand_rows(tx.query(db::NamedStatement{"checkpoints.on_hand_rows_of_products", rows}, warehouse_id,
                                       period_end, before->stale),
                              states);
        }
    }
    const auto walks = ledger_walks_at(tx, warehouse_id, scope, period_end, nullptr);
    std::size_t expected = 0;
    for (const auto& [key, state] : states)
        if (!lacking(key.first)) ++expected;
    std::size_t seen = 0;
    for (const auto& r : tx.query(kCheckedSetRows, scope, period_end)) {
        const OnHandKey key{r.get<std::string>(0), r.get<std::string>(1)};
        if (lacking(key.first)) return false;
        const auto it = states.find(key);
        if (it == states.end() || it->second != OnHandState{r.get<double>(2), r.get<double>(3)}) return false;
        if (!r.is_null(4) || !r.is_null(5)) {
            if (r.is_null(4) || r.is_null(5)) return false;
            const auto walk = walks.find(key);
            if (walk == walks.end() || !(walk->second == LedgerWalk{r.get<double>(4), r.get<double>(5)})) return false;
        }
        ++seen;
    }
    return seen == expected;
}

// Whether the proof of a set reads at most `most` movements: the set's
// check replays from the set before it (still stored, so checked already),
// or from the first movement, the products that set lacks whole; an
// on-hand set's walks go on from that set's walks, or from the first
// movement when it has none.
bool proof_within(db::Tx& tx, const std::string& scope, std::int64_t period_end, std::int64_t most) {
    std::optional<std::string> warehouse;
    if (scope.starts_with("on_hand:")) warehouse = scope.substr(std::string_view("on_hand:").size());
    const auto before = latest_set_month(tx, scope, kCheckpointMin, period_end - 1);
    const auto count = [&](const db::NamedStatement& sql, const auto& from) {
        return tx.query_one(sql, from, period_end, warehouse, most + 1).template get<std::int64_t>(0);
    };
    std::int64_t read = count(kMovementsInSpan, before.value_or(kCheckpointMin));
    if (read > most || !before) return read <= most;
    if (const auto lacking = stale_products(tx, scope, *before); !lacking.empty())
        read += count(kMovementsOfProducts, lacking);
    if (warehouse && tx.query_one(kSetLacksWalks, scope, *before).get<bool>(0))
        read += count(kMovementsInSpan, kCheckpointMin);
    return read <= most;
}

}  // namespace

void on_set_snapshot_read(std::function<void()> hook) { snapshot_read_hook() = std::move(hook); }

DroppedMonthSets drop_unproved_month_sets(db::Tx& tx, std::optional<std::int64_t> most_movements) {
    DroppedMonthSets dropped;
    const auto months = tx.query(kAllMonthSets);
    for (const auto& m : months) {
        const auto scope = m.get<std::string>(0);
        const auto period_end = m.get<std::int64_t>(1);
        const bool cost = scope == scope_text(true) || scope == scope_text(false);
        const bool on_hand = scope.starts_with("on_hand:");
        if ((cost || on_hand) && most_movements && !proof_within(tx, scope, period_end, *most_movements)) {
            drop_checked_set(tx, scope, period_end);
            ++dropped.unproved;
            continue;
        }
        bool holds = false;
        if (cost)
            holds = cost_set_holds(tx, scope == scope_text(true), period_end);
        else if (on_hand)
            holds = on_hand_set_holds(tx, scope, period_end);
        if (holds) continue;
        drop_checked_set(tx, scope, period_end);
        ++dropped.untrue;
    }
    return dropped;
}

std::int64_t drop_untrue_month_sets(db::Tx& tx) { return drop_unproved_month_sets(tx, std::nullopt).untrue; }

}  // namespace mervane::checkpoints

namespace mervane::checkpoints {
namespace {

// The scope's set at `at`, made beside the writers unless one is stored
// (one lacking products serves as it is) or another build is under way.
void make_cost_set(db::Pool& pool, bool company, std::int64_t at) {
    {
        auto c = pool.acquire();
        if (has_set(c, company, at)) return;
    }
    try {
        db::Tx guard = pool.begin();
        if (take_set_build(guard) == SetBuild::waited) return;
        build_set_beside_writers(pool, scope_text(company), at, [&](db::Tx& snap) -> ReadSet {
            return {replayed_set(snap, company, at, &pool), std::nullopt};
        });
        guard.commit();
    } catch (const db::Error& e) {
        if (!gave_way(e)) throw;
    }
}

// The last month end of the year before the one of `t` (UTC+7).
std::optional<std::int64_t> last_year_end(std::int64_t t) {
    if (t < 0) return std::nullopt;
    namespace chr = std::chrono;
    const chr::year_month_day ymd{chr::sys_days{chr::days{(t + core::kBusinessUtcOffsetSeconds) / 86'400}}};
    const std::int64_t end = db::period_end_epoch(static_cast<int>(ymd.year()) - 1, 12);
    if (end < 0) return std::nullopt;
    return end;
}

}  // namespace

void make_month_sets(db::Pool& pool, std::int64_t now, const std::function<bool()>& go_on) {
    const auto last = month_end_at_or_before(now);
    if (!last) return;
    bool company = false;
    std::vector<std::string> warehouses;
    {
        auto c = pool.acquire();
        company = shop_settings::company_cost_scope(c);
        for (const auto& r : c.query(kWarehouseIds)) warehouses.push_back(r.get<std::string>(0));
    }
    // The year's end first: a report of the year starts from it, and
    // the later sets are then replayed from it, not from the first
    // movement again. Then the end of the month before last, which the
    // close of last month starts from, and last month's.
    std::vector<std::int64_t> ends;
    const auto before_last = month_end_at_or_before(*last - 1);
    const auto year_end = last_year_end(now);
    if (year_end && (!before_last || *year_end < *before_last)) ends.push_back(*year_end);
    if (before_last) ends.push_back(*before_last);
    ends.push_back(*last);
    for (const std::int64_t at : ends) {
        if (!go_on()) return;
        make_cost_set(pool, company, at);
    }
    for (const auto& w : warehouses) {
        if (!go_on()) return;
        make_on_hand_set(pool, w, *last);
    }
}

}  // namespace mervane::checkpoints
