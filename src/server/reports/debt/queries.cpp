/*
 * Builds the SQL behind the ageing and the debt summaries over the shared set-based debt, which
 * gives a list of net debt expressions, their parts by kind, and the joins these read from. The
 * expressions and the joins of one call belong together and go into the same statement. The ageing
 * functions run nothing: they hand back three query texts and the parameters of the first. The
 * summary functions run their query on the session they are given, with the period's two dates as
 * $1 and $2.
 */
#include "reports/debt/queries.hpp"

#include "engines/debt/debt_sql.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::debt_reports_api::queries {

namespace {

// The net debt comes from the set-based debt (one grouped scan per source
// table joined to the partners): the same figure as the per-partner debt
// expression, without running that expression once per partner. The rows
// come in code order: the answer keeps it among partners of equal overdue
// debt, whatever order the join happens to give (a restored shop's rows lie
// elsewhere on disk).
std::string aging_partner_sql(std::string_view table, std::string_view alias, const std::string& net_debt,
                              const std::string& joins, const std::string& where) {
    // The outer filter keeps only partners who owe more than 0.01: a rest of 0.005 from rounding
    // is dropped, and so is a partner at -50000, whose balance stands the other way. The alias
    // must be the one used in the joins, the debt expression and the where text, since they are
    // pasted in as they are.
    const std::string a(alias);
    // OFFSET 0 keeps the derived table whole: flattened, the planner copies
    // the net debt expression into the filter and evaluates it twice.
    return "SELECT * FROM (SELECT " + a + ".id::text AS id, " + a + ".code::text AS code, " + a +
           ".name::text AS name, " + a + ".credit_days::int4 AS credit_days, " + a +
           ".opening_balance::float8 AS opening_balance, " + a +
           ".opening_balance_date::int8 AS opening_balance_date, " + a + ".created_at::int8 AS created_at, (" +
           net_debt + ")::float8 AS net_debt FROM " + std::string(table) + " " + a + joins + where +
           " OFFSET 0) x WHERE x.net_debt > 0.01 ORDER BY x.code, x.id";
}

}  // namespace

// Narrowing to one employee touches the partners read alone. The other two texts take no
// parameters and return rows for customers of any employee, so their rows have to be matched to
// the partners by party_id.
AgingSql customer_aging_sql(const std::optional<std::string>& own_employee_id) {
    AgingSql sql;
    std::string where;
    if (own_employee_id) {
        // The id becomes $1 of the partners query, which is free because the debt is asked for
        // without a date bound. Parameter and condition are added together; without an employee
        // the query has neither.
        sql.partner_params.add(*own_employee_id);
        where = " WHERE c.sales_employee_id = $1";
    }
    // One bound goes in, so the one net debt wanted is debts[0].
    const auto debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()});
    sql.partners = aging_partner_sql("customers", "c", debts.debts[0], debts.joins, where);
    sql.open_orders =
        "SELECT so.customer_id AS party_id, so.id AS order_id, so.order_no, so.order_date::int8 AS order_date,"
        " so.remaining::float8 AS remaining FROM sale_orders so WHERE so.remaining > 0.01"
        " ORDER BY so.order_date, so.created_at";
    // A mark needs a '#': the plain byte test spares most vouchers the
    // case-blind search.
    sql.other_debt =
        "SELECT * FROM (SELECT r.entity_id AS party_id, r.receipt_no AS doc_no, r.receipt_date::int8 AS doc_date,"
        " r.amount::float8 AS amount FROM receipts r WHERE r.receipt_type = 'customer'"
        " AND r.description LIKE '%#%' AND r.description ILIKE '%#TANGNO%'"
        " UNION ALL SELECT p.entity_id, p.payment_no, p.payment_date::int8, (" +
        debt::voucher_debt_amount_sql("p") + ")::float8 FROM payments p WHERE " + debt::customer_refund_payment_sql() +
        " AND (COALESCE(p.description, '') NOT LIKE '%#%' OR p.description NOT ILIKE '%#GIAMNO%')"
        " UNION ALL SELECT dn.customer_id, dn.netting_no, dn.netting_date::int8, (-" +
        std::string(debt::kBoundedNettingSql) +
        ")::float8"
        " FROM debt_nettings dn WHERE dn.customer_id IS NOT NULL AND dn.netted_amount < 0) od"
        " ORDER BY doc_date DESC";
    return sql;
}

// Mirrors the customer ageing over suppliers, without an employee filter, so partner_params stays
// empty.
AgingSql supplier_aging_sql() {
    AgingSql sql;
    const auto debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()});
    sql.partners = aging_partner_sql("suppliers", "s", debts.debts[0], debts.joins, "");
    sql.open_orders =
        "SELECT po.supplier_id AS party_id, po.id AS order_id, po.order_no, po.order_date::int8 AS order_date,"
        " po.remaining::float8 AS remaining FROM purchase_orders po WHERE po.remaining > 0.01"
        " ORDER BY po.order_date, po.created_at";
    // Lists debt that no order carries, in three kinds: supplier payments marked #TANGNO, refund
    // receipts not marked #GIAMNO, and negative nettings with the sign turned. COALESCE matters in
    // the refund part: a NULL description would make the test NULL and lose the row, while '' has
    // no '#' and keeps it. A netting that names a customer too is left to the customer side, which
    // does not ask for an empty supplier.
    sql.other_debt =
        "SELECT * FROM (SELECT p.entity_id AS party_id, p.payment_no AS doc_no, p.payment_date::int8 AS doc_date,"
        " p.amount::float8 AS amount FROM payments p WHERE p.payment_type = 'supplier'"
        " AND p.description LIKE '%#%' AND p.description ILIKE '%#TANGNO%'"
        " UNION ALL SELECT r.entity_id, r.receipt_no, r.receipt_date::int8, (" +
        debt::voucher_debt_amount_sql("r") + ")::float8 FROM receipts r WHERE " + debt::supplier_refund_receipt_sql() +
        " AND (COALESCE(r.description, '') NOT LIKE '%#%' OR r.description NOT ILIKE '%#GIAMNO%')"
        " UNION ALL SELECT dn.supplier_id, dn.netting_no, dn.netting_date::int8, (-" +
        std::string(debt::kBoundedNettingSql) +
        ")::float8"
        " FROM debt_nettings dn WHERE dn.supplier_id IS NOT NULL AND dn.customer_id IS NULL"
        " AND dn.netted_amount < 0) od ORDER BY doc_date DESC";
    return sql;
}

db::Result customer_summaries(db::Session& db, const std::string& filter, const db::ParamList& params) {
    // Results follow the order of the bounds: debts[0] is the debt before $1, the opening balance,
    // and parts[1] holds the movements from $1 to $2. Swapping the two bounds would swap these
    // meanings without any SQL error.
    const auto debts =
        debt::customer_debt_set_sql({debt::DebtDateBound::before("$1"), debt::DebtDateBound::between("$1", "$2")});
    const auto& parts = debts.parts[1];
    // The groups and users are left joined so that a customer with no group or no sales employee
    // still gets a row. WHERE TRUE lets the filter start with AND, or be empty.
    const std::string sql =
        "SELECT c.id, c.code, c.name, c.is_active, cg.name AS group_name, u.full_name AS employee_name, (" +
        debts.debts[0] + ")::float8 AS opening_balance, (" + parts.sales + ")::float8 AS period_sales, (" +
        parts.receipts + ")::float8 AS period_receipts, (" + parts.netting + ")::float8 AS period_netting, (" +
        parts.deposit_applied + ")::float8 AS period_deposit_applied, (" + parts.returns +
        ")::float8 AS period_returns FROM customers c" + debts.joins +
        " LEFT JOIN customer_groups cg ON c.customer_group_id = cg.id"
        " LEFT JOIN local_users u ON c.sales_employee_id = u.id WHERE TRUE" +
        filter + " ORDER BY c.name";
    // The text varies with the filter, so the statement is built here with shaped and not kept as
    // a constant. The values in params must start with the two dates, then follow the filter's own
    // numbering from $3.
    return db.run(db::NamedStatement::shaped("debt_summaries.customers", sql), params);
}

db::Result supplier_summaries(db::Session& db, const std::string& filter, const db::ParamList& params) {
    const auto debts =
        debt::supplier_debt_set_sql({debt::DebtDateBound::before("$1"), debt::DebtDateBound::between("$1", "$2")});
    // The supplier parts differ from the customer ones: purchases and payments take the place of
    // sales and receipts, and there is no deposit column.
    const auto& parts = debts.parts[1];
    const std::string sql = "SELECT s.id, s.code, s.name, s.is_active, sg.name AS group_name, (" + debts.debts[0] +
                            ")::float8 AS opening_balance, (" + parts.purchases + ")::float8 AS period_purchases, (" +
                            parts.payments + ")::float8 AS period_payments, (" + parts.netting +
                            ")::float8 AS period_netting, (" + parts.returns +
                            ")::float8 AS period_returns FROM suppliers s" + debts.joins +
                            " LEFT JOIN supplier_groups sg ON s.supplier_group_id = sg.id"
                            " WHERE TRUE" +
                            filter + " ORDER BY s.name";
    return db.run(db::NamedStatement::shaped("debt_summaries.suppliers", sql), params);
}

}  // namespace mervane::handlers::debt_reports_api::queries
