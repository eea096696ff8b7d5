#include "reports/debt/queries.hpp"

#include "money/debt/debt_sql.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::debt_reports_api::queries {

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

}  // namespace mervane::handlers::debt_reports_api::queries
