// Purchase lines, price history and the movements that left stock below
// zero. Read-only, one statement each.
#include <boost/json/value.hpp>

#include <span>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/report_values.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/stock/handlers.hpp"
#include "reports/stock/queries.hpp"
#include "reports/stock/report_limits.hpp"

namespace mervane::handlers::stock_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_opt_string;
using core::row_string;

namespace {

// The largest 64-bit signed value, so no date lies beyond it. Reports that echo their range return
// it as "to" when the caller gave no end.
constexpr std::int64_t kLedgerOpenEnd = 9'223'372'036'854'775'807;

// A column without a value becomes null, so the key is present in every row.
boost::json::value ledger_opt_text(const db::Row& r, std::string_view column) {
    if (auto t = row_opt_string(r, column)) return boost::json::value(*t);
    return nullptr;
}

// The common envelope of the three reports. Rounding runs once over the whole object, which is why
// the handlers put unrounded doubles into their rows. Without a range the "from" and "to" keys are
// left out.
http::Response ledger_answer(boost::json::array rows, std::optional<std::pair<std::int64_t, std::int64_t>> range) {
    boost::json::object o;
    o["data"] = std::move(rows);
    if (range) {
        o["from"] = range->first;
        o["to"] = range->second;
    }
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace

// GET /api/reports/purchase-detail: purchase prices, for the finance right only.
http::Response purchase_detail_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::PurchaseReportQuery>(req);
    // Checked before the statement runs, so no purchase price is read for a caller without the
    // right.
    permissions::require_finance_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kLedgerOpenEnd);
    auto c = st.pool->acquire();
    const auto result =
        queries::purchase_detail(c, from, to, q.supplier_id, q.product_id, report_row_limit(q.limit, 500, 2000));
    boost::json::array rows;
    for (const auto& r : result) {
        boost::json::object o;
        // Each name serves as both result column and JSON key, here and in the loops below.
        // Renaming a column in the statement therefore changes what the client receives, and the
        // list has to follow.
        for (const char* k : {"order_id", "order_no"}) o[k] = row_string(r, k);
        o["order_date"] = row_i64(r, "order_date");
        for (const char* k :
             {"supplier_code", "supplier_name", "warehouse_name", "product_code", "product_name", "unit"})
            o[k] = row_string(r, k);
        for (const char* k : {"quantity", "unit_price", "vat_pct", "vat_amount", "line_total"}) o[k] = row_f64(r, k);
        // Lot and note are the two columns of this report that may be null; the other texts are
        // read as plain strings.
        o["lot_serial"] = ledger_opt_text(r, "lot_serial");
        o["note"] = ledger_opt_text(r, "note");
        rows.push_back(std::move(o));
    }
    return ledger_answer(std::move(rows), std::pair{from, to});
}

// GET /api/reports/price-history: without the finance right, sale prices
// only; without the all-sales right, the caller's own sales only.
http::Response price_history_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::PriceHistoryQuery>(req);
    const std::int64_t limit = report_row_limit(q.limit, 200, 500);
    std::optional<std::string> type;
    // A blank type and "all" both mean no filter; other text is passed on as it came.
    if (q.price_type && !core::is_blank(*q.price_type) && *q.price_type != "all") type = *q.price_type;
    // Without the finance right, asking for "purchase" gets an empty list rather than an error.
    // Any other request, including "all" or no type, is narrowed to "sale", so the statement never
    // selects purchase prices for this caller.
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        if (type == "purchase") return ledger_answer({}, std::nullopt);
        type = "sale";
    }
    // own_id is dereferenced only when the scope is limited; otherwise the statement gets no owner
    // to filter by.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    const auto result = queries::price_history(
        c, type, q.product_code, scope.limited() ? std::optional<std::string>(*scope.own_id()) : std::nullopt, limit);
    boost::json::array rows;
    for (const auto& r : result) {
        boost::json::object o;
        for (const char* k : {"id", "product_id", "product_code", "product_name", "unit", "price_type"})
            o[k] = row_string(r, k);
        o["unit_price"] = row_f64(r, "unit_price");
        // Null where a price has no such party or order.
        for (const char* k : {"customer_name", "supplier_name", "order_id", "order_no"}) o[k] = ledger_opt_text(r, k);
        o["recorded_at"] = row_i64(r, "recorded_at");
        rows.push_back(std::move(o));
    }
    // This report takes no dates, so it has no range to echo.
    return ledger_answer(std::move(rows), std::nullopt);
}

// GET /api/reports/negative-stock-entries: the whole ledger is replayed per
// product, warehouse and lot; the range only selects what is listed.
http::Response negative_stock_entries_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::DateRangeLimitQuery>(req);
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kLedgerOpenEnd);
    const std::int64_t limit = report_row_limit(q.limit, 500, 2000);
    auto c = st.pool->acquire();
    // The range and limit go into the statement, and the rows come back with balance_after already
    // worked out; nothing is replayed here.
    const auto result = queries::negative_stock_entries(c, from, to, limit);
    boost::json::array rows;
    for (const auto& r : result) {
        boost::json::object o;
        for (const char* k : {"id", "product_id", "movement_type"}) o[k] = row_string(r, k);
        for (const char* k : {"quantity", "unit_cost", "balance_after"}) o[k] = row_f64(r, k);
        for (const char* k : {"ref_type", "ref_id", "ref_no"}) o[k] = ledger_opt_text(r, k);
        o["lot_serial"] = row_string(r, "lot_serial");
        o["created_at"] = row_i64(r, "created_at");
        o["doc_date"] = row_i64(r, "doc_date");
        for (const char* k : {"product_code", "product_name", "unit", "warehouse_name"}) o[k] = row_string(r, k);
        rows.push_back(std::move(o));
    }
    // The rows are built in full first and the cost is taken out afterwards. unit_cost is the one
    // cost among the keys above; a further cost column must be added to cost_keys too, or callers
    // without the finance right would see it. Quantities and balances stay.
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        static constexpr std::string_view cost_keys[] = {"unit_cost"};
        // The span looks straight into rows, so the fields are stripped in place. This has to
        // happen before rows is moved into the answer.
        permissions::strip_cost_fields(std::span<boost::json::value>(rows.data(), rows.size()), cost_keys);
    }
    return ledger_answer(std::move(rows), std::pair{from, to});
}

}  // namespace mervane::handlers::stock_reports_api
