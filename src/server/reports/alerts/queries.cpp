/*
 * Finds low stock, expiring lots and silent customers with one fixed statement each, run on a
 * session taken from the pool for that call. Callers turn days into Unix seconds beforehand, and
 * rows are read by column alias, so renaming an alias breaks them.
 */
#include "reports/alerts/queries.hpp"

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::alerts_api::queries {

namespace {

// The left join keeps products with no inventory row, which count as stock 0. Stock equal to the
// minimum is not listed: with a minimum of 10, stock 10 is left out and stock 4 comes with a gap
// of 6.
constexpr db::NamedStatement kLowStockProducts{
    "alerts.low_stock_products",
    "SELECT p.id, p.code, p.name, p.unit, p.min_stock::float8 AS min_stock,"
    " COALESCE(SUM(i.quantity), 0)::float8 AS current_stock"
    " FROM products p LEFT JOIN inventory i ON i.product_id = p.id"
    " WHERE p.is_active AND p.min_stock > 0 GROUP BY p.id, p.code, p.name, p.unit, p.min_stock"
    " HAVING COALESCE(SUM(i.quantity), 0) < p.min_stock"
    " ORDER BY p.min_stock - COALESCE(SUM(i.quantity), 0) DESC"};

// An overdue lot has a negative days_left: expiry 90000 seconds before $1 gives -1, 90000 seconds
// after gives 1.
constexpr db::NamedStatement kExpiringLots{
    "alerts.expiring_lots",
    "SELECT i.product_id, p.code AS product_code, p.name AS product_name, p.unit AS unit, i.warehouse_id,"
    " w.name AS warehouse_name, i.lot_serial, i.quantity::float8 AS quantity, i.expires_at::int8 AS "
    "expires_at,"
    " ((i.expires_at - $1::int8) / 86400)::int8 AS days_left"
    " FROM inventory i JOIN products p ON p.id = i.product_id JOIN warehouses w ON w.id = i.warehouse_id"
    " WHERE i.expires_at IS NOT NULL AND i.quantity > 0 AND i.expires_at <= $2::int8"
    " ORDER BY i.expires_at ASC"};

// A null $2 switches the salesperson filter off. COUNT(so.id) > 0 drops customers who never
// ordered, whose date would otherwise read 0 and pass as the oldest.
constexpr db::NamedStatement kInactiveCustomers{
    "alerts.inactive_customers",
    "SELECT c.id, c.code, c.name, c.phone, c.email, COALESCE(MAX(so.order_date), 0)::int8 AS last_order_date,"
    " COUNT(so.id)::int8 AS total_orders, COALESCE(SUM(so.total), 0)::float8 AS total_revenue"
    " FROM customers c LEFT JOIN sale_orders so ON so.customer_id = c.id WHERE c.is_active"
    " AND ($2::text IS NULL OR c.sales_employee_id = $2::text)"
    " GROUP BY c.id, c.code, c.name, c.phone, c.email"
    " HAVING COUNT(so.id) > 0 AND COALESCE(MAX(so.order_date), 0) < $1::int8"
    " ORDER BY last_order_date ASC LIMIT 200"};

}  // namespace

db::Result low_stock_products(db::Pool& pool) { return pool.acquire().query(kLowStockProducts); }

db::Result expiring_lots(db::Pool& pool, std::int64_t now, std::int64_t until) {
    return pool.acquire().query(kExpiringLots, now, until);
}

db::Result inactive_customers(db::Pool& pool, std::int64_t cut_off, const std::optional<std::string>& own_id) {
    return pool.acquire().query(kInactiveCustomers, cut_off, own_id);
}

}  // namespace mervane::handlers::alerts_api::queries
