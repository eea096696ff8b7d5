/*
 * Looks up the single row a lot correction starts from, by its id, and gives an empty optional
 * when there is none.
 */
#include "stock/lots/queries.hpp"

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::lot_edit_api::queries {

namespace {

// The inner join means a line is found only together with its order, which supplies the date and,
// when the line has no warehouse of its own, the warehouse.
constexpr db::NamedStatement kFindPurchaseLine{
    "lots.find_purchase_line",
    "SELECT i.product_id, i.lot_serial, po.id AS order_id, po.order_date,"
    " COALESCE(i.warehouse_id, po.warehouse_id) AS warehouse_id"
    " FROM purchase_order_items i JOIN purchase_orders po ON po.id = i.purchase_order_id WHERE i.id = $1"};

constexpr db::NamedStatement kFindOpeningStock{
    "lots.find_opening_stock",
    "SELECT product_id, warehouse_id, lot_serial, created_at FROM opening_stocks WHERE id = $1"};

}  // namespace

std::optional<db::Row> find_purchase_line(db::Pool& pool, const std::string& id) {
    return pool.acquire().query_opt(kFindPurchaseLine, id);
}

std::optional<db::Row> find_opening_stock(db::Pool& pool, const std::string& id) {
    return pool.acquire().query_opt(kFindOpeningStock, id);
}

}  // namespace mervane::handlers::lot_edit_api::queries
