/*
 * Assembles the worksheet's query from fixed text and the ledger's shared fragments for direction,
 * quantity, date and order. The fragments are all built for the alias "m", which the FROM clause
 * must keep.
 */
#include "ops/admin_tools/queries.hpp"

#include <string_view>

#include "platform/db/inventory_ledger.hpp"

namespace mervane::handlers::admin_tools_api::queries {

namespace {

// Looks up the document number in the table that ref_type points to. An unlisted type, such as the
// tests' 'seed', or a deleted document gives NULL, so a new kind of document needs its own branch.
constexpr std::string_view kCogsDocNoSql =
    "CASE m.ref_type WHEN 'sale' THEN (SELECT order_no FROM sale_orders WHERE id=m.ref_id) WHEN 'purchase' THEN "
    "(SELECT order_no FROM purchase_orders WHERE id=m.ref_id) WHEN 'sale_return' THEN (SELECT return_no FROM "
    "sale_returns WHERE id=m.ref_id) WHEN 'purchase_return' THEN (SELECT return_no FROM purchase_returns WHERE "
    "id=m.ref_id) WHEN 'transfer' THEN (SELECT transfer_no FROM stock_transfers WHERE id=m.ref_id) WHEN 'disposal' "
    "THEN (SELECT disposal_no FROM stock_disposals WHERE id=m.ref_id) WHEN 'adjustment' THEN (SELECT adjust_no FROM "
    "stock_adjustments WHERE id=m.ref_id) WHEN 'consignment' THEN (SELECT consign_no FROM consignment_outs WHERE "
    "id=m.ref_id) WHEN 'consignment_return' THEN (SELECT return_no FROM consignment_returns WHERE id=m.ref_id) ELSE "
    "NULL END";

}  // namespace

std::string cogs_ledger_sql(bool one_warehouse) {
    const auto eff = db::effective_movement_sql("m");
    // The LEFT JOIN keeps movements whose warehouse row is missing, with a null name; dropping
    // them would distort the running balance.
    std::string sql = "SELECT m.warehouse_id, w.name AS warehouse_name, COALESCE(m.lot_serial,'') AS lot_serial, " +
                      eff.direction + " AS movement_type, " + eff.quantity +
                      " AS quantity, m.unit_cost, COALESCE(m.ref_type,'') AS ref_type, " + db::movement_date_sql("m") +
                      " AS doc_date, " + std::string(kCogsDocNoSql) +
                      " AS ref_no FROM inventory_movements m LEFT JOIN warehouses w ON w.id = m.warehouse_id WHERE "
                      "m.product_id = $1";
    // $2 exists only in this form, so the caller must bind two values with the flag set and one
    // without.
    if (one_warehouse) sql += " AND m.warehouse_id = $2";
    // The order decides the cost: with 10 in at 100, 10 in at 200 and 5 out, the issue costs 150 a
    // unit, but 100 if it comes before the second receipt.
    sql += "\n ORDER BY " + db::movement_order_sql("m");
    return sql;
}

}  // namespace mervane::handlers::admin_tools_api::queries
