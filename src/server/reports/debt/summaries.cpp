// Debt summaries of a period: per partner the debt at its start, the
// movements by kind and the debt at its end, all from the set-based form of
// the shared debt expressions in one statement (one grouped scan per source
// table for every partner), so they agree with the debt shown anywhere else.
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/debt/handlers.hpp"
#include "reports/debt/queries.hpp"
#include "reports/debt_summaries.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::debt_reports_api {

using core::row_f64;
using core::row_opt_string;
using core::row_string;

namespace {

// Largest 64-bit value, bound as the end when to_date is absent, so no instant of this type lies
// after an open period.
constexpr std::int64_t kSummaryOpenEnd = 9'223'372'036'854'775'807;

// Both reports end here, so rounding runs once over the finished object and not on single figures.
// With no rows the answer is still an object with an empty "data" array.
http::Response summary_answer(boost::json::array rows) {
    boost::json::object o;
    o["data"] = std::move(rows);
    return http::json_value_response(core::round_report_values(std::move(o)));
}

// A null is_active counts as active. Such a partner therefore keeps its row even when all its
// figures are zero, as the row builders drop only inactive ones.
bool summary_active(const db::Row& r) { return r.get<std::optional<bool>>("is_active").value_or(true); }

}  // namespace

// GET /api/reports/customer-debt?from_date=&to_date=&entity_id=
http::Response customer_debt_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeEntityQuery>(req);
    // The bounds go in first and take $1 and $2; any further value starts at $3.
    db::ParamList params(q.from_date.value_or(0), q.to_date.value_or(kSummaryOpenEnd));
    std::string filter;
    if (q.entity_id) {
        // A value must be added before its placeholder is written, because the size after adding
        // is its number. Only that number enters the SQL text.
        params.add(*q.entity_id);
        filter += " AND c.id = $" + std::to_string(params.size());
    }
    // Sales staff see their own customers, also when they name another one.
    if (!permissions::can_view_all_sales(*st.pool, user.id())) {
        // With entity_id given this is $4, without it $3. Both conditions are joined by AND, so
        // naming a customer of someone else yields no row.
        params.add(user.id());
        filter += " AND c.sales_employee_id = $" + std::to_string(params.size());
    }
    boost::json::array rows;
    auto c = st.pool->acquire();
    for (const auto& r : queries::customer_summaries(c, filter, params)) {
        // The values are matched to the members by position. The doubles in particular must keep
        // the order of the struct, since a swap of two would still compile.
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
    // The returned user is not needed: no condition on the user follows, and the filter depends on
    // entity_id alone.
    auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeEntityQuery>(req);
    db::ParamList params(q.from_date.value_or(0), q.to_date.value_or(kSummaryOpenEnd));
    std::string filter;
    if (q.entity_id) {
        params.add(*q.entity_id);
        filter += " AND s.id = $" + std::to_string(params.size());
    }
    boost::json::array rows;
    auto c = st.pool->acquire();
    for (const auto& r : queries::supplier_summaries(c, filter, params)) {
        // Positional as for customers, but the supplier struct has no employee name and no deposit
        // figure.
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
        // An empty result means a dormant supplier, so the list can be shorter than the query
        // result.
        if (auto row = reports::supplier_debt_summary_row(f)) rows.push_back(std::move(*row));
    }
    return summary_answer(std::move(rows));
}

}  // namespace mervane::handlers::debt_reports_api
