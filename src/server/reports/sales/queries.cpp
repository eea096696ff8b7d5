/*
 * Builds the SQL behind the sales analyses, the KPI report and the commission payout, and hands
 * back the rows for the callers to read. Shared text fragments keep the rules for cost, returns,
 * rates and payment alike wherever they are spliced in. They rely on the aliases `so` for orders
 * and `sr` for returns, and in the range queries $1 and $2 are the inclusive bounds. The column
 * `ky_tra` runs through all of it: it decides whether a return counts with its order or on its own
 * date. Analyses borrow a connection from the pool, while the payout reads use the caller's
 * session.
 */
#include "reports/sales/queries.hpp"

#include <fmt/format.h>

#include <string_view>

#include "people/permissions/sales_scope.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::sales_reports_api::queries {

namespace {

// Asks only whether some tier is in force on the date, whatever the revenue. Both ends of the
// validity are inclusive, and a NULL valid_to leaves it open.
constexpr db::NamedStatement kKpiHasTier{
    "kpi.has_tier", "SELECT EXISTS (SELECT 1 FROM kpi_tiers WHERE employee_id = $1 AND valid_from <= $2"
                    " AND (valid_to IS NULL OR valid_to >= $2))"};
// The highest floor reached wins: with floors 0 and 100, a revenue of 100 takes the upper tier and
// 99 the lower. A revenue below every floor gives no row. The validity condition has to stay the
// same as in kpi.has_tier, since the payout combines both answers.
constexpr db::NamedStatement kKpiTierPct{"kpi.tier_pct",
                                         "SELECT pct::float8 FROM kpi_tiers WHERE employee_id = $1 AND valid_from <= $2"
                                         " AND (valid_to IS NULL OR valid_to >= $2) AND revenue_from <= $3"
                                         " ORDER BY revenue_from DESC LIMIT 1"};

// The cost of a sale line: cost price × quantity × the factor of its unit.
std::string line_cost_sql(std::string_view alias) {
    // A unit not listed for the product counts with factor 1, so the line keeps its cost instead
    // of turning NULL. At a cost price of 2, three boxes with factor 12 cost 2 × 3 × 12 = 72.
    const std::string a(alias);
    return a + ".cost_price * " + a +
           ".quantity * COALESCE((SELECT pu.conversion_factor FROM product_units pu"
           " WHERE pu.product_id = " +
           a + ".product_id AND pu.unit_name = " + a + ".unit LIMIT 1), 1)";
}

// Over ky_tra returns sr of orders so: the cuts given back to orders of the
// range, less the cuts of returns dated in it.
std::string ky_tra_adjustment_sql() {
    // A CASE without ELSE gives NULL outside the range, which SUM skips; the outer COALESCE covers
    // the case of no row at all. Take a cut of 20 on a March order returned in April: March gets
    // +20, April gets -20, and a range holding both months gets 0.
    return "(COALESCE(SUM(CASE WHEN so.order_date BETWEEN $1 AND $2 THEN COALESCE(sr.revenue_cut, 0) END), 0)"
           " - COALESCE(SUM(CASE WHEN sr.return_date BETWEEN $1 AND $2 THEN COALESCE(sr.revenue_cut, 0) END), 0))";
}

// A return sr of order so counts in the range: with its order, or on its own
// date when booked in its own period.
std::string return_in_range_sql() {
    // A NULL ky_tra counts as FALSE. Without the COALESCE, NOT NULL would be NULL and such a
    // return would match neither branch.
    return "((NOT COALESCE(sr.ky_tra, FALSE) AND so.order_date BETWEEN $1 AND $2)"
           " OR (COALESCE(sr.ky_tra, FALSE) AND sr.return_date BETWEEN $1 AND $2))";
}

// The product's group rate in force on the order's date, 0 for none.
std::string group_rate_sql(std::string_view product) {
    // Needs the order as `so` in the enclosing query. Where validity periods overlap, the latest
    // valid_from wins. The result is a percentage that the callers divide by 100. As it goes by
    // the order's date, returned goods are taken back at the rate under which they were sold.
    return "COALESCE((SELECT g.pct FROM group_commission_rates g WHERE g.product_group_id = " + std::string(product) +
           ".product_group_id AND g.valid_from <= so.order_date AND (g.valid_to IS NULL OR g.valid_to >="
           " so.order_date) ORDER BY g.valid_from DESC LIMIT 1), 0)";
}

// The orders a payout counts: all of them, or those paid in full.
std::string payout_paid_sql(bool paid_only) { return paid_only ? "so.remaining <= 0.01 AND so.paid > 0.01" : "TRUE"; }

}  // namespace

db::Result sales_ranking(db::Pool& pool, std::int64_t from, std::int64_t to) {
    // Each figure is summed per employee in its own CTE before the joins; joining orders directly
    // to their lines and returns would count an order's revenue once per line. The inner join with
    // `o` limits the ranking to users with orders in the range, so someone with only returns there
    // is not listed. `adj` has no range in its WHERE because either of two dates may qualify, and
    // its CASE expressions test both.
    const std::string sql =
        "WITH o AS (SELECT employee_id, COUNT(*)::int8 AS n, SUM(revenue) AS rev, SUM(paid) AS paid"
        "  FROM sale_orders WHERE order_date BETWEEN $1 AND $2 AND employee_id IS NOT NULL GROUP BY employee_id),"
        " adj AS (SELECT so.employee_id, " +
        ky_tra_adjustment_sql() +
        " AS adj FROM sale_returns sr JOIN sale_orders so ON so.id = sr.sale_order_id"
        "  WHERE COALESCE(sr.ky_tra, FALSE) GROUP BY so.employee_id),"
        " lc AS (SELECT so.employee_id, SUM(" +
        line_cost_sql("i") +
        ") AS cost FROM sale_order_items i"
        "  JOIN sale_orders so ON so.id = i.sale_order_id WHERE i.doc_date BETWEEN $1 AND $2 GROUP BY "
        "so.employee_id),"
        " rc AS (SELECT so.employee_id, SUM(m.quantity * m.unit_cost) AS cost FROM inventory_movements m"
        "  JOIN sale_returns sr ON sr.id = m.ref_id JOIN sale_orders so ON so.id = sr.sale_order_id"
        "  WHERE m.ref_type = 'sale_return' AND " +
        return_in_range_sql() +
        " GROUP BY so.employee_id)"
        " SELECT u.id AS employee_id, u.full_name AS employee_name, o.n AS order_count,"
        " (o.rev + COALESCE(adj.adj, 0))::float8 AS total_revenue,"
        " (COALESCE(lc.cost, 0) - COALESCE(rc.cost, 0))::float8 AS total_cogs, o.paid::float8 AS total_paid"
        " FROM local_users u JOIN o ON o.employee_id = u.id LEFT JOIN adj ON adj.employee_id = u.id"
        " LEFT JOIN lc ON lc.employee_id = u.id LEFT JOIN rc ON rc.employee_id = u.id"
        " WHERE u.is_active ORDER BY total_revenue DESC";
    return pool.acquire().query(db::NamedStatement::shaped("sales_analyses.ranking", sql), from, to);
}

db::Result revenue_by_employee(db::Pool& pool, std::int64_t from, std::int64_t to,
                               const std::optional<std::string>& employee_id) {
    // The bounds take $1 and $2, so an added id is $3. The condition and the value must be added
    // together, as a statement has to be run with exactly the values it names.
    db::ParamList params(from, to);
    std::string scope;
    if (employee_id) {
        params.add(*employee_id);
        scope = " AND u.id = $3";
    }
    // The date range sits in the ON clause, so an active employee without orders stays in the
    // report with zeros; in the WHERE it would drop them. The return adjustment is a scalar
    // subquery with its own `so`, which keeps its joins from multiplying the sums of the outer
    // orders.
    const std::string sql =
        "SELECT u.id AS employee_id, u.full_name AS employee_name, COUNT(DISTINCT so.id)::int8 AS order_count,"
        " (COALESCE(SUM(so.revenue), 0) + COALESCE((SELECT " +
        ky_tra_adjustment_sql() +
        " FROM sale_returns sr JOIN sale_orders so ON so.id = sr.sale_order_id"
        "   WHERE COALESCE(sr.ky_tra, FALSE) AND so.employee_id = u.id), 0))::float8 AS total_revenue,"
        " COALESCE(SUM(so.vat_total), 0)::float8 AS total_vat, COALESCE(SUM(so.paid), 0)::float8 AS total_paid,"
        " COALESCE(SUM(so.remaining), 0)::float8 AS total_remaining"
        " FROM local_users u LEFT JOIN sale_orders so ON so.employee_id = u.id AND so.order_date BETWEEN $1 AND $2"
        " WHERE u.is_active" +
        scope + " GROUP BY u.id, u.full_name ORDER BY total_revenue DESC";
    return pool.acquire().run(db::NamedStatement::shaped("sales_analyses.revenue_by_employee", sql), params);
}

db::Result revenue_by_product_group(db::Pool& pool, std::int64_t from, std::int64_t to,
                                    const std::optional<std::string>& own_id) {
    db::ParamList params(from, to);
    std::string own;
    // The scope text carries a format placeholder for the parameter number, filled with 3, the
    // place own_id has just taken. The same text goes into `sold`, `ret` and `rcost`, so each of
    // them must join the orders as `so`.
    if (own_id) {
        params.add(*own_id);
        own = " AND " +
              fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::sale_order)), 3);
    }
    // A product without a group gets a non-null key, because NULL never equals NULL and the joins
    // on `g` would lose it. `keys` unites all three sources, so a group with returns but no sales
    // in the range still appears, with negative revenue. Returned lines are valued at the highest
    // discount the product had in the order: 2 × 50 at 10 percent is 90. An order with lines in
    // two groups is counted in both, so the order counts may add up to more than the number of
    // orders.
    const std::string sql =
        "WITH sold AS (SELECT COALESCE(p.product_group_id, '') AS g, COUNT(DISTINCT so.id)::int8 AS n,"
        "  SUM(i.quantity) AS qty, SUM(i.line_total - i.vat_amount) AS rev, SUM(" +
        line_cost_sql("i") +
        ") AS cost"
        "  FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id"
        "  LEFT JOIN products p ON p.id = i.product_id WHERE i.doc_date BETWEEN $1 AND $2" +
        own +
        " GROUP BY 1),"
        " ret AS (SELECT COALESCE(p.product_group_id, '') AS g, SUM(sri.quantity * sri.unit_price * (1 - COALESCE("
        "  (SELECT MAX(oi.discount_pct) FROM sale_order_items oi WHERE oi.sale_order_id = so.id"
        "   AND oi.product_id = sri.product_id), 0) / 100.0)) AS rev"
        "  FROM sale_return_items sri JOIN sale_returns sr ON sr.id = sri.sale_return_id"
        "  JOIN sale_orders so ON so.id = sr.sale_order_id LEFT JOIN products p ON p.id = sri.product_id"
        "  WHERE " +
        return_in_range_sql() + own +
        " GROUP BY 1),"
        " rcost AS (SELECT COALESCE(p.product_group_id, '') AS g, SUM(m.quantity * m.unit_cost) AS cost"
        "  FROM inventory_movements m JOIN sale_returns sr ON sr.id = m.ref_id"
        "  JOIN sale_orders so ON so.id = sr.sale_order_id LEFT JOIN products p ON p.id = m.product_id"
        "  WHERE m.ref_type = 'sale_return' AND " +
        return_in_range_sql() + own +
        " GROUP BY 1),"
        " keys AS (SELECT g FROM sold UNION SELECT g FROM ret UNION SELECT g FROM rcost)"
        " SELECT COALESCE(pg.id, '_none') AS group_id, COALESCE(pg.name, 'Không phân nhóm') AS group_name,"
        " COALESCE(sold.n, 0)::int8 AS order_count, COALESCE(sold.qty, 0)::float8 AS total_qty,"
        " (COALESCE(sold.rev, 0) - COALESCE(ret.rev, 0))::float8 AS total_revenue,"
        " (COALESCE(sold.cost, 0) - COALESCE(rcost.cost, 0))::float8 AS total_cogs"
        " FROM keys LEFT JOIN sold ON sold.g = keys.g LEFT JOIN ret ON ret.g = keys.g"
        " LEFT JOIN rcost ON rcost.g = keys.g LEFT JOIN product_groups pg ON pg.id = keys.g"
        " ORDER BY total_revenue DESC";
    return pool.acquire().run(db::NamedStatement::shaped("sales_analyses.revenue_by_product_group", sql), params);
}

db::Result kpi_rows(db::Pool& pool, std::int64_t from, std::int64_t to, const std::optional<std::string>& employee_id) {
    db::ParamList params(from, to);
    std::string scope;
    if (employee_id) {
        params.add(*employee_id);
        scope = " AND u.id = $3";
    }
    // Revenue and the two return sums are separate subqueries, so no join can multiply them.
    // Together they follow the rule of ky_tra_adjustment_sql: a cut is given back in the range of
    // the order and taken off in the range of the return. Active users without a target are listed
    // with 0, and owners are left out.
    const std::string sql =
        "SELECT u.id, u.full_name, COALESCE(u.kpi_target, 0)::float8 AS target,"
        " (COALESCE((SELECT SUM(so.revenue) FROM sale_orders so WHERE so.employee_id = u.id"
        "   AND so.order_date BETWEEN $1 AND $2), 0)"
        "  + COALESCE((SELECT SUM(COALESCE(sr.revenue_cut, 0)) FROM sale_returns sr"
        "   JOIN sale_orders so ON so.id = sr.sale_order_id WHERE sr.ky_tra AND so.employee_id = u.id"
        "   AND so.order_date BETWEEN $1 AND $2), 0)"
        "  - COALESCE((SELECT SUM(COALESCE(sr.revenue_cut, 0)) FROM sale_returns sr"
        "   JOIN sale_orders so ON so.id = sr.sale_order_id WHERE sr.ky_tra AND so.employee_id = u.id"
        "   AND sr.return_date BETWEEN $1 AND $2), 0))::float8 AS actual"
        " FROM local_users u WHERE u.is_active AND u.role <> 'owner'" +
        scope + " ORDER BY u.full_name ASC";
    return pool.acquire().run(db::NamedStatement::shaped("kpi.rows", sql), params);
}

bool employee_has_tier(db::Pool& pool, const std::string& employee_id, std::int64_t date) {
    // EXISTS yields exactly one row even when nothing matches, so query_one fits here.
    return pool.acquire().query_one(kKpiHasTier, employee_id, date).get<bool>(0);
}

std::optional<double> employee_tier_pct(db::Pool& pool, const std::string& employee_id, std::int64_t date,
                                        double revenue) {
    // No row means that no tier in force starts at or below this revenue. That is kept apart from
    // a tier whose rate is 0.
    if (auto r = pool.acquire().query_opt(kKpiTierPct, employee_id, date, revenue)) return r->get<double>(0);
    return std::nullopt;
}

db::Result payout_orders(db::Session& db, bool paid_only, bool deduct_returns, std::int64_t from, std::int64_t to) {
    // With returns deducted, the ky_tra cuts are added back here because payout_returns reports
    // them by their own date; otherwise they would be taken off twice. Without deduction the
    // revenue is rebuilt from the sold lines, less VAT, and falls back to so.revenue for an order
    // without lines, where the SUM is NULL.
    const std::string revenue =
        deduct_returns ? "so.revenue + COALESCE((SELECT SUM(COALESCE(sr.revenue_cut, 0)) FROM sale_returns sr"
                         " WHERE sr.sale_order_id = so.id AND sr.ky_tra), 0)"
                       : "COALESCE((SELECT SUM(i.line_total - i.vat_amount) FROM sale_order_items i"
                         " WHERE i.sale_order_id = so.id), so.revenue)";
    // Gives one row per order instead of a sum, since the tiers need each order's date. With
    // paid_only, up to 0.01 may remain open, which absorbs rounding, and more than 0.01 must have
    // been paid, which keeps out orders of zero value. The LEFT JOIN keeps orders without a known
    // employee.
    return db.query(db::NamedStatement::shaped(
                        "kpi.payout_orders", "SELECT so.id, so.order_date::int8 AS order_date, so.employee_id,"
                                             " u.full_name AS employee_name, (" +
                                                 revenue +
                                                 ")::float8 AS rev"
                                                 " FROM sale_orders so LEFT JOIN local_users u ON u.id = so.employee_id"
                                                 " WHERE " +
                                                 payout_paid_sql(paid_only) + " AND so.order_date BETWEEN $1 AND $2"),
                    from, to);
}

db::Result payout_returns(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to) {
    // The range applies to the return date alone, so the order may be older than the range. The
    // payment condition still tests the order, not the return. Cuts come back as stored, to be
    // subtracted by the caller.
    return db.query(db::NamedStatement::shaped(
                        "kpi.payout_returns", "SELECT so.employee_id, u.full_name, sr.return_date::int8 AS return_date,"
                                              " COALESCE(sr.revenue_cut, 0)::float8 AS cut FROM sale_returns sr"
                                              " JOIN sale_orders so ON so.id = sr.sale_order_id"
                                              " LEFT JOIN local_users u ON u.id = so.employee_id"
                                              " WHERE sr.ky_tra AND " +
                                                  payout_paid_sql(paid_only) + " AND sr.return_date BETWEEN $1 AND $2"),
                    from, to);
}

db::Result product_commissions(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to) {
    // Orders without an employee form one group of their own with a NULL id, which is why the
    // reader takes the first column as optional.
    return db.query(
        db::NamedStatement::shaped("kpi.product_commissions",
                                   "SELECT so.employee_id, COALESCE(SUM(sc.amount), 0)::float8 FROM sale_commissions sc"
                                   " JOIN sale_orders so ON so.id = sc.sale_order_id"
                                   " WHERE " +
                                       payout_paid_sql(paid_only) +
                                       " AND so.order_date BETWEEN $1 AND $2 GROUP BY so.employee_id"),
        from, to);
}

db::Result product_commission_returns(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to) {
    // Takes back the returned share of each commission, at most all of it: 30 earned on 10 sold
    // with 4 returned gives 12, and with 12 returned gives 30. If the sold quantity is 0, NULLIF
    // makes the quotient NULL, which LEAST ignores in PostgreSQL, so the whole amount counts. Both
    // LATERAL parts are plain aggregates and give one row each, so no commission is repeated. A
    // ky_tra return in the range takes back commission even if its order is older.
    return db.query(
        db::NamedStatement::shaped(
            "kpi.product_commission_returns",
            "SELECT so.employee_id, COALESCE(SUM(sc.amount * LEAST(1.0, COALESCE(ret.rq, 0) / NULLIF(sold.sq, "
            "0))),"
            " 0)::float8 FROM sale_commissions sc JOIN sale_orders so ON so.id = sc.sale_order_id"
            " LEFT JOIN LATERAL (SELECT SUM(sri.quantity) AS rq FROM sale_return_items sri"
            "   JOIN sale_returns sr ON sr.id = sri.sale_return_id WHERE sri.product_id = sc.product_id"
            "   AND sr.sale_order_id = sc.sale_order_id AND ((NOT sr.ky_tra AND so.order_date BETWEEN $1 AND "
            "$2)"
            "   OR (sr.ky_tra AND sr.return_date BETWEEN $1 AND $2))) ret ON TRUE"
            " LEFT JOIN LATERAL (SELECT SUM(i.quantity) AS sq FROM sale_order_items i"
            "   WHERE i.sale_order_id = sc.sale_order_id AND i.product_id = sc.product_id) sold ON TRUE"
            " WHERE " +
                payout_paid_sql(paid_only) + " AND COALESCE(ret.rq, 0) > 0 GROUP BY so.employee_id"),
        from, to);
}

db::Result group_commissions(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to) {
    // The commission is earned on the line without VAT: 200 at a rate of 5 gives 10. A product
    // that is unknown or has no rate adds 0, yet its employee still gets a row.
    return db.query(
        db::NamedStatement::shaped("kpi.group_commissions",
                                   "SELECT so.employee_id, u.full_name, COALESCE(SUM((i.line_total - i.vat_amount) * " +
                                       group_rate_sql("p") +
                                       " * (1 / 100.0)), 0)::float8"
                                       " FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id"
                                       " LEFT JOIN products p ON p.id = i.product_id"
                                       " LEFT JOIN local_users u ON u.id = so.employee_id"
                                       " WHERE " +
                                       payout_paid_sql(paid_only) +
                                       " AND so.order_date BETWEEN $1 AND $2"
                                       " GROUP BY so.employee_id, u.full_name"),
        from, to);
}

db::Result group_commission_returns(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to) {
    // Grouped by return, not by employee, so each stored cut stays beside the value of its own
    // lines. The -1 marks a return with no stored cut, which a 0 could not tell from a real cut of
    // nothing. Two pieces at 50 with a 10 percent discount are worth 90, and at a rate of 5 they
    // take back 4.5. `x` uses `dd` and must follow it; `dd` takes the MAX, so a product on several
    // order lines does not repeat the returned line.
    return db.query(db::NamedStatement::shaped(
                        "kpi.group_commission_returns",
                        "SELECT so.employee_id, u.full_name, COALESCE(sr.revenue_cut, -1)::float8,"
                        " COALESCE(SUM(x.rv), 0)::float8, COALESCE(SUM(x.rv * " +
                            group_rate_sql("p") +
                            " / 100.0), 0)::float8"
                            " FROM sale_returns sr JOIN sale_orders so ON so.id = sr.sale_order_id"
                            " JOIN sale_return_items sri ON sri.sale_return_id = sr.id"
                            " LEFT JOIN products p ON p.id = sri.product_id LEFT JOIN local_users u ON u.id = "
                            "so.employee_id"
                            " LEFT JOIN LATERAL (SELECT COALESCE(MAX(oi.discount_pct), 0) AS d FROM sale_order_items oi"
                            "   WHERE oi.sale_order_id = so.id AND oi.product_id = sri.product_id) dd ON TRUE"
                            " LEFT JOIN LATERAL (SELECT sri.quantity * sri.unit_price * (1 - dd.d / 100.0) AS rv) x ON "
                            "TRUE"
                            " WHERE " +
                            payout_paid_sql(paid_only) +
                            " AND ((NOT sr.ky_tra AND so.order_date BETWEEN $1 AND $2)"
                            " OR (sr.ky_tra AND sr.return_date BETWEEN $1 AND $2))"
                            " GROUP BY sr.id, sr.revenue_cut, so.employee_id, u.full_name"),
                    from, to);
}

}  // namespace mervane::handlers::sales_reports_api::queries
