#pragma once
// SQL of the opening stock routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/doc_list_query.hpp"
#include "platform/db/result.hpp"
#include "stock/opening/dto.hpp"
#include "stock/opening/opening_plan.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::opening_stocks_api::queries {

// The list's conditions (warehouse, product, literal search) over the
// entries, their product and warehouse; its count and page run on the
// caller's connection.
db::DocListQuery opening_list(const OpeningStockListQuery& q);
// One page of the list in `order` (an ORDER BY from the list's whitelist).
db::Result opening_page(db::Session& s, const db::DocListQuery& list, const std::string& order, std::int64_t limit,
                        std::int64_t offset);
// The list's ORDER BY for the asked sort, ties broken by id.
std::string opening_order(const OpeningStockListQuery& q);

void update_opening_entry(db::Session& s, const OpeningPlan& plan, const std::optional<std::int64_t>& expires_at);
void insert_opening_entry(db::Session& s, const OpeningPlan& plan, const UpsertOpeningStockRequest& body,
                          const std::optional<std::string>& lot, std::int64_t now);
// created_at, product_id, warehouse_id of an entry.
std::optional<db::Row> find_opening_entry(db::Pool& pool, const std::string& id);
std::optional<db::Row> opening_lot(db::Session& s, const std::string& id);
// The entry's quantity, its row locked until the transaction ends.
std::optional<db::Row> lock_opening_quantity(db::Session& s, const std::string& id);
void delete_opening_entry(db::Session& s, const std::string& id);
// product_id, warehouse_id, quantity, lot_serial of an entry.
std::optional<db::Row> opening_consumption_line(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::opening_stocks_api::queries
