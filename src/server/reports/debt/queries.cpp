#include "reports/debt/queries.hpp"

#include <initializer_list>
#include <string_view>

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

constexpr db::NamedStatement kDebtStatementsCustomerSalesEmployee{
    "debt_statements.customer_sales_employee", "SELECT sales_employee_id FROM customers WHERE id = $1"};
constexpr db::NamedStatement kDebtStatementsCustomerDepositUses{
    "debt_statements.customer_deposit_uses",
    "SELECT so.order_date::int8 AS order_date, so.order_no, d.deposit_no,"
    " sda.amount::float8 AS amount FROM sale_deposit_apps sda"
    " JOIN sale_orders so ON sda.sale_order_id = so.id"
    " LEFT JOIN deposits d ON sda.deposit_id = d.id"
    " WHERE so.customer_id = $1 AND so.order_date >= $2 AND so.order_date <= $3"};

// The tables of one side of a statement.
struct StatementTables {
    bool sale;
    std::string_view orders;      // sale_orders / purchase_orders
    std::string_view party;       // customer_id / supplier_id
    std::string_view items;       // sale_order_items / purchase_order_items
    std::string_view item_order;  // sale_order_id / purchase_order_id
    std::string_view returns;     // sale_returns / purchase_returns
    std::string_view ret_lines;   // sale_return_items / purchase_return_items
    std::string_view ret_key;     // sale_return_id / purchase_return_id
    std::string_view ret_price;   // unit_price / cost_price
};

constexpr StatementTables kStatementSaleTables{
    true,           "sale_orders",       "customer_id",    "sale_order_items", "sale_order_id",
    "sale_returns", "sale_return_items", "sale_return_id", "unit_price"};
constexpr StatementTables kStatementPurchaseTables{false,
                                                   "purchase_orders",
                                                   "supplier_id",
                                                   "purchase_order_items",
                                                   "purchase_order_id",
                                                   "purchase_returns",
                                                   "purchase_return_items",
                                                   "purchase_return_id",
                                                   "cost_price"};

const StatementTables& statement_tables(StatementParty party) {
    return party == StatementParty::customer ? kStatementSaleTables : kStatementPurchaseTables;
}

// The vouchers that settle the party's debt, the refunds that move it back,
// the nettings and the returns made without an order: the same four reads on
// both sides, over the tables the side names.
struct StatementVoucherTable {
    std::string_view table, alias, no, date, type;
};
constexpr StatementVoucherTable kStatementReceipts{"receipts", "r", "receipt_no", "receipt_date", "receipt_type"};
constexpr StatementVoucherTable kStatementPayments{"payments", "p", "payment_no", "payment_date", "payment_type"};

struct StatementFlowTables {
    std::string_view party;          // customer / supplier (voucher type and netting column)
    StatementVoucherTable settles;   // receipts from customers, payments to suppliers
    StatementVoucherTable refunds;   // payments back to customers, receipts back from suppliers
    std::string (*refund_filter)();  // over the refund table's alias
    std::string_view returns, return_order;
};

const StatementFlowTables kStatementCustomerFlows{"customer",         kStatementReceipts,
                                                  kStatementPayments, debt::customer_refund_payment_sql,
                                                  "sale_returns",     "sale_order_id"};
const StatementFlowTables kStatementSupplierFlows{"supplier",         kStatementPayments,
                                                  kStatementReceipts, debt::supplier_refund_receipt_sql,
                                                  "purchase_returns", "purchase_order_id"};

const StatementFlowTables& statement_flows(StatementParty party) {
    return party == StatementParty::customer ? kStatementCustomerFlows : kStatementSupplierFlows;
}

std::string side_sql(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

std::string voucher_rows_sql(const StatementVoucherTable& v, const std::string& filter) {
    const std::string a(v.alias);
    return side_sql({"SELECT ",
                     a,
                     ".",
                     v.no,
                     " AS doc_no, ",
                     a,
                     ".",
                     v.date,
                     "::int8 AS doc_date, (",
                     debt::voucher_debt_amount_sql(a),
                     ")::float8 AS amount, ",
                     a,
                     ".description FROM ",
                     v.table,
                     " ",
                     a,
                     " WHERE ",
                     a,
                     ".entity_id = $1 AND ",
                     filter,
                     " AND ",
                     a,
                     ".",
                     v.date,
                     " >= $2 AND ",
                     a,
                     ".",
                     v.date,
                     " <= $3"});
}

}  // namespace

AgingSql customer_aging_sql(const std::optional<std::string>& own_employee_id) {
    AgingSql sql;
    std::string where;
    if (own_employee_id) {
        sql.partner_params.add(*own_employee_id);
        where = " WHERE c.sales_employee_id = $1";
    }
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

AgingSql supplier_aging_sql() {
    AgingSql sql;
    const auto debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()});
    sql.partners = aging_partner_sql("suppliers", "s", debts.debts[0], debts.joins, "");
    sql.open_orders =
        "SELECT po.supplier_id AS party_id, po.id AS order_id, po.order_no, po.order_date::int8 AS order_date,"
        " po.remaining::float8 AS remaining FROM purchase_orders po WHERE po.remaining > 0.01"
        " ORDER BY po.order_date, po.created_at";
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
    const auto debts =
        debt::customer_debt_set_sql({debt::DebtDateBound::before("$1"), debt::DebtDateBound::between("$1", "$2")});
    const auto& parts = debts.parts[1];
    const std::string sql =
        "SELECT c.id, c.code, c.name, c.is_active, cg.name AS group_name, u.full_name AS employee_name, (" +
        debts.debts[0] + ")::float8 AS opening_balance, (" + parts.sales + ")::float8 AS period_sales, (" +
        parts.receipts + ")::float8 AS period_receipts, (" + parts.netting + ")::float8 AS period_netting, (" +
        parts.deposit_applied + ")::float8 AS period_deposit_applied, (" + parts.returns +
        ")::float8 AS period_returns FROM customers c" + debts.joins +
        " LEFT JOIN customer_groups cg ON c.customer_group_id = cg.id"
        " LEFT JOIN local_users u ON c.sales_employee_id = u.id WHERE TRUE" +
        filter + " ORDER BY c.name";
    return db.run(db::NamedStatement::shaped("debt_summaries.customers", sql), params);
}

db::Result supplier_summaries(db::Session& db, const std::string& filter, const db::ParamList& params) {
    const auto debts =
        debt::supplier_debt_set_sql({debt::DebtDateBound::before("$1"), debt::DebtDateBound::between("$1", "$2")});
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

std::optional<db::Row> statement_head(db::Session& db, StatementParty party, const std::string& id, std::int64_t from) {
    if (party == StatementParty::customer)
        return db.query_opt(db::NamedStatement::shaped("debt_statements.customer_head",
                                                       "SELECT c.code, c.name, (" +
                                                           debt::customer_debt_sql(debt::DebtDateBound::before("$2")) +
                                                           ")::float8 AS opening FROM customers c WHERE c.id = $1"),
                            id, from);
    return db.query_opt(db::NamedStatement::shaped("debt_statements.supplier_head",
                                                   "SELECT s.code, s.name, (" +
                                                       debt::supplier_debt_sql(debt::DebtDateBound::before("$2")) +
                                                       ")::float8 AS opening FROM suppliers s WHERE s.id = $1"),
                        id, from);
}

std::optional<db::Row> customer_sales_employee(db::Session& db, const std::string& id) {
    return db.query_opt(kDebtStatementsCustomerSalesEmployee, id);
}

db::Result customer_deposit_uses(db::Session& db, const std::string& id, std::int64_t from, std::int64_t to) {
    return db.query(kDebtStatementsCustomerDepositUses, id, from, to);
}

db::Result statement_orders(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                            std::int64_t to) {
    const auto& side = statement_tables(party);
    return db.query(db::NamedStatement::shaped(
                        "debt_statements.orders",
                        side_sql({"SELECT id, order_no, order_date::int8 AS order_date, total::float8 AS total",
                                  side.sale ? ", extra_fee_1::float8 AS f1, extra_fee_2::float8 AS f2,"
                                              " extra_fee_3::float8 AS f3"
                                            : "",
                                  " FROM ", side.orders, " WHERE ", side.party,
                                  " = $1 AND order_date >= $2 AND order_date <= $3 ORDER BY order_date, order_no"})),
                    id, from, to);
}

db::Result statement_order_lines(db::Session& db, StatementParty party, const std::vector<std::string>& order_ids) {
    const auto& side = statement_tables(party);
    return db.query(db::NamedStatement::shaped(
                        "debt_statements.order_lines",
                        side_sql({"SELECT x.", side.item_order,
                                  " AS order_id, p.code AS product_code,"
                                  " p.name AS product_name, x.unit, x.quantity::float8 AS quantity,"
                                  " x.unit_price::float8 AS unit_price, x.line_total::float8 AS line_total"
                                  " FROM ",
                                  side.items, " x JOIN products p ON p.id = x.product_id WHERE x.", side.item_order,
                                  " = ANY($1::text[]) ORDER BY x.", side.item_order, ", x.sort_order"})),
                    order_ids);
}

db::Result statement_order_returns(db::Session& db, StatementParty party, const std::vector<std::string>& order_ids) {
    const auto& side = statement_tables(party);
    return db.query(db::NamedStatement::shaped("debt_statements.order_returns",
                                               side_sql({"SELECT id, ", side.item_order,
                                                         " AS order_id, return_no,"
                                                         " return_date::int8 AS return_date, total::float8 AS total,"
                                                         " COALESCE(ky_tra, FALSE) AS ky_tra FROM ",
                                                         side.returns, " WHERE ", side.item_order,
                                                         " = ANY($1::text[]) ORDER BY return_date, return_no"})),
                    order_ids);
}

db::Result statement_own_period_returns(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                        std::int64_t to) {
    const auto& side = statement_tables(party);
    return db.query(
        db::NamedStatement::shaped(
            "debt_statements.own_period_returns",
            side_sql({"SELECT r.id, r.return_no, r.return_date::int8 AS return_date,"
                      " r.total::float8 AS total, o.order_no FROM ",
                      side.returns, " r JOIN ", side.orders, " o ON o.id = r.", side.item_order,
                      " WHERE r.ky_tra AND o.", side.party,
                      " = $1 AND r.return_date >= $2 AND r.return_date <= $3"
                      " AND (o.order_date < $2 OR o.order_date > $3) ORDER BY r.return_date, r.return_no"})),
        id, from, to);
}

db::Result statement_return_lines(db::Session& db, StatementParty party, const std::vector<std::string>& return_ids) {
    const auto& side = statement_tables(party);
    return db.query(
        db::NamedStatement::shaped(
            "debt_statements.return_lines",
            side_sql({"SELECT i.", side.ret_key,
                      " AS return_id, p.code AS product_code,"
                      " p.name AS product_name, i.quantity::float8 AS quantity, i.",
                      side.ret_price, "::float8 AS price, i.line_total::float8 AS line_total FROM ", side.ret_lines,
                      " i JOIN products p ON p.id = i.product_id WHERE i.", side.ret_key, " = ANY($1::text[])"})),
        return_ids);
}

db::Result statement_settling_vouchers(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                       std::int64_t to) {
    const auto& f = statement_flows(party);
    const std::string settle_filter = side_sql({f.settles.alias, ".", f.settles.type, " = '", f.party, "' AND "}) +
                                      debt::voucher_affects_debt_sql(f.settles.alias);
    return db.query(
        db::NamedStatement::shaped("debt_statements.settling_vouchers", voucher_rows_sql(f.settles, settle_filter)), id,
        from, to);
}

db::Result statement_refund_vouchers(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                     std::int64_t to) {
    const auto& f = statement_flows(party);
    return db.query(
        db::NamedStatement::shaped("debt_statements.refund_vouchers", voucher_rows_sql(f.refunds, f.refund_filter())),
        id, from, to);
}

db::Result statement_nettings(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                              std::int64_t to) {
    const auto& f = statement_flows(party);
    return db.query(db::NamedStatement::shaped(
                        "debt_statements.nettings",
                        side_sql({"SELECT netting_no, netting_date::int8 AS netting_date, ", debt::kBoundedNettingSql,
                                  "::float8 AS netted_amount FROM debt_nettings dn WHERE ", f.party,
                                  "_id = $1 AND netting_date >= $2 AND netting_date <= $3"})),
                    id, from, to);
}

db::Result statement_orderless_returns(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                       std::int64_t to) {
    const auto& f = statement_flows(party);
    return db.query(db::NamedStatement::shaped(
                        "debt_statements.orderless_returns",
                        side_sql({"SELECT return_no, return_date::int8 AS return_date, total::float8 AS total"
                                  " FROM ",
                                  f.returns, " WHERE ", f.party, "_id = $1 AND ", f.return_order,
                                  " IS NULL AND return_date >= $2 AND return_date <= $3"})),
                    id, from, to);
}

}  // namespace mervane::handlers::debt_reports_api::queries
