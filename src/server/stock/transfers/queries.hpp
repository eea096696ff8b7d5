#pragma once
// SQL of the stock transfer routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::stock_transfers_api::queries {

// The warehouses a transfer's head names and its note, as written.
struct TransferHead {
    std::string from_warehouse_id;
    std::string to_warehouse_id;
    std::optional<std::string> note;
};

// product_id, warehouse_id, lot_serial of the transfer's current movements.
db::Result transfer_movement_keys(db::Session& s, const std::string& id);
std::optional<db::Row> transfer_date(db::Pool& pool, const std::string& id);
void insert_transfer(db::Session& s, const std::string& id, const std::string& number, std::int64_t transfer_date,
                     const TransferHead& head, const std::string& created_by, std::int64_t now);
// The head's new date, warehouses and note; updated_at moves on by at
// least one second past the stored stamp.
void update_transfer(db::Session& s, const std::string& id, std::int64_t transfer_date, const TransferHead& head,
                     std::int64_t now);
void delete_transfer_items(db::Session& s, const std::string& id);
void delete_transfer(db::Session& s, const std::string& id);
std::optional<db::Row> transfer_to_warehouse(db::Session& s, const std::string& id);
// id, product_id, unit, quantity, lot_serial, to_warehouse_id of its lines.
db::Result transfer_consumption_lines(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::stock_transfers_api::queries
