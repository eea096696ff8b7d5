// The inventory summary of a period: opening, in, out and closing per
// product and warehouse, valued by the same ledger replay as period close.
#include <algorithm>
#include <cstdint>
#include <string>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/db/pool.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "reports/report_queries.hpp"
#include "reports/stock/handlers.hpp"
#include "reports/stock/report_limits.hpp"
#include "reports/stock_period_rows.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::stock_reports_api {

// GET /api/reports/inventory
http::Response inventory_summary_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::StockReportQuery>(req);
    // A missing bound leaves the range open on its side.
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kReportRangeOpenEnd);
    valuation::ValuationLedgerFilter filter{q.product_id, q.warehouse_id, false};
    valuation::ValuationLedger ledger;
    bool company = false;
    {
        // The connection lives only in this block, so it is gone before load_report_ledger works
        // on the pool.
        auto c = st.pool->acquire();
        company = mervane::shop_settings::company_cost_scope(c);
    }
    // A company-wide average needs every warehouse of the product.
    if (company) filter.warehouse_id.reset();
    ledger = checkpoints::load_report_ledger(*st.pool, filter, from, to, company, auth::unix_now());
    auto names = [&] {
        auto c = st.pool->acquire();
        return valuation::load_product_warehouse_names(c);
    }();
    auto summaries = valuation::value_stock_from_ledger(ledger, from, to, company);
    // The warehouse filter is applied again here, after valuation. With company-wide cost the
    // ledger also holds the other warehouses: a request for one of two is valued from both, then
    // lists its own rows only. Dropping rows earlier would change the average.
    auto named = reports::name_stock_periods(summaries, names, [&](const valuation::StockPeriodSummary& s) {
        return !q.warehouse_id || s.warehouse_id == *q.warehouse_id;
    });
    // Rows that agree in both names keep the order name_stock_periods gave them.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (a.product->name != b.product->name) return a.product->name < b.product->name;
        return *a.warehouse_name < *b.warehouse_name;
    });
    const bool costs = permissions::can_view_finance(*st.pool, user.id());
    std::string out;
    // A size estimate, not a limit: 100 rows reserve 40016 bytes, and longer text makes the string
    // grow.
    out.reserve(16 + named.size() * 400);
    out += "{\"data\":[";
    for (std::size_t i = 0; i < named.size(); ++i) {
        // The comma goes before each row but the first, so an empty result is still valid JSON:
        // {"data":[]}.
        if (i) out += ',';
        reports::write_stock_period_row(out, named[i], costs, reports::UnshownFigure::null);
    }
    out += "]}";
    return http::json_text_response(200, std::move(out));
}

}  // namespace mervane::handlers::stock_reports_api
