/*
 * Runs the SQL that inserts, updates and deletes transfer heads, deletes their lines and reads
 * back dates, warehouses, lines and movement keys. All functions but the date read use the
 * caller's session, so they take part in a transaction open on it. Arguments are bound by
 * position, so the order in each call must follow the $n numbers of its statement.
 */
#include "stock/transfers/queries.hpp"

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::stock_transfers_api::queries {

namespace {

// ref_id is matched together with ref_type, since the table's rows name their document by both.
// There is no DISTINCT, so a key comes back once per movement and may repeat.
constexpr db::NamedStatement kTransferMovementKeys{
    "stock_transfers.movement_keys", "SELECT product_id, warehouse_id, lot_serial FROM inventory_movements"
                                     " WHERE ref_type = 'transfer' AND ref_id = $1"};
constexpr db::NamedStatement kTransferDate{"stock_transfers.date",
                                           "SELECT transfer_date FROM stock_transfers WHERE id = $1"};
constexpr db::NamedStatement kInsertTransfer{
    "stock_transfers.insert",
    "INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, note,"
    " created_by, created_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8)"};
// GREATEST keeps updated_at rising even if the clock stands still or runs back: stored 100 with
// now 100 gives 101, with now 250 gives 250. A null updated_at falls back to created_at. The id is
// $5 and the time $6, though $6 comes first in the text.
constexpr db::NamedStatement kUpdateTransfer{
    "stock_transfers.update",
    "UPDATE stock_transfers SET transfer_date = $1, from_warehouse_id = $2, to_warehouse_id = $3, note = $4,"
    " updated_at = GREATEST($6, COALESCE(updated_at, created_at) + 1) WHERE id = $5"};
constexpr db::NamedStatement kDeleteTransferItems{"stock_transfers.delete_items",
                                                  "DELETE FROM stock_transfer_items WHERE transfer_id = $1"};
constexpr db::NamedStatement kDeleteTransfer{"stock_transfers.delete", "DELETE FROM stock_transfers WHERE id = $1"};
constexpr db::NamedStatement kTransferToWarehouse{"stock_transfers.to_warehouse",
                                                  "SELECT to_warehouse_id FROM stock_transfers WHERE id = $1"};
constexpr db::NamedStatement kTransferConsumptionLines{
    "stock_transfers.consumption_lines", "SELECT id, product_id, unit, quantity, lot_serial, to_warehouse_id"
                                         " FROM stock_transfer_items WHERE transfer_id = $1 ORDER BY id"};

}  // namespace

db::Result transfer_movement_keys(db::Session& s, const std::string& id) { return s.query(kTransferMovementKeys, id); }

// Reads on a pooled connection of its own, so it does not see changes that a caller's open
// transaction has yet to commit.
std::optional<db::Row> transfer_date(db::Pool& pool, const std::string& id) {
    return pool.acquire().query_opt(kTransferDate, id);
}

void insert_transfer(db::Session& s, const std::string& id, const std::string& number, std::int64_t transfer_date,
                     const TransferHead& head, const std::string& created_by, std::int64_t now) {
    s.exec(kInsertTransfer, id, number, transfer_date, head.from_warehouse_id, head.to_warehouse_id, head.note,
           created_by, now);
}

// An id with no row updates nothing and raises no error, and the result is not passed on.
void update_transfer(db::Session& s, const std::string& id, std::int64_t transfer_date, const TransferHead& head,
                     std::int64_t now) {
    s.exec(kUpdateTransfer, transfer_date, head.from_warehouse_id, head.to_warehouse_id, head.note, id, now);
}

void delete_transfer_items(db::Session& s, const std::string& id) { s.exec(kDeleteTransferItems, id); }

void delete_transfer(db::Session& s, const std::string& id) { s.exec(kDeleteTransfer, id); }

std::optional<db::Row> transfer_to_warehouse(db::Session& s, const std::string& id) {
    return s.query_opt(kTransferToWarehouse, id);
}

db::Result transfer_consumption_lines(db::Session& s, const std::string& id) {
    return s.query(kTransferConsumptionLines, id);
}

}  // namespace mervane::handlers::stock_transfers_api::queries
