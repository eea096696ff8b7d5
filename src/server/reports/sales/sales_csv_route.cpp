// The sale orders of a range as a CSV file for a spreadsheet: each order
// with its own period's figures (ky_tra returns added back), by employee,
// newest first.
#include "auth/current_user.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/csv_cell.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/sales/handlers.hpp"
#include "reports/sales_csv.hpp"

namespace mervane::handlers::sales_reports_api {

namespace {

// The returns are summed per order before the join, so an order with several returns still yields
// one row. For a stored revenue of 1234 and total of 1500, a ky_tra return of 110000 with a cut of
// 100000 gives revenue 101234, total 111500 and 10000 more VAT. Paid and remaining are left as
// stored. Orders without an employee are kept and sorted last.
constexpr db::NamedStatement kSalesCsvSalesByEmployeeCsv{
    "sales_csv.sales_by_employee_csv",
    "SELECT so.order_no, so.order_date::int8 AS order_date, c.code AS customer_code, c.name AS customer_name,"
    " u.full_name AS employee_name, so.subtotal::float8 AS subtotal, so.discount_total::float8 AS discount_total,"
    " (so.revenue + COALESCE(k.cut, 0))::float8 AS revenue,"
    " (so.vat_total + COALESCE(k.total, 0) - COALESCE(k.cut, 0))::float8 AS vat,"
    " (so.total + COALESCE(k.total, 0))::float8 AS total, so.paid::float8 AS paid,"
    " so.remaining::float8 AS remaining, so.status"
    " FROM sale_orders so JOIN customers c ON c.id = so.customer_id"
    " LEFT JOIN local_users u ON u.id = so.employee_id"
    " LEFT JOIN (SELECT sale_order_id, SUM(COALESCE(revenue_cut, 0)) AS cut, SUM(total) AS total"
    "   FROM sale_returns WHERE ky_tra GROUP BY sale_order_id) k ON k.sale_order_id = so.id"
    " WHERE so.order_date >= $1 AND so.order_date <= $2 AND (NOT $3::bool OR so.employee_id = $4)"
    " ORDER BY u.full_name ASC NULLS LAST, so.order_date DESC"};

}  // namespace

// GET /api/reports/sales-by-employee.csv
http::Response sales_by_employee_csv(const state::AppState& st, http::Request& req) {
    using core::csv_text_cell;
    using core::row_f64;
    using core::row_i64;
    using core::row_string;
    using reports::sales_csv_amount;
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeQuery>(req);
    // Bound as $3: when false, the employee condition is satisfied for every order and the id in
    // $4 has no effect.
    const bool limited = !permissions::can_view_all_sales(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(9'223'372'036'854'775'807);
    auto result = st.pool->acquire().query(kSalesCsvSalesByEmployeeCsv, from, to, limited, user.id());
    // Written before any row, so a range without orders yields the heading alone. The cells below
    // must follow the column order of this heading.
    std::string body = reports::sales_csv_head();
    for (const auto& r : result) {
        body += csv_text_cell(row_string(r, "order_no"));
        body += ',';
        body += reports::sales_csv_date(row_i64(r, "order_date"));
        for (const char* col : {"customer_code", "customer_name", "employee_name"}) {
            body += ',';
            body += csv_text_cell(row_string(r, col));
        }
        // Amounts bypass csv_text_cell on purpose: it puts an apostrophe before a leading minus
        // sign, which would turn -125000 into text that a spreadsheet cannot add up.
        for (const char* col : {"subtotal", "discount_total", "revenue", "vat", "total", "paid", "remaining"}) {
            body += ',';
            body += sales_csv_amount(row_f64(r, col));
        }
        body += ',';
        body += csv_text_cell(row_string(r, "status"));
        body += '\n';
    }
    http::Response res;
    res.status = 200;
    res.body = std::move(body);
    res.set_header("Content-Type", "text/csv; charset=utf-8");
    // The file name carries the time of the export, not the range, so repeated downloads get
    // different names from one second to the next.
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + reports::sales_csv_file_name(core::unix_now_seconds()) + "\"");
    return res;
}

}  // namespace mervane::handlers::sales_reports_api
