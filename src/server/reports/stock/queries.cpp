/*
 * Builds and runs the SELECTs behind the purchase detail, price history and negative stock
 * reports. Values travel as bound parameters and the text carries only their numbers: an optional
 * filter adds its value first, then writes params.size() as its placeholder, so the order of the
 * add calls decides the numbering. Where filters vary, the row limit is bound after them. The
 * negative stock query has a fixed set of parameters and passes its three values straight to
 * db.query.
 */
#include "reports/stock/queries.hpp"

#include <fmt/format.h>

#include "people/permissions/sales_scope.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/session.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::stock_reports_api::queries {

db::Result purchase_detail(db::Session& db, std::int64_t from, std::int64_t to,
                           const std::optional<std::string>& supplier_id, const std::optional<std::string>& product_id,
                           std::int64_t limit) {
    db::ParamList params(from, to);
    std::string filter;
    // The dates hold $1 and $2, so the first filter given becomes $3: with a product and no
    // supplier, the product is $3 and the limit $4; with both, the limit is $5. An id that is
    // present but empty still filters, compared as the empty string.
    if (supplier_id) {
        params.add(*supplier_id);
        filter += " AND po.supplier_id = $" + std::to_string(params.size());
    }
    if (product_id) {
        params.add(*product_id);
        filter += " AND i.product_id = $" + std::to_string(params.size());
    }
    // Added after the filters and before the text is built, because the LIMIT placeholder is read
    // from params.size().
    params.add(limit);
    const std::string sql =
        "SELECT po.id AS order_id, po.order_no, po.order_date::int8 AS order_date, s.code AS supplier_code,"
        " s.name AS supplier_name, w.name AS warehouse_name, p.code AS product_code, p.name AS product_name, i.unit,"
        " i.quantity::float8 AS quantity, i.unit_price::float8 AS unit_price, i.vat_pct::float8 AS vat_pct,"
        " i.vat_amount::float8 AS vat_amount, i.line_total::float8 AS line_total, i.lot_serial, po.note"
        " FROM purchase_order_items i JOIN purchase_orders po ON po.id = i.purchase_order_id"
        " JOIN suppliers s ON s.id = po.supplier_id JOIN warehouses w ON w.id = po.warehouse_id"
        " JOIN products p ON p.id = i.product_id"
        " WHERE po.order_date >= $1 AND po.order_date <= $2" +
        filter + " ORDER BY po.order_date DESC, po.order_no DESC LIMIT $" + std::to_string(params.size());
    return db.run(db::NamedStatement::shaped("ledger_reports.purchase_detail", sql), params);
}

db::Result price_history(db::Session& db, const std::optional<std::string>& type,
                         const std::optional<std::string>& product_code, const std::optional<std::string>& own_id,
                         std::int64_t limit) {
    // No dates are bound here, so the first filter given is $1.
    db::ParamList params;
    std::string filter;
    if (type) {
        params.add(*type);
        filter += " AND e.price_type = $" + std::to_string(params.size());
    }
    if (product_code) {
        // The wildcards go into the bound value, so the fragment is found anywhere in the code: P1
        // also finds P10. LIKE minds upper and lower case.
        params.add("%" + *product_code + "%");
        filter += " AND p.code LIKE $" + std::to_string(params.size());
    }
    // A salesperson sees the prices of their own sales only: a sale with its
    // order by the order's owner, a price noted without one by its customer's.
    if (own_id) {
        params.add(*own_id);
        // The scope condition is a format pattern known only at run time, hence fmt::runtime, and
        // it is filled with the number of the parameter just added. Both calls run before the
        // limit is added, so they name the same parameter: with a type and own_id given, each gets
        // 2 and the limit becomes $3.
        const auto own = [&](permissions::SalesRecord record) {
            return fmt::format(fmt::runtime(permissions::sales_scope_condition(record)), params.size());
        };
        filter += " AND (e.price_type <> 'sale' OR CASE WHEN e.order_id IS NOT NULL THEN EXISTS (SELECT 1 FROM"
                  " sale_orders so WHERE so.id = e.order_id AND " +
                  own(permissions::SalesRecord::sale_order) +
                  ") ELSE EXISTS (SELECT 1 FROM customers c WHERE c.id = e.customer_id AND " +
                  own(permissions::SalesRecord::customer) + ") END)";
    }
    params.add(limit);
    // The third branch of e takes noted prices tied to no order; prices of orders come from the
    // order lines in the first two. LEFT JOINs keep a row that lacks a customer or a supplier.
    // WHERE TRUE lets every filter start with AND. PostgreSQL sorts nulls first when descending,
    // so NULLS LAST puts prices without an order number after those with one at the same time.
    const std::string sql =
        "WITH e AS ("
        " SELECT i.id, i.product_id, i.unit, 'sale'::text AS price_type, i.unit_price, so.customer_id,"
        "  NULL::text AS supplier_id, so.id AS order_id, so.order_no, so.order_date AS recorded_at"
        "  FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id"
        " UNION ALL SELECT i.id, i.product_id, i.unit, 'purchase'::text, i.unit_price, NULL::text, po.supplier_id,"
        "  po.id, po.order_no, po.order_date FROM purchase_order_items i"
        "  JOIN purchase_orders po ON po.id = i.purchase_order_id"
        " UNION ALL SELECT h.id, h.product_id, h.unit, h.txn_type, h.unit_price, h.customer_id, h.supplier_id,"
        "  NULL::text, NULL::text, h.txn_date FROM price_history h"
        "  WHERE h.sale_order_id IS NULL AND h.purchase_order_id IS NULL)"
        " SELECT e.id, e.product_id, p.code AS product_code, p.name AS product_name, e.unit, e.price_type,"
        " e.unit_price::float8 AS unit_price, c.name AS customer_name, s.name AS supplier_name, e.order_id,"
        " e.order_no, e.recorded_at::int8 AS recorded_at"
        " FROM e JOIN products p ON p.id = e.product_id LEFT JOIN customers c ON c.id = e.customer_id"
        " LEFT JOIN suppliers s ON s.id = e.supplier_id WHERE TRUE" +
        filter + " ORDER BY e.recorded_at DESC, e.order_no DESC NULLS LAST, e.id ASC LIMIT $" +
        std::to_string(params.size());
    return db.run(db::NamedStatement::shaped("ledger_reports.price_history", sql), params);
}

db::Result negative_stock_entries(db::Session& db, std::int64_t from, std::int64_t to, std::int64_t limit) {
    // The running sum must see the whole ledger, so the date range is applied outside mv; inside,
    // it would start each balance from zero at the range's first day. A null lot and an empty one
    // share a balance. The ROWS frame gives each movement its own balance even if two tie in the
    // order. The document number is the first one found among the eight tables joined on ref_id.
    const std::string sql =
        "WITH mv AS (SELECT m.id, m.product_id, m.warehouse_id, m.lot_serial, m.movement_type, m.quantity,"
        " m.unit_cost, m.ref_type, m.ref_id, m.created_at, (" +
        valuation::movement_doc_date_expr() +
        ") AS doc_date, SUM(CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END) OVER ("
        "  PARTITION BY m.product_id, m.warehouse_id, COALESCE(m.lot_serial, '') ORDER BY " +
        db::stored_movement_order_sql("m") +
        " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS balance_after"
        " FROM inventory_movements m)"
        " SELECT mv.id, mv.product_id, mv.movement_type, mv.quantity::float8 AS quantity,"
        " mv.unit_cost::float8 AS unit_cost, mv.balance_after::float8 AS balance_after, mv.ref_type, mv.ref_id,"
        " COALESCE(so.order_no, po.order_no, sr.return_no, pr.return_no, st.transfer_no, sd.disposal_no,"
        "  sa.adjust_no, co.consign_no) AS ref_no, COALESCE(mv.lot_serial, '') AS lot_serial,"
        " mv.created_at::int8 AS created_at, mv.doc_date::int8 AS doc_date, p.code AS product_code,"
        " p.name AS product_name, p.unit, w.name AS warehouse_name"
        " FROM mv JOIN products p ON p.id = mv.product_id JOIN warehouses w ON w.id = mv.warehouse_id"
        " LEFT JOIN sale_orders so ON so.id = mv.ref_id LEFT JOIN purchase_orders po ON po.id = mv.ref_id"
        " LEFT JOIN sale_returns sr ON sr.id = mv.ref_id LEFT JOIN purchase_returns pr ON pr.id = mv.ref_id"
        " LEFT JOIN stock_transfers st ON st.id = mv.ref_id LEFT JOIN stock_disposals sd ON sd.id = mv.ref_id"
        " LEFT JOIN stock_adjustments sa ON sa.id = mv.ref_id LEFT JOIN consignment_outs co ON co.id = mv.ref_id"
        " WHERE mv.balance_after < 0 AND mv.doc_date >= $1 AND mv.doc_date <= $2"
        " ORDER BY mv.doc_date DESC, mv.created_at DESC LIMIT $3";
    return db.query(db::NamedStatement::shaped("ledger_reports.negative_stock_entries", sql), from, to, limit);
}

}  // namespace mervane::handlers::stock_reports_api::queries
