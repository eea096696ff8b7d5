/*
 * Turns warehouse operations into parameterised SQL and rows back into Warehouse values. The
 * functions that take a session run in whatever transaction the caller holds and do not commit, so
 * locking a row, counting its uses and then changing it is one unit only when the caller passes
 * the same session throughout. The list borrows its own connection from the pool instead.
 */
#include "masters/warehouses/queries.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::warehouses_api::queries {

namespace {

// The LEFT JOIN keeps warehouses without a manager, which an inner join would drop. The text stops
// before WHERE so the list can append its filters.
constexpr std::string_view kWarehouseRead =
    "SELECT w.id, w.code, w.name, w.address, w.manager_id, w.is_active, w.created_at, w.updated_at,"
    " u.full_name AS manager_name FROM warehouses w LEFT JOIN local_users u ON w.manager_id = u.id";

using WarehouseSortKey = std::pair<std::string_view, std::string_view>;
// Sort keys a client may send, each with its column. Another key, such as address, leaves the list
// in code order.
constexpr std::array<WarehouseSortKey, 3> kWarehouseSort = {
    {{"code", "w.code"}, {"name", "w.name"}, {"is_active", "w.is_active"}}};

// Selects the same columns as kWarehouseRead, since read_warehouse serves both; a column added to
// one must be added to the other.
constexpr db::NamedStatement kFindWarehouse{
    "warehouses.find",
    "SELECT w.id, w.code, w.name, w.address, w.manager_id, w.is_active, w.created_at, w.updated_at,"
    " u.full_name AS manager_name FROM warehouses w LEFT JOIN local_users u ON w.manager_id = u.id WHERE w.id = $1"};
// FOR UPDATE also holds back inserts whose foreign key points at this row, so such a reference
// cannot appear between the use count and the delete.
constexpr db::NamedStatement kLockWarehouseRow{"warehouses.lock_row",
                                               "SELECT id FROM warehouses WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kLockWarehouseState{"warehouses.lock_state",
                                                 "SELECT is_active FROM warehouses WHERE id = $1 FOR UPDATE"};
// Stock rows with quantity zero are left out, and quotations are not counted: a warehouse named
// only by a quotation gives 0. A transfer counts once even if both ends name the warehouse,
// because the OR tests a single row.
constexpr db::NamedStatement kCountWarehouseUses{
    "warehouses.count_uses",
    "SELECT (SELECT COUNT(*) FROM sale_orders WHERE warehouse_id = $1)"
    " + (SELECT COUNT(*) FROM purchase_orders WHERE warehouse_id = $1)"
    " + (SELECT COUNT(*) FROM inventory WHERE warehouse_id = $1 AND quantity != 0)"
    " + (SELECT COUNT(*) FROM inventory_movements WHERE warehouse_id = $1)"
    " + (SELECT COUNT(*) FROM stock_transfers WHERE from_warehouse_id = $1 OR to_warehouse_id = $1)"
    " + (SELECT COUNT(*) FROM stock_adjustments WHERE warehouse_id = $1)"
    " + (SELECT COUNT(*) FROM stock_disposals WHERE warehouse_id = $1)"};
// $6 fills both timestamps, so they start equal, and a new warehouse starts switched on.
constexpr db::NamedStatement kInsertWarehouse{
    "warehouses.insert",
    "INSERT INTO warehouses (id, code, name, address, manager_id, is_active, created_at, updated_at)"
    " VALUES ($1, $2, $3, $4, $5, TRUE, $6, $6)"};
// COALESCE keeps the column when its parameter is NULL, so null cannot clear an address or
// manager. An empty string is not NULL and is written. The code is $5 and the id $7, an order the
// call must follow.
constexpr db::NamedStatement kUpdateWarehouse{
    "warehouses.update",
    "UPDATE warehouses SET name = COALESCE($1, name), address = COALESCE($2, address),"
    " manager_id = COALESCE($3, manager_id), is_active = COALESCE($4, is_active), code = COALESCE($5, code),"
    " updated_at = $6 WHERE id = $7"};
constexpr db::NamedStatement kDeactivateWarehouse{
    "warehouses.deactivate", "UPDATE warehouses SET is_active = FALSE, updated_at = $1 WHERE id = $2"};
constexpr db::NamedStatement kDeleteWarehouse{"warehouses.delete", "DELETE FROM warehouses WHERE id = $1"};

// Reads by column name, so the order of the SELECT list does not matter. The three nullable values
// are read as optionals.
Warehouse read_warehouse(const db::Row& r) {
    Warehouse w;
    w.id = r.get<std::string>("id");
    w.code = r.get<std::string>("code");
    w.name = r.get<std::string>("name");
    w.address = r.get<std::optional<std::string>>("address");
    w.manager_id = r.get<std::optional<std::string>>("manager_id");
    w.manager_name = r.get<std::optional<std::string>>("manager_name");
    w.is_active = r.get<bool>("is_active");
    w.created_at = r.get<std::int64_t>("created_at");
    w.updated_at = r.get<std::int64_t>("updated_at");
    return w;
}

}  // namespace

std::vector<Warehouse> list_warehouses(db::Pool& pool, const core::ActiveListQuery& q) {
    // The parentheses keep the OR together; without them AND would bind tighter and a name match
    // would slip past the active filter. unaccent on both sides with ILIKE lets "TIEN giang" find
    // "Kho Tiền Giang".
    const std::string sql = std::string(kWarehouseRead) +
                            " WHERE (unaccent(w.name) ILIKE unaccent($1) OR unaccent(w.code) ILIKE unaccent($1))" +
                            core::active_filter_sql(q.all, q.is_active, "w.is_active") + " " +
                            core::build_order_by(q.sort_by, q.sort_dir, kWarehouseSort, "ORDER BY w.code");
    std::vector<Warehouse> out;
    auto c = pool.acquire();
    // The SQL text changes with filter and sort, so the statement is named at run time. Without a
    // search the pattern is "%%", which matches all names; a % in the search text acts as a
    // wildcard too.
    for (auto r : c.query(db::NamedStatement::shaped("warehouses.list", sql), "%" + q.search.value_or("") + "%"))
        out.push_back(read_warehouse(r));
    return out;
}

std::optional<Warehouse> find_warehouse(db::Session& s, const std::string& id) {
    auto row = s.query_opt(kFindWarehouse, id);
    if (!row) return std::nullopt;
    return read_warehouse(*row);
}

bool lock_warehouse_row(db::Session& s, const std::string& id) {
    return s.query_opt(kLockWarehouseRow, id).has_value();
}

std::optional<db::Row> lock_warehouse_state(db::Session& s, const std::string& id) {
    // Empty when the id is unknown; otherwise is_active is column 0.
    return s.query_opt(kLockWarehouseState, id);
}

std::int64_t count_warehouse_uses(db::Session& s, const std::string& id) {
    // A sum of COUNT subqueries yields one row even for an unknown id, so query_one has a row to
    // read.
    return s.query_one(kCountWarehouseUses, id).get<std::int64_t>(0);
}

void insert_warehouse(db::Session& s, const std::string& id, const std::string& code, const std::string& name,
                      const CreateWarehouseRequest& body, std::int64_t now) {
    s.exec(kInsertWarehouse, id, code, name, body.address, body.manager_id, now);
}

void update_warehouse(db::Session& s, const std::string& id, const UpdateWarehouseRequest& body,
                      const std::optional<std::string>& code, std::int64_t now) {
    s.exec(kUpdateWarehouse, body.name, body.address, body.manager_id, body.is_active, code, now, id);
}

void deactivate_warehouse(db::Session& s, const std::string& id, std::int64_t now) {
    s.exec(kDeactivateWarehouse, now, id);
}

// Gives 0 for an unknown id; a row still referred to by a foreign key raises db::Error instead.
std::int64_t delete_warehouse(db::Session& s, const std::string& id) { return s.exec(kDeleteWarehouse, id); }

}  // namespace mervane::handlers::warehouses_api::queries
