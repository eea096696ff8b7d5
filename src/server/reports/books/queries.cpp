#include "reports/books/queries.hpp"

#include "documents/accounts/account_rules.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/params.hpp"
#include "platform/db/session.hpp"
#include "reports/books/report_sql.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::reports_api::queries {

namespace {

const std::string& pnl_by_order_sql() {
    static const std::string sql =
        "SELECT so.id::TEXT AS id, so.order_no::TEXT AS order_no, so.order_date::BIGINT AS order_date, "
        "(so.revenue + COALESCE((SELECT SUM(COALESCE(sr2.revenue_cut, 0)) FROM sale_returns sr2 WHERE "
        "sr2.sale_order_id = so.id AND sr2.ky_tra), 0))::FLOAT8 AS revenue, COALESCE(c.name, '')::TEXT AS "
        "customer_name, COALESCE(u.full_name, '')::TEXT AS employee_name, (COALESCE(SUM(soi.cost_price * "
        "soi.quantity * " +
        std::string(kLineUnitFactorSql) +
        "), 0) - COALESCE((SELECT SUM(m.quantity * m.unit_cost) FROM inventory_movements m JOIN sale_returns sr3 ON "
        "sr3.id = m.ref_id WHERE m.ref_type = 'sale_return' AND sr3.sale_order_id = so.id AND NOT "
        "COALESCE(sr3.ky_tra, FALSE)), 0))::FLOAT8 AS total_cogs FROM sale_orders so LEFT JOIN customers c ON "
        "so.customer_id = c.id LEFT JOIN local_users u ON so.employee_id = u.id LEFT JOIN sale_order_items soi ON "
        "soi.sale_order_id = so.id" +
        std::string(kLineUnitJoinSql) +
        " WHERE so.order_date >= $1 AND so.order_date <= $2 GROUP BY so.id, so.order_no, "
        "so.order_date, so.revenue, c.name, u.full_name ORDER BY so.order_date DESC, so.order_no DESC LIMIT $3";
    return sql;
}

}  // namespace

// The unit factor joined once per product and unit, not looked up once per
// line of the window. A line carries its order's date (NULL without an
// order), so the window's lines are read from their date index alone.
const std::string& pnl_line_cost_sql() {
    static const std::string sql = "SELECT COALESCE(SUM(soi.cost_price * soi.quantity * " +
                                   std::string(kLineUnitFactorSql) + "), 0)::FLOAT8 FROM sale_order_items soi" +
                                   std::string(kLineUnitJoinSql) + " WHERE soi.doc_date >= $1 AND soi.doc_date <= $2";
    return sql;
}

std::string pnl_movement_sum_sql(std::string_view kinds, std::string_view value) {
    return "SELECT COALESCE(SUM(" + std::string(value) +
           "), 0)::FLOAT8 FROM inventory_movements m WHERE m.ref_type IN " + std::string(kinds) + " AND " +
           valuation::movement_doc_date_expr() + " >= $1 AND " + valuation::movement_doc_date_expr() + " <= $2";
}

// The balance before the window. A failed read is a failed report: a wrong
// opening balance would shift every running balance after it.
double cash_opening_balance(db::Pool& pool, const std::optional<std::string>& account, std::int64_t from) {
    // The shop-wide opening adds every fund's; transfers between two funds
    // cancel out in it.
    const std::string balances = accounts::account_balances_sql("$1");
    auto row = account
                   ? pool.acquire().query_opt(
                         db::NamedStatement::shaped("cash_book.opening_balance_of_account",
                                                    "SELECT balance FROM " + balances + " b WHERE b.account_id = $2"),
                         from, *account)
                   : pool.acquire().query_opt(
                         db::NamedStatement::shaped("cash_book.opening_balance_all",
                                                    "SELECT COALESCE(SUM(balance), 0)::FLOAT8 FROM " + balances + " b"),
                         from);
    return row ? row->get<double>(0) : 0.0;  // an account that does not exist has no balance
}

db::Result pnl_by_order(db::Session& db, std::int64_t from, std::int64_t to, std::int64_t limit) {
    return db.query(db::NamedStatement::shaped("order_reports.pnl_by_order", pnl_by_order_sql()), from, to, limit);
}

db::Result sales_detail(db::Session& db, const SalesDetailFilter& filter, std::int64_t from, std::int64_t to,
                        std::int64_t limit) {
    std::string sql =
        "SELECT soi.cost_price::FLOAT8 AS cost_price, c.code::TEXT AS customer_code, c.name::TEXT AS customer_name, "
        "soi.discount_amount::FLOAT8 AS discount_amount, soi.discount_pct::FLOAT8 AS discount_pct, "
        "u.full_name::TEXT AS employee_name, ((soi.line_total - soi.vat_amount) - soi.cost_price * soi.quantity * " +
        std::string(kLineUnitFactorSql) +
        ")::FLOAT8 AS gross_profit, soi.line_total::FLOAT8 AS line_total, soi.lot_serial::TEXT AS lot_serial, "
        "so.note::TEXT AS note, so.order_date::BIGINT AS order_date, so.id::TEXT AS order_id, so.order_no::TEXT AS "
        "order_no, p.code::TEXT AS product_code, p.name::TEXT AS product_name, soi.quantity::FLOAT8 AS quantity, "
        "soi.unit::TEXT AS unit, soi.unit_price::FLOAT8 AS unit_price, soi.vat_amount::FLOAT8 AS vat_amount, "
        "soi.vat_pct::FLOAT8 AS vat_pct, w.name::TEXT AS warehouse_name FROM sale_order_items soi JOIN sale_orders "
        "so ON soi.sale_order_id = so.id JOIN customers c ON so.customer_id = c.id JOIN warehouses w ON "
        "so.warehouse_id = w.id JOIN products p ON soi.product_id = p.id LEFT JOIN local_users u ON so.employee_id = "
        "u.id" +
        std::string(kLineUnitJoinSql) + " WHERE so.order_date >= $1 AND so.order_date <= $2";
    db::ParamList params(from, to, limit);
    int next = 4;
    auto condition = [&](std::string_view column, const std::string& value) {
        sql += " AND " + std::string(column) + " = $" + std::to_string(next++);
        params.add(value);
    };
    if (filter.own_employee_id) condition("so.employee_id", *filter.own_employee_id);
    if (filter.customer_id) condition("so.customer_id", *filter.customer_id);
    if (filter.employee_id) condition("so.employee_id", *filter.employee_id);
    if (filter.product_id) condition("soi.product_id", *filter.product_id);
    sql += " ORDER BY so.order_date DESC, so.order_no DESC, soi.sort_order LIMIT $3";
    return db.run(db::NamedStatement::shaped("order_reports.sales_detail", sql), params);
}

}  // namespace mervane::handlers::reports_api::queries
