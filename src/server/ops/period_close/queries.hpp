#pragma once
// SQL of the period-lock routes. Every statement runs in the caller's
// transaction (the close and the reopening hold the ledger-wide key first),
// except the list, which reads on a pooled connection of its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::handlers::period_locks_api::queries {

// The newest 36 closed months with who closed them: year, month, locked_at,
// locked_by, locked_by_name (the last three may be null).
db::Result newest_period_locks(db::Pool& pool);

// The month has a close on record: its lock row or its snapshot rows.
bool month_has_close_on_record(db::Tx& tx, std::int32_t year, std::int32_t month);

// Records the month as closed now by `user_id`; a month closed again keeps
// its row with the new time and user.
void upsert_period_lock(db::Tx& tx, std::string_view id, std::int32_t year, std::int32_t month, std::int64_t now,
                        std::string_view user_id);

// Rows deleted: 0 when the month was not closed.
std::int64_t delete_period_lock(db::Tx& tx, std::int32_t year, std::int32_t month);

// The month's closing stock, one row per key (lot "" stored as none).
struct SnapshotColumns {
    std::vector<std::string> ids, products, warehouses, lots;
    std::vector<double> quantities, costs;
};
void insert_month_snapshot(db::Tx& tx, std::int32_t year, std::int32_t month, std::int64_t now,
                           const SnapshotColumns& rows);
void delete_month_snapshot(db::Tx& tx, std::int32_t year, std::int32_t month);

}  // namespace mervane::handlers::period_locks_api::queries
