// Profit and loss over a window: sales net of returns booked in it, cost of
// goods, other income and expenses from vouchers, stock counts, disposals and
// purchase-return differences, down to the net profit.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "auth/current_user.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/side_read.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/queries.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

// An order's stored revenue has already lost the cut of its returns, including those booked at
// their own date; kPnlCutAddedBackSql puts the latter back. Like the other single sums, it yields
// one row holding 0 for an empty window.
constexpr std::string_view kPnlRevenueSql =
    "SELECT COALESCE(SUM(revenue), 0)::FLOAT8 FROM sale_orders WHERE order_date >= $1 AND order_date <= $2";
// Returns that stay inside their order: their goods come off the order's cost.
constexpr std::string_view kPnlInOrderReturnCostSql =
    "SELECT COALESCE(SUM(m.quantity * m.unit_cost), 0)::FLOAT8 FROM inventory_movements m JOIN sale_returns sr ON "
    "sr.id = m.ref_id JOIN sale_orders so ON so.id = sr.sale_order_id WHERE m.ref_type = 'sale_return' AND "
    "NOT COALESCE(sr.ky_tra, FALSE) AND so.order_date >= $1 AND so.order_date <= $2";
// Returns that count on their own date: those without an order and those marked ky_tra. The
// revenue cut is used where it is set, the return's total otherwise.
constexpr std::string_view kPnlWindowReturnsSql =
    "SELECT COALESCE(SUM(COALESCE(revenue_cut, total)), 0)::FLOAT8 FROM sale_returns WHERE (sale_order_id IS NULL "
    "OR ky_tra) AND return_date >= $1 AND return_date <= $2";
// The counterpart of the window returns, dated by the order instead of the return. An order of
// 1000 in March with a ky_tra return of 200 in April is stored at 800: March adds the 200 back and
// shows 1000, April shows the 200 as a return.
constexpr std::string_view kPnlCutAddedBackSql =
    "SELECT COALESCE(SUM(COALESCE(sr.revenue_cut, 0)), 0)::FLOAT8 FROM sale_returns sr JOIN sale_orders so ON "
    "so.id = sr.sale_order_id WHERE sr.ky_tra AND so.order_date >= $1 AND so.order_date <= $2";
// Cost of the goods that came back in the returns of kPnlWindowReturnsSql. The two must select the
// same returns by the same date, or a return would lower revenue in one period and cost in
// another.
constexpr std::string_view kPnlWindowReturnCostSql =
    "SELECT COALESCE(SUM(m.quantity * m.unit_cost), 0)::FLOAT8 FROM inventory_movements m JOIN sale_returns sr ON "
    "sr.id = m.ref_id WHERE m.ref_type = 'sale_return' AND (sr.sale_order_id IS NULL OR sr.ky_tra) AND "
    "sr.return_date >= $1 AND sr.return_date <= $2";

// A voucher line that is business income or expense rather than debt.
constexpr std::string_view kPnlOtherRevenueSql =
    "SELECT COALESCE(ec.name, 'Khác')::TEXT AS name, COALESCE(SUM(rl.amount), 0)::FLOAT8 AS amount FROM receipts r "
    "JOIN receipt_lines rl ON rl.voucher_id = r.id LEFT JOIN expense_codes ec ON ec.id = rl.expense_code_id "
    "WHERE r.receipt_date >= $1 AND r.receipt_date <= $2 AND rl.expense_code_id IS NOT NULL AND "
    "rl.expense_code_id <> '' AND r.refund_deposit_id IS NULL AND (r.receipt_type NOT IN ('supplier', 'customer') "
    "OR NOT rl.affects_debt) GROUP BY rl.expense_code_id, ec.name ORDER BY rl.expense_code_id";
// A payment of type 'expense' counts with or without a code, and its lines without one group under
// the fallback name, sorted first. Other payments count only for lines with a code that refund no
// deposit, and for suppliers and customers only where the line leaves the debt alone.
constexpr std::string_view kPnlExpensesSql =
    "SELECT COALESCE(ec.name, 'Khác')::TEXT AS expense_name, COALESCE(SUM(pl.amount), 0)::FLOAT8 AS amount FROM "
    "payments p JOIN payment_lines pl ON pl.voucher_id = p.id LEFT JOIN expense_codes ec ON ec.id = "
    "pl.expense_code_id WHERE p.payment_date >= $1 AND p.payment_date <= $2 AND (p.payment_type = 'expense' OR "
    "(pl.expense_code_id IS NOT NULL AND pl.expense_code_id <> '' AND p.refund_deposit_id IS NULL AND "
    "(p.payment_type NOT IN ('supplier', 'customer') OR NOT pl.affects_debt))) GROUP BY pl.expense_code_id, "
    "ec.name ORDER BY pl.expense_code_id NULLS FIRST";
constexpr std::string_view kPnlFeeGroupsSql =
    "SELECT COALESCE(f.in_pnl, FALSE) AS in_pnl, COALESCE(SUM(f.amount), 0)::FLOAT8 AS amount FROM "
    "sale_order_fees f JOIN sale_orders so ON so.id = f.sale_order_id WHERE so.order_date >= $1 AND "
    "so.order_date <= $2 GROUP BY TRIM(f.label), f.in_pnl";
// Each row holds three pairs of flag and sum, one per fee slot, for one combination of the flags.
// pnl_fee_income reads the columns by position, so their order is fixed.
constexpr std::string_view kPnlExtraFeesSql =
    "SELECT COALESCE(extra_fee_1_in_pnl, FALSE), COALESCE(SUM(extra_fee_1), 0)::FLOAT8, "
    "COALESCE(extra_fee_2_in_pnl, FALSE), COALESCE(SUM(extra_fee_2), 0)::FLOAT8, "
    "COALESCE(extra_fee_3_in_pnl, FALSE), COALESCE(SUM(extra_fee_3), 0)::FLOAT8 FROM sale_orders "
    "WHERE order_date >= $1 AND order_date <= $2 GROUP BY extra_fee_1_in_pnl, extra_fee_2_in_pnl, "
    "extra_fee_3_in_pnl";
// For each return, d is the cost of the goods sent back less the cost credited. Losses and gains
// are summed apart and do not cancel: 100 credited at 80 and 50 credited at 60 give a loss of 20
// and a gain of 10. Returns without a credited cost are left out.
constexpr std::string_view kPnlPurchaseReturnSql =
    "SELECT COALESCE(SUM(GREATEST(d, 0)), 0)::FLOAT8, COALESCE(SUM(GREATEST(-d, 0)), 0)::FLOAT8 FROM (SELECT "
    "COALESCE((SELECT SUM(m.quantity * m.unit_cost) FROM inventory_movements m WHERE m.ref_type = "
    "'purchase_return' AND m.ref_id = pr.id), 0) - pr.credit_cost AS d FROM purchase_returns pr WHERE "
    "pr.credit_cost IS NOT NULL AND pr.return_date >= $1 AND pr.return_date <= $2) x";

// The reads of the report, one statement each, in the order of
// pnl_statements.
namespace pnl_read {
// Each value is the index of its result in what read_pnl_figures returns. A new read needs its
// place in this list and the same place in the statements array, and purchase_return has to stay
// last because the size check counts from it.
enum Read : std::uint8_t {
    line_cost,
    revenue_sum,
    in_order_return_cost,
    window_returns,
    cut_added_back,
    window_return_cost,
    other_revenue_rows,
    fee_groups,
    extra_fees,
    expense_rows,
    count_in,
    count_out,
    disposal,
    purchase_return
};
}  // namespace pnl_read

// One snapshot for every figure (a sale saved meanwhile is in all of them
// or in none), the statements at once on the free connections: the line
// costs are the longest, so they go first.
std::vector<db::Result> read_pnl_figures(db::Pool& pool, std::int64_t from, std::int64_t to) {
    using namespace pnl_read;
    // Static, so the text is built once and the string views in the array below stay valid.
    // Incoming and outgoing counts are read apart, and a reversal posted in the opposite direction
    // cancels out when pnl_report subtracts them.
    static const std::string count_in_sql =
        queries::pnl_movement_sum_sql("('adjustment', 'adjustment_reverse')",
                                      "CASE WHEN m.movement_type = 'in' THEN m.quantity * m.unit_cost ELSE 0 END");
    static const std::string count_out_sql =
        queries::pnl_movement_sum_sql("('adjustment', 'adjustment_reverse')",
                                      "CASE WHEN m.movement_type = 'out' THEN m.quantity * m.unit_cost ELSE 0 END");
    // A single signed sum, unlike the counts: goods going out add, goods coming back subtract.
    // Disposing of 3 at 10 and reversing 1 of them gives 30 - 10 = 20.
    static const std::string disposal_sql = queries::pnl_movement_sum_sql(
        "('disposal', 'disposal_reverse')",
        "CASE WHEN m.movement_type = 'out' THEN m.quantity * m.unit_cost ELSE -(m.quantity * m.unit_cost) END");
    const std::string_view statements[] = {queries::pnl_line_cost_sql(),
                                           kPnlRevenueSql,
                                           kPnlInOrderReturnCostSql,
                                           kPnlWindowReturnsSql,
                                           kPnlCutAddedBackSql,
                                           kPnlWindowReturnCostSql,
                                           kPnlOtherRevenueSql,
                                           kPnlFeeGroupsSql,
                                           kPnlExtraFeesSql,
                                           kPnlExpensesSql,
                                           count_in_sql,
                                           count_out_sql,
                                           disposal_sql,
                                           kPnlPurchaseReturnSql};
    // This catches a missing or surplus statement but not two swapped ones, which would compile
    // and put figures under the wrong names.
    static_assert(std::size(statements) == purchase_return + 1, "one statement per read, in the reads' order");
    std::vector<db::Statement> reads;
    // Every statement gets the same two parameters, so each one has to use $1 as the first date
    // and $2 as the last, both inclusive.
    for (const std::string_view sql : statements) reads.push_back({std::string(sql), db::ParamList(from, to)});
    return db::run_in_one_snapshot(pool, reads);
}

// A list of named amounts and their sum.
struct PnlAmounts {
    boost::json::array rows;
    // Kept equal to the sum of the rows, unrounded; whoever adds a row has to add its amount here
    // too.
    double total = 0;
};

// Each row's amount under `name_key`, summed.
PnlAmounts pnl_named_amounts(const db::Result& rows, const char* name_key) {
    // The key serves both as the column read and as the field written, so it has to match the
    // query's alias: "name" for income, "expense_name" for expenses. No rows give an empty list
    // and a total of 0.
    PnlAmounts out;
    for (const auto& r : rows) {
        double amount = core::row_f64(r, "amount");
        out.total += amount;
        boost::json::object o;
        o[name_key] = core::row_string(r, name_key);
        o["amount"] = amount;
        out.rows.push_back(std::move(o));
    }
    return out;
}

// Fees of the window's orders that count as income; an amount below
// half a hundredth of a dong is dust, whichever group it comes from.
double pnl_fee_income(const db::Result& fee_groups, const db::Result& extra_fees) {
    double fee_total = 0;
    auto offer_fee = [&](bool in_pnl, double amount) {
        // The test is on each group's sum, before the flag is looked at, and on its absolute
        // value, so a negative fee of real size still lowers the income.
        if (std::fabs(amount) < 0.005) return;
        if (in_pnl) fee_total += amount;
    };
    for (const auto& r : fee_groups) offer_fee(r.get<bool>(0), r.get<double>(1));
    for (const auto& r : extra_fees) {
        // Slot 0 reads columns 0 and 1, slot 1 reads 2 and 3, slot 2 reads 4 and 5.
        for (int slot = 0; slot < 3; ++slot) offer_fee(r.get<bool>(slot * 2), r.get<double>(slot * 2 + 1));
    }
    return fee_total;
}

// Other income: the voucher lines, then the orders' fees counted as income.
PnlAmounts pnl_other_revenue(const std::vector<db::Result>& got) {
    PnlAmounts other = pnl_named_amounts(got[pnl_read::other_revenue_rows], "name");
    const double fee_total = pnl_fee_income(got[pnl_read::fee_groups], got[pnl_read::extra_fees]);
    // A fee total within dust adds neither a row nor an amount, so the list and its total keep
    // agreeing.
    if (std::fabs(fee_total) > 0.005) {
        boost::json::object o;
        o["name"] = "Phí thu trên đơn bán";
        o["amount"] = fee_total;
        other.rows.push_back(std::move(o));
        other.total += fee_total;
    }
    return other;
}

}  // namespace

http::Response pnl_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::DateRangeQuery>(req);
    permissions::require_finance_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);

    using namespace pnl_read;
    const auto got = read_pnl_figures(*st.pool, from, to);
    // Takes the first column of the first row without a check. That holds for the reads that are
    // one aggregate without GROUP BY, which return a row even for an empty window; the grouped
    // reads may return none and go through the row loops instead.
    auto scalar = [&](Read r) { return got[r][0].get<double>(0); };

    boost::json::object d;
    const double s1 = scalar(revenue_sum);
    const double s2 = scalar(line_cost);
    const double s3 = scalar(in_order_return_cost);
    const double s4 = scalar(window_returns);
    const double s5 = scalar(cut_added_back);
    const double s6 = scalar(window_return_cost);
    // Stored revenue plus the cuts added back gives the window's sales before the returns booked
    // at their own date. Stored 800, added back 200 and window returns of 150 give gross revenue
    // 1000 and revenue 850.
    const double gross_revenue = s1 + s5;
    const double sales_returns = s4;
    const double revenue = gross_revenue - sales_returns;
    // Line costs of the window's orders, less goods returned inside those orders, less goods of
    // the returns dated in the window. Costs of 600, 50 and 90 leave 460, and with revenue 850 a
    // gross profit of 390.
    const double cogs = s2 - s3 - s6;
    const double gross_profit = revenue - cogs;

    PnlAmounts other = pnl_other_revenue(got);
    const double total_other = other.total;
    PnlAmounts expenses = pnl_named_amounts(got[expense_rows], "expense_name");
    const double total_expenses = expenses.total;

    // Positive when the counts found more value than they lost. It goes into the net profit with
    // its own sign, while the shortage and surplus fields show the same figure split in two.
    const double count_diff = scalar(count_in) - scalar(count_out);
    const double disposal_value = scalar(disposal);
    const auto pr = got[purchase_return][0];
    double pr_loss = pr.get<double>(0);
    double pr_gain = pr.get<double>(1);
    // Dust is cleared before the net profit is taken, so that the profit agrees with the loss and
    // gain shown beside it.
    if (std::fabs(pr_loss) < 0.005) pr_loss = 0;
    if (std::fabs(pr_gain) < 0.005) pr_gain = 0;

    // Disposals and the purchase-return loss are positive amounts and so are subtracted. Gross
    // profit 390, other income 50, expenses 120, count difference -20, disposals 30, loss 5 and
    // gain 0 give 265.
    const double net_profit =
        gross_profit + total_other - total_expenses + count_diff - disposal_value - pr_loss + pr_gain;
    d["cogs"] = cogs;
    d["count_diff_value"] = count_diff;
    // At most one of the two is above zero: 30 counted in and 50 counted out give a shortage of 20
    // and a surplus of 0.
    d["count_shortage_value"] = std::max(-count_diff, 0.0);
    d["count_surplus_value"] = std::max(count_diff, 0.0);
    d["disposal_value"] = disposal_value;
    d["expenses"] = std::move(expenses.rows);
    d["gross_margin_pct"] = revenue > 0 ? gross_profit / revenue * 100 : 0.0;
    d["gross_profit"] = gross_profit;
    d["gross_revenue"] = gross_revenue;
    d["net_margin_pct"] = revenue > 0 ? net_profit / revenue * 100 : 0.0;
    d["net_profit"] = net_profit;
    d["other_revenue"] = std::move(other.rows);
    d["purchase_return_gain"] = pr_gain;
    d["purchase_return_loss"] = pr_loss;
    d["revenue"] = revenue;
    d["sales_returns"] = sales_returns;
    d["total_expenses"] = total_expenses;
    d["total_other_revenue"] = total_other;
    boost::json::object answer;
    answer["data"] = std::move(d);
    boost::json::value v = std::move(answer);
    // Negating a count difference of 0 gives -0.0, and std::max returns its first argument on a
    // tie, so the shortage could otherwise be written with a minus sign.
    core::clear_negative_zero(v);
    return http::json_value_response(core::round_report_values(std::move(v)));
}

}  // namespace mervane::handlers::reports_api
