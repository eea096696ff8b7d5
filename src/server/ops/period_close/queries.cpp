/*
 * Runs the SQL behind closing and reopening a month, each function binding its arguments to one
 * named statement in placeholder order. A close lives in two tables keyed by year and month: one
 * lock row and the month's stock snapshot rows. Separate calls write and delete the two, so a
 * caller that needs them to agree makes both calls in the same transaction.
 */
#include "ops/period_close/queries.hpp"

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::period_locks_api::queries {

namespace {

// The left join keeps a lock whose locked_by matches no local user. The limit counts rows, not
// calendar months, so gaps between closed months let the list reach back beyond three years.
constexpr db::NamedStatement kPeriodCloseNewestPeriodLocks{
    "period_close.newest_period_locks",
    "SELECT pl.period_year::INT AS year, pl.period_month::INT AS month, pl.locked_at::BIGINT AS locked_at, "
    "pl.locked_by::TEXT AS locked_by, u.full_name::TEXT AS locked_by_name FROM period_locks pl "
    "LEFT JOIN local_users u ON pl.locked_by = u.id ORDER BY pl.period_year DESC, pl.period_month DESC "
    "LIMIT 36"};
// Snapshot rows left after the lock row is deleted still make this true.
constexpr db::NamedStatement kPeriodCloseMonthHasCloseOnRecord{
    "period_close.month_has_close_on_record",
    "SELECT EXISTS (SELECT 1 FROM period_locks WHERE period_year = $1 AND period_month = $2) OR EXISTS"
    " (SELECT 1 FROM period_inventory_snapshot WHERE period_year = $1 AND period_month = $2)"};
// On a conflict the id passed in is dropped and the row keeps its first one.
constexpr db::NamedStatement kPeriodCloseUpsertPeriodLock{
    "period_close.upsert_period_lock",
    "INSERT INTO period_locks(id, period_year, period_month, locked_at, locked_by) VALUES($1,$2,$3,$4,$5) "
    "ON CONFLICT(period_year,period_month) DO UPDATE SET locked_at=$4, locked_by=$5"};
constexpr db::NamedStatement kPeriodCloseDeletePeriodLock{
    "period_close.delete_period_lock", "DELETE FROM period_locks WHERE period_year=$1 AND period_month=$2"};
// unnest pairs the six arrays by position and pads shorter ones with NULL: two ids with one cost
// would give the second row a null avg_cost. Earlier rows of the month are not replaced here.
constexpr db::NamedStatement kPeriodCloseInsertMonthSnapshot{
    "period_close.insert_month_snapshot",
    "INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, lot_serial, "
    "quantity, avg_cost, created_at) SELECT s.id, $1, $2, s.product_id, s.warehouse_id, NULLIF(s.lot, ''), "
    "s.quantity, s.avg_cost, $3 FROM unnest($4::TEXT[], $5::TEXT[], $6::TEXT[], $7::TEXT[], $8::FLOAT8[], "
    "$9::FLOAT8[]) AS s(id, product_id, warehouse_id, lot, quantity, avg_cost)"};
constexpr db::NamedStatement kPeriodCloseDeleteMonthSnapshot{
    "period_close.delete_month_snapshot",
    "DELETE FROM period_inventory_snapshot WHERE period_year=$1 AND period_month=$2"};

}  // namespace

db::Result newest_period_locks(db::Pool& pool) { return pool.acquire().query(kPeriodCloseNewestPeriodLocks); }

bool month_has_close_on_record(db::Tx& tx, std::int32_t year, std::int32_t month) {
    return tx.query_one(kPeriodCloseMonthHasCloseOnRecord, year, month).get<bool>(0);
}

void upsert_period_lock(db::Tx& tx, std::string_view id, std::int32_t year, std::int32_t month, std::int64_t now,
                        std::string_view user_id) {
    tx.exec(kPeriodCloseUpsertPeriodLock, id, year, month, now, user_id);
}

std::int64_t delete_period_lock(db::Tx& tx, std::int32_t year, std::int32_t month) {
    return tx.exec(kPeriodCloseDeletePeriodLock, year, month);
}

void insert_month_snapshot(db::Tx& tx, std::int32_t year, std::int32_t month, std::int64_t now,
                           const SnapshotColumns& rows) {
    // Only ids is checked, so the other columns must have its length.
    if (rows.ids.empty()) return;
    tx.exec(kPeriodCloseInsertMonthSnapshot, year, month, now, rows.ids, rows.products, rows.warehouses, rows.lots,
            rows.quantities, rows.costs);
}

void delete_month_snapshot(db::Tx& tx, std::int32_t year, std::int32_t month) {
    tx.exec(kPeriodCloseDeleteMonthSnapshot, year, month);
}

}  // namespace mervane::handlers::period_locks_api::queries
