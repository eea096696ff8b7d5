// Debt summaries of a period: per partner the debt at its start, the
// movements by kind and the debt at its end, all from the set-based form of
// the shared debt expressions in one statement (one grouped scan per source
// table for every partner), so they agree with the debt shown anywhere else.
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "money/debt/debt_sql.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/debt/handlers.hpp"
#include "reports/debt_summaries.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::debt_reports_api {

using core::row_f64;
using core::row_opt_string;
using core::row_string;

namespace {

constexpr std::int64_t kSummaryOpenEnd = 9'223'372'036'854'775'807;

http::Response summary_answer(boost::json::array rows) {
    boost::json::object o;
    o["data"] = std::move(rows);
    return http::json_value_response(core::round_report_values(std::move(o)));
}

bool summary_active(const db::Row& r) { return r.get<std::optional<bool>>("is_active").value_or(true); }

}  // namespace

// GET /api/reports/customer-debt?from_date=&to_date=&entity_id=
http::Response customer_debt_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeEntityQuery>(req);
    db::ParamList params(q.from_date.value_or(0), q.to_date.value_or(kSummaryOpenEnd));
    std::string filter;
    if (q.entity_id) {
        params.add(*q.entity_id);
        filter += " AND c.id = $" + std::to_string(params.size());
    }
    // Sales staff see their own customers, also when they name another one.
    if (!permissions::can_view_all_sales(*st.pool, user.id())) {
        params.add(user.id());
        filter += " AND c.sales_employee_id = $" + std::to_string(params.size());
    }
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
    boost::json::array rows;
    for (const auto& r : st.pool->acquire().run(db::NamedStatement::shaped("debt_summaries.customers", sql), params)) {
        reports::CustomerDebtFigures f{
            row_string(r, "id"),
            row_string(r, "code"),
            row_string(r, "name"),
            summary_active(r),
            row_opt_string(r, "group_name"),
            row_opt_string(r, "employee_name"),
            row_f64(r, "opening_balance"),
            row_f64(r, "period_sales"),
            row_f64(r, "period_receipts"),
            row_f64(r, "period_netting"),
            row_f64(r, "period_deposit_applied"),
            row_f64(r, "period_returns"),
        };
        if (auto row = reports::customer_debt_summary_row(f)) rows.push_back(std::move(*row));
    }
    return summary_answer(std::move(rows));
}

// GET /api/reports/supplier-debt?from_date=&to_date=&entity_id=
http::Response supplier_debt_report(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeEntityQuery>(req);
    db::ParamList params(q.from_date.value_or(0), q.to_date.value_or(kSummaryOpenEnd));
    std::string filter;
    if (q.entity_id) {
        params.add(*q.entity_id);
        filter += " AND s.id = $" + std::to_string(params.size());
    }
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
    boost::json::array rows;
    for (const auto& r : st.pool->acquire().run(db::NamedStatement::shaped("debt_summaries.suppliers", sql), params)) {
        reports::SupplierDebtFigures f{
            row_string(r, "id"),
            row_string(r, "code"),
            row_string(r, "name"),
            summary_active(r),
            row_opt_string(r, "group_name"),
            row_f64(r, "opening_balance"),
            row_f64(r, "period_purchases"),
            row_f64(r, "period_payments"),
            row_f64(r, "period_netting"),
            row_f64(r, "period_returns"),
        };
        if (auto row = reports::supplier_debt_summary_row(f)) rows.push_back(std::move(*row));
    }
    return summary_answer(std::move(rows));
}

}  // namespace mervane::handlers::debt_reports_api
