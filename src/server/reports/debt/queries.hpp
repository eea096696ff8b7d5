#pragma once
// SQL of the debt summaries, the ageing and the debt statements, built over
// the set-based form of the shared debt expressions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/params.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::handlers::debt_reports_api::queries {

// The ageing's three reads: the partners in debt, their open orders and the
// other documents that make up their debt.
struct AgingSql {
    std::string partners;  // may use the bound parameters below
    db::ParamList partner_params;
    std::string open_orders;
    std::string other_debt;
};

// The customers' (of that sales employee only, when given) and the
// suppliers' ageing reads.
AgingSql customer_aging_sql(const std::optional<std::string>& own_employee_id);
AgingSql supplier_aging_sql();

// Per customer: the debt before $1 and the movements by kind from $1 to $2,
// under `filter` (" AND ..." over c, its values after $2 in `params`), by name.
db::Result customer_summaries(db::Session& db, const std::string& filter, const db::ParamList& params);
// The same per supplier, `filter` over s.
db::Result supplier_summaries(db::Session& db, const std::string& filter, const db::ParamList& params);

// Whose debt statement: a customer's, over the sale side's tables, or a
// supplier's, over the purchase side's.
enum class StatementParty { customer, supplier };

// The party's code, name and debt before `from` (opening); nothing when there
// is no such party.
std::optional<db::Row> statement_head(db::Session& db, StatementParty party, const std::string& id, std::int64_t from);
// The customer's sales_employee_id; nothing when there is no such customer.
std::optional<db::Row> customer_sales_employee(db::Session& db, const std::string& id);
// The deposits applied to the customer's orders dated from..to: order_date,
// order_no, deposit_no, amount.
db::Result customer_deposit_uses(db::Session& db, const std::string& id, std::int64_t from, std::int64_t to);
// The party's orders dated from..to by date and number: id, order_no,
// order_date, total, and the customer's three fees f1..f3.
db::Result statement_orders(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                            std::int64_t to);
// The lines of those orders, in each order's line order: order_id,
// product_code, product_name, unit, quantity, unit_price, line_total.
db::Result statement_order_lines(db::Session& db, StatementParty party, const std::vector<std::string>& order_ids);
// The returns of those orders by date and number: id, order_id, return_no,
// return_date, total, ky_tra.
db::Result statement_order_returns(db::Session& db, StatementParty party, const std::vector<std::string>& order_ids);
// The ky_tra returns dated from..to of the party's orders dated outside it:
// id, return_no, return_date, total, order_no.
db::Result statement_own_period_returns(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                        std::int64_t to);
// The lines of those returns: return_id, product_code, product_name,
// quantity, price, line_total.
db::Result statement_return_lines(db::Session& db, StatementParty party, const std::vector<std::string>& return_ids);
// The vouchers dated from..to that settle the party's debt (receipts from a
// customer, payments to a supplier): doc_no, doc_date, amount, description.
db::Result statement_settling_vouchers(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                       std::int64_t to);
// The refunds dated from..to that move it back, the same columns.
db::Result statement_refund_vouchers(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                     std::int64_t to);
// The party's nettings dated from..to: netting_no, netting_date,
// netted_amount.
db::Result statement_nettings(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                              std::int64_t to);
// The party's returns made without an order, dated from..to: return_no,
// return_date, total.
db::Result statement_orderless_returns(db::Session& db, StatementParty party, const std::string& id, std::int64_t from,
                                       std::int64_t to);

}  // namespace mervane::handlers::debt_reports_api::queries
