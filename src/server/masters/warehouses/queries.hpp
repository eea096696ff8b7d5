#pragma once
// SQL of the warehouse routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "masters/warehouses/dto.hpp"
#include "platform/core/list_query.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::warehouses_api::queries {

// Warehouses matching the list's search and filters, in its order.
std::vector<Warehouse> list_warehouses(db::Pool& pool, const core::ActiveListQuery& q);
std::optional<Warehouse> find_warehouse(db::Session& s, const std::string& id);
// Locks the row until the transaction ends; false when there is none.
bool lock_warehouse_row(db::Session& s, const std::string& id);
// The row's is_active, locked until the transaction ends.
std::optional<db::Row> lock_warehouse_state(db::Session& s, const std::string& id);
// Sale and purchase orders, non-zero stock rows, movements, transfers,
// adjustments and disposals naming the warehouse.
std::int64_t count_warehouse_uses(db::Session& s, const std::string& id);
void insert_warehouse(db::Session& s, const std::string& id, const std::string& code, const std::string& name,
                      const CreateWarehouseRequest& body, std::int64_t now);
// Writes only the fields the body gives (and the code, when given).
void update_warehouse(db::Session& s, const std::string& id, const UpdateWarehouseRequest& body,
                      const std::optional<std::string>& code, std::int64_t now);
void deactivate_warehouse(db::Session& s, const std::string& id, std::int64_t now);
// The rows removed.
std::int64_t delete_warehouse(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::warehouses_api::queries
