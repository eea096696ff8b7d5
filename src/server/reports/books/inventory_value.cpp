// The value of the stock per product and warehouse over a range, replayed
// from the movement ledger in the configured cost scope.
#include <algorithm>
#include <cmath>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"
#include "reports/stock_period_rows.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

// Quantities count from 1e-9 and values from 0.01, so rounding residue alone does not bring a row
// in. A product that opened at 50 and sold out in the range still shows, through its opening value
// and its outgoing figures.
bool inventory_value_row_shows(const valuation::StockPeriodSummary& s) {
    return s.closing_qty > 1e-9 || std::fabs(s.opening_value) > 0.01 || std::fabs(s.in_value) > 0.01 ||
           std::fabs(s.out_value) > 0.01 || std::fabs(s.in_qty) > 1e-9 || std::fabs(s.out_qty) > 1e-9;
}

}  // namespace

http::Response inventory_value_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::WarehouseDateRangeQuery>(req);
    permissions::require_finance_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);

    bool company = false;
    valuation::ValuationLedger ledger;
    valuation::ReportNameMaps names;
    {
        // The braces end this connection's life before the ledger load, which is handed the pool
        // itself, so the request does not sit on one connection through the long read.
        auto conn = st.pool->acquire();
        company = shop_settings::company_cost_scope(conn);
    }
    valuation::ValuationLedgerFilter filter;
    // A company-wide average needs every warehouse's movements.
    if (!company) filter.warehouse_id = q.warehouse_id;
    // The filter and the scope flag must agree: with a company-wide cost the filter stays empty,
    // and the warehouse asked for is applied only once the values are known.
    ledger = checkpoints::load_report_ledger(*st.pool, filter, from, to, company, auth::unix_now());
    {
        auto conn = st.pool->acquire();
        names = valuation::load_product_warehouse_names(conn);
    }

    const auto summaries = valuation::value_stock_from_ledger(ledger, from, to, company);
    auto rows = rv::name_stock_periods(summaries, names, [&](const valuation::StockPeriodSummary& s) {
        // In company scope the summaries cover every warehouse, so this is where the others drop
        // out. In warehouse scope the ledger was already narrowed and the test changes nothing.
        return (!q.warehouse_id || s.warehouse_id == *q.warehouse_id) && inventory_value_row_shows(s);
    });
    // Rows that tie on product code and warehouse name keep the order they came in. Both pointers
    // are followed unchecked, so each row must carry a product and a warehouse name.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.product->code != b.product->code) return a.product->code < b.product->code;
        return *a.warehouse_name < *b.warehouse_name;
    });
    // Written as the rows come, as the inventory summary is.
    std::string out;
    // Only a guess at the size, to spare regrowth; longer rows still fit, as the string grows.
    out.reserve(48 + rows.size() * 400);
    out += "{\"data\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        rv::write_stock_period_row(out, rows[i], true, rv::UnshownFigure::zero);
    }
    out += "],\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) + "}";
    return http::json_text_response(200, std::move(out));
}

}  // namespace mervane::handlers::reports_api
