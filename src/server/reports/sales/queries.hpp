#pragma once
// SQL of the sales analyses and the KPI and payout reports, each statement
// named (db::NamedStatement, or ::shaped where a filter shapes it). $1 and $2
// are the bounds of the range in every read of a range.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::sales_reports_api::queries {

// Per active employee with orders dated from..to: orders, revenue (the ky_tra
// returns moved to their own period), cost of the lines and paid, the highest
// revenue first.
db::Result sales_ranking(db::Pool& pool, std::int64_t from, std::int64_t to);
// Per active employee (that one only, when given): orders, revenue, VAT,
// paid and remaining of the orders dated from..to, the highest revenue first.
db::Result revenue_by_employee(db::Pool& pool, std::int64_t from, std::int64_t to,
                               const std::optional<std::string>& employee_id);
// Per product group (a line without one under '_none'): orders, quantity,
// revenue less returns and cost less returned cost of the range; with
// `own_id`, that salesperson's own orders only.
db::Result revenue_by_product_group(db::Pool& pool, std::int64_t from, std::int64_t to,
                                    const std::optional<std::string>& own_id);

// Per active employee other than the owner (that one only, when given): the
// KPI target and the revenue of the orders dated from..to, by name.
db::Result kpi_rows(db::Pool& pool, std::int64_t from, std::int64_t to, const std::optional<std::string>& employee_id);
// Whether the employee has a tier in force on `date`.
bool employee_has_tier(db::Pool& pool, const std::string& employee_id, std::int64_t date);
// The rate of the highest of the employee's tiers in force on `date` that
// `revenue` reaches; nothing when it reaches none.
std::optional<double> employee_tier_pct(db::Pool& pool, const std::string& employee_id, std::int64_t date,
                                        double revenue);

// The payout's reads over [from, to]; with `paid_only`, of the orders paid in
// full only. The orders behind the revenue tiers (id, order_date,
// employee_id, employee_name, rev: less the ky_tra cuts with
// `deduct_returns`, else the lines before VAT).
db::Result payout_orders(db::Session& db, bool paid_only, bool deduct_returns, std::int64_t from, std::int64_t to);
// The ky_tra returns dated in the range: employee id and name, date, cut.
db::Result payout_returns(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to);
// The commissions stored per product line, per employee: (id, amount).
db::Result product_commissions(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to);
// The share of them returned, per employee: (id, amount).
db::Result product_commission_returns(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to);
// The commissions at the product groups' rates: (id, name, amount).
db::Result group_commissions(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to);
// Per return counted in the range: (id, name, its cut or -1, the value of its
// lines, the commission of that value at the groups' rates).
db::Result group_commission_returns(db::Session& db, bool paid_only, std::int64_t from, std::int64_t to);

}  // namespace mervane::handlers::sales_reports_api::queries
