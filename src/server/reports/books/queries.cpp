#include "reports/books/queries.hpp"

#include "documents/accounts/account_rules.hpp"
#include "engines/debt/debt_sql.hpp"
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

// A figure of the start page from a numeric expression: every sum there is
// taken in numeric, where no stored double can make it overflow (a float8 sum
// of two values near 1.7e308 is an error, and the page would answer 500 for
// everyone), and the result is clamped to the largest double.
std::string dashboard_float8(const std::string& numeric_expr) {
    return "LEAST(GREATEST(" + numeric_expr + ", -1.7976931348623157e308), 1.7976931348623157e308)::FLOAT8";
}

// Revenue of [$1, $2]: orders of the range, plus the cut of returns booked
// at their own date whose order is in the range (the order's revenue already
// lost it), minus the cut of those returns dated in the range.
std::string dashboard_revenue_sql(bool own_only) {
    std::string own_so = own_only ? " AND so.employee_id = $3" : "";
    return "SELECT " +
           dashboard_float8(
               "(COALESCE((SELECT SUM(so.revenue::NUMERIC) FROM sale_orders so WHERE so.order_date >= $1 AND "
               "so.order_date <= $2" +
               own_so +
               "), 0) + COALESCE((SELECT SUM(COALESCE(sr3.revenue_cut, 0)::NUMERIC) FROM sale_returns sr3 JOIN "
               "sale_orders so ON so.id = sr3.sale_order_id WHERE sr3.ky_tra AND so.order_date >= $1 AND "
               "so.order_date <= $2" +
               own_so +
               "), 0) - COALESCE((SELECT SUM(COALESCE(sr3.revenue_cut, 0)::NUMERIC) FROM sale_returns sr3 JOIN "
               "sale_orders so ON so.id = sr3.sale_order_id WHERE sr3.ky_tra AND sr3.return_date >= $1 AND "
               "sr3.return_date <= $2" +
               own_so + "), 0))");
}

// The month's reads take the seller, when there is one, as $2.
db::ParamList dashboard_month_params(std::int64_t from, const std::optional<std::string>& own_employee_id) {
    db::ParamList params(from);
    if (own_employee_id) params.add(*own_employee_id);
    return params;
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

// The debts of every customer and supplier are long reads of the page.
// Each is the debt set (one pass over each document table), not one
// correlated read per partner: that grows with partners times documents.
db::Statement dashboard_receivable(const std::optional<std::string>& own_employee_id) {
    const auto debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()});
    db::ParamList params;
    if (own_employee_id) params.add(*own_employee_id);
    return {"SELECT " + dashboard_float8("COALESCE(SUM(GREATEST(" + debts.debts[0] + ", 0)::NUMERIC), 0)") +
                " FROM customers c" + debts.joins + (own_employee_id ? " WHERE c.sales_employee_id = $1" : ""),
            std::move(params)};
}

db::Statement dashboard_payable() {
    const auto debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()});
    return {"SELECT " + dashboard_float8("COALESCE(SUM(GREATEST(" + debts.debts[0] + ", 0)::NUMERIC), 0)") +
            " FROM suppliers s" + debts.joins};
}

db::Statement dashboard_cash_on_hand() {
    return {"SELECT " + dashboard_float8("COALESCE(SUM(b.balance::NUMERIC), 0)") + " FROM " +
            accounts::account_balances_sql() + " b"};
}

db::Statement dashboard_inventory_value() {
    return {"SELECT " + dashboard_float8("COALESCE(SUM(quantity::NUMERIC * avg_cost::NUMERIC), 0)") +
            " FROM inventory"};
}

db::Statement dashboard_revenue(std::int64_t from, std::int64_t to, const std::optional<std::string>& own_employee_id) {
    db::ParamList params(from, to);
    if (own_employee_id) params.add(*own_employee_id);
    return {dashboard_revenue_sql(own_employee_id.has_value()), std::move(params)};
}

db::Statement dashboard_order_count(std::int64_t from, std::int64_t to,
                                    const std::optional<std::string>& own_employee_id) {
    db::ParamList params(from, to);
    std::string sql = "SELECT COUNT(*)::BIGINT FROM sale_orders so WHERE so.order_date >= $1 AND "
                      "so.order_date <= $2";
    if (own_employee_id) {
        sql += " AND so.employee_id = $3";
        params.add(*own_employee_id);
    }
    return {std::move(sql), std::move(params)};
}

db::Statement dashboard_top_customers(std::int64_t from, const std::optional<std::string>& own_employee_id) {
    const std::string own_so = own_employee_id ? " AND so.employee_id = $2" : "";
    return {"SELECT c.id::TEXT AS customer_id, c.name::TEXT AS customer_name, " +
                dashboard_float8("COALESCE(SUM(so.revenue::NUMERIC), 0)") +
                " AS total_revenue FROM sale_orders so JOIN customers c ON c.id = so.customer_id WHERE "
                "so.order_date >= $1" +
                own_so + " GROUP BY c.id, c.name ORDER BY SUM(so.revenue::NUMERIC) DESC, c.id LIMIT 5",
            dashboard_month_params(from, own_employee_id)};
}

// A product's lines are those of the month's orders, read by the order's
// date each line keeps (held to it by triggers: the lines a join to the
// month's orders finds) through the lines' date index, not by every line the
// shop ever sold nor by a list of the month's order ids (~30,000 in a busy
// month at ten years, each probed in the lines' order index: twice the
// time). A seller limited to their own sales gets their orders' lines only.
// Each product's figures are summed over its lines before its names are
// joined. A carton and a loose can of one product add up in cans: each
// line's quantity times its unit's factor (the unit row with the lowest id;
// no row, or a factor not above zero, counts as the base unit).
db::Statement dashboard_top_products(std::int64_t from, const std::optional<std::string>& own_employee_id) {
    const std::string own_so = own_employee_id ? " AND so.employee_id = $2" : "";
    return {"SELECT p.id::TEXT AS product_id, p.name::TEXT AS product_name, p.code::TEXT AS product_code, "
            "p.unit::TEXT AS unit, " +
                dashboard_float8("t.qty") + " AS total_qty, " + dashboard_float8("t.revenue") +
                " AS total_revenue FROM (SELECT i.product_id, COALESCE(SUM(i.quantity::NUMERIC * COALESCE(CASE WHEN"
                " pu.conversion_factor > 0 THEN pu.conversion_factor END, 1)::NUMERIC), 0) AS qty,"
                " COALESCE(SUM(i.line_total::NUMERIC), 0) AS revenue FROM sale_order_items i"
                " LEFT JOIN (SELECT DISTINCT ON (product_id, unit_name) product_id, unit_name, conversion_factor"
                " FROM product_units ORDER BY product_id, unit_name, id) pu"
                " ON pu.product_id = i.product_id AND pu.unit_name = i.unit"
                " WHERE i.doc_date >= $1" +
                (own_employee_id ? " AND i.sale_order_id = ANY(ARRAY(SELECT so.id FROM sale_orders so WHERE"
                                   " so.order_date >= $1" +
                                       own_so + "))"
                                 : std::string()) +
                " GROUP BY i.product_id) t JOIN products p ON p.id = t.product_id ORDER BY t.revenue DESC,"
                " p.id LIMIT 5",
            dashboard_month_params(from, own_employee_id)};
}

}  // namespace mervane::handlers::reports_api::queries
